// One processor on one port: the only way to the line for every face. It
// owns the link (port, queue, worker, watchdog) and keeps the values the
// processor has sent here, on the thread that reads them, never in a store
// shared with the link's worker; it tells the outcome of every request made
// of it, which values arrived on the line now open, and when the writes
// handed to it have all ended.
#pragma once

#include "item_store.h"
#include "link_types.h"
#include "request_queue.h"

#include <QBitArray>
#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class SerialCommand;
class TrafficTap;

class ProcessorSession : public QObject {
    Q_OBJECT

public:
    explicit ProcessorSession(QObject *parent = nullptr);
    ~ProcessorSession() override;

    // ---- the line ----
    // Closes the line and opens `name` (a device path); true when it opened.
    bool open_port(const QString &name);
    // The rate for a baud text ("9600"); any other text gives 115200.
    void set_baud_rate(const QString &text);
    static qint32 baud_rate_of(const QString &text);
    // The baud texts a port may be set to, slowest first.
    static QStringList baud_rates();
    // Whether `name` names a port on the network (tcp://HOST:PORT) rather
    // than a device; such a name is opened as it is written.
    static bool is_network_port(const QString &name);
    bool port_open() const;
    QString port_name() const;
    QString baud_text() const;
    // The rate the open port's device is set to (0 while none is open).
    qint32 line_baud_rate() const;
    LinkState link_state() const;
    // The system's reason for CannotOpen or Lost ("Permission denied" ...).
    QString link_error() const;
    // The last open failed for lack of permission on the device.
    bool open_denied() const;
    // Counts the lines the link opens, loses or changes the rate of: a
    // value read under an earlier epoch may come from another processor.
    uint64_t epoch() const;

    // ---- requests ----
    // Each returns its ticket, and requestFinished() tells its outcome
    // once, after the call has returned. A read is asked again `retries`
    // times when no valid reply comes.
    quint64 read(int id, int retries = 0);
    quint64 write(int id, const QString &value, int action = 0);
    // Groups the writes that follow under `name` until close_action();
    // actionFinished() tells when each has an outcome.
    int begin_action(const QString &name);
    void close_action(int action);
    // Drops every request still waiting (not the one on the wire), telling
    // the writes of an action `why`; returns how many there were.
    int cancel_queued(const QString &why = QString());

    // ---- counters ----
    int queue_length() const;
    // Writes not yet ended: those queued and the one on the wire.
    int queued_writes() const;
    uint32_t processed_count() const;
    int pending_count() const;
    uint32_t lost_count() const;
    void clear_lost();
    uint32_t stale_count() const;
    uint32_t cancelled_count() const;
    uint32_t invalid_count() const;
    // Milliseconds since the last reply for item `id` arrived, -1 when none
    // has; whether one arrived after processed_count() was `mark`.
    qint64 msecs_since_reply(int id) const;
    bool replied_since(int id, uint32_t mark) const;
    // Every frame that crosses the line, for a traffic view.
    std::shared_ptr<TrafficTap> traffic_tap() const;

    // ---- values ----
    // What this processor has sent (zero until then).
    ItemStore &store() { return store_; }
    QString text(int id) { return store_.text(id); }
    QByteArray wire_value(int id) { return store_.wire_value(id); }
    // Whether a valid value of item `id` arrived on the line now open; the
    // store may hold a value of an earlier line, perhaps of another processor.
    bool has_value(int id) const;
    // Every item with a value of the line now open.
    QSet<int> values_of_this_line() const;

signals:
    // A reply for item `id` has been decoded into store().
    void itemArrived(int id);
    // The request numbered `ticket` for item `id` has ended.
    void requestFinished(int id, quint64 ticket, RequestOutcome outcome);
    // A write is about to be handed to the link, before any frame of it can
    // go out: whoever keeps a record of what was written records its intent
    // here (synchronously; the write waits for it).
    void writeIntended(int id, const QString &value, int action);
    // A write was handed to the link (before any outcome), for whoever
    // keeps a record of what was written.
    void writeQueued(int id, const QString &value, int action, quint64 ticket);
    // The request for item `id` ended without a valid reply and was counted lost.
    void requestLost(int id);
    // link_state() or link_error() changed.
    void linkStateChanged();
    // Every write of `action` has an outcome.
    void actionFinished(int action, const ActionCounts &counts);
    // Queued requests were dropped before they went out.
    void queueDropped(int count, const QString &why);
    // The last write handed to the session has ended: none is queued or on
    // the wire any more.
    void writesDrained();

private:
    void reply(int id, const QByteArray &value);
    void check_drained();
    bool current_line() const;

    SerialCommand *link_;
    ItemStore store_;
    QBitArray arrived_;
    uint64_t arrived_epoch_ = 0;
    bool writes_out_ = false;
};
