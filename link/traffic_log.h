// The frames that crossed the line, as rows of a table: taken from the
// link's TrafficTap on a timer in the GUI thread, decoded there, and kept in
// a ring of a fixed number of rows. Also keeps the figures of the last ten
// seconds for a statistics line.
#pragma once

#include "traffic_tap.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

class ItemStore;
class QTimer;

struct TrafficRow {
    // The kinds of TrafficEvent, and notes of the log's own.
    enum Kind : uint8_t {
        Sent = TrafficEvent::Sent,
        NotSent = TrafficEvent::NotSent,
        Reply = TrafficEvent::Reply,
        Ack = TrafficEvent::Ack,
        Stale = TrafficEvent::Stale,
        Discarded = TrafficEvent::Discarded,
        TimedOut = TrafficEvent::TimedOut,
        LineLost = TrafficEvent::LineLost,
        Skipped = 100, // events that came while the log was paused or fell behind
    };

    qint64 wall_ms = 0;
    Kind kind = Sent;
    char letter = 0;
    int id = -1;
    QByteArray bytes;
    QString value;       // decoded value of a reply or a write
    double rtt_ms = -1;  // replies and acknowledgements: time since their request
    quint64 skipped = 0; // Skipped: how many events
};

class TrafficLog : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Item, Name, Value, Note, Hex, Text, ColumnCount };
    static constexpr int DEFAULT_ROW_CAP = 10000;
    static constexpr int POLL_MS = 200;
    static constexpr qint64 STATS_WINDOW_NS = 10'000'000'000;

    explicit TrafficLog(std::shared_ptr<TrafficTap> tap, int row_cap = DEFAULT_ROW_CAP,
                        QObject *parent = nullptr);
    ~TrafficLog() override;

    // While listening, the link records its traffic and the log takes it
    // every POLL_MS; otherwise the link records nothing.
    void set_listening(bool on);
    bool listening() const { return listening_; }
    // While paused no rows are added (the figures go on); on resuming, one
    // row says how many events were not shown.
    void set_paused(bool on);
    bool paused() const { return paused_; }
    void clear();
    // Takes what the link recorded since the last call.
    void poll();

    int row_cap() const { return int(rows_.size()); }
    const TrafficRow &row(int i) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The figures of the last ten seconds (or of the time listened, when
    // shorter).
    struct Stats {
        double requests_per_s = 0;
        double replies_per_s = 0;
        int lost = 0;
        int round_trips = 0;
        double rtt_mean_ms = 0;
        double rtt_p95_ms = 0;
    };
    Stats stats() const;
    static QString stats_text(const Stats &stats);

    // One row as a line of text: the columns separated by tabs, the time
    // with its date.
    QString row_line(int i) const;
    static QString header_line();

    static QString hex_text(const QByteArray &bytes);
    // Printable characters as they are, control bytes by name ("<SOH>",
    // "<CR>") and others as "<xx>".
    static QString printable_text(const QByteArray &bytes);
    // The dictionary's mnemonic, with the live value's name where it has one.
    static QString item_name(int id);

signals:
    // The statistics line has new figures (after each poll).
    void statsChanged();

private:
    // The round trip of a reply or acknowledgement in ms (-1: none); keeps
    // track of the request on the wire.
    double round_trip(const TrafficEvent &e);
    TrafficRow make_row(const TrafficEvent &e, double rtt_ms);
    void add_rows(std::vector<TrafficRow> &batch);
    QString cell(const TrafficRow &r, int column) const;
    // What a row means: a word or two for the table, a sentence for the
    // tooltip and the file.
    QString note(const TrafficRow &r, bool full) const;
    void note_stats(const TrafficEvent &e, double rtt_ms);
    void prune_stats(qint64 now_ns);

    std::shared_ptr<TrafficTap> tap_;
    QTimer *timer_;
    bool listening_ = false;
    bool paused_ = false;
    quint64 skipped_ = 0;
    qint64 listen_start_ns_ = 0;

    std::vector<TrafficRow> rows_;
    size_t head_ = 0;
    size_t count_ = 0;

    // The request on the wire, for the round trip of its reply.
    qint64 sent_ns_ = 0;
    int sent_id_ = -1;
    char sent_letter_ = 0;

    struct StatEvent {
        qint64 ns;
        uint8_t kind;
        double rtt_ms;
    };
    std::deque<StatEvent> recent_;

    std::vector<TrafficEvent> events_;   // reused between polls
    std::unique_ptr<ItemStore> scratch_; // decodes values without touching the program's store
};
