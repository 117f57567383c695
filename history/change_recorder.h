// Watches every write made through a processor session and appends it to
// that processor's history, one change set per action: the writes of one
// link action (a tab's Save), or the writes queued in one turn of the event
// loop outside an action (Load Configuration, "Upload differences", the
// Debug tab's write).
//
// Write-ahead: before the first frame of a set can go out, the set's intent
// is on disk (its header and every item with its value, outcome
// "pending"), either because the face declared the whole set (declare())
// or, for a write nobody declared, because the session announces each
// write before handing it to the link (ProcessorSession::writeIntended).
// The outcomes follow in a record of their own once the set is decided; a
// program that dies first leaves the intent, which reads "interrupted".
// A set none of whose writes could go out (no port open) is appended whole
// at the end, as there is nothing to be ahead of.
//
// A write is "confirmed" when the next value of the same item that arrives
// after it ended (the Save's read-back, or any later read) equals what was
// written: whether its acknowledgement came or was lost on the way back, the
// processor holds the value. "not taken" when it was acknowledged and that
// value differs; "acknowledged" when no value came within the read-back
// bound (10 s after the line's last request ended, 60 s at most), or when a
// later write of the same item overwrote it before its read-back; "lost"
// when no acknowledgement came and no value read since holds it; "not sent"
// when the link dropped it (or a declared write was never made); "refused"
// for fields a guard left out. The outcomes are appended once every write
// has one and the read-backs are in (or the bound has passed).
#pragma once

#include "history_store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QVector>
#include <functional>
#include <memory>

class ProcessorSession;
class QTimer;
enum class RequestOutcome;

namespace history {

class ChangeRecorder : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `session`; of() finds it again.
    ChangeRecorder(ProcessorSession *session, const HistoryStore &store);
    ~ChangeRecorder() override;
    static ChangeRecorder *of(const ProcessorSession *session);

    // Who writes: program version, access level (read when a set opens) and
    // the name the window shows for an item.
    void set_version(const QString &version) { version_ = version; }
    void set_level(std::function<QString()> level) { level_ = std::move(level); }
    void set_caption(std::function<QString(int)> caption) { caption_ = std::move(caption); }
    // The written value as the user sees it: `rendered` is the written
    // text as the item's type renders it; the answer names an enumerated
    // value by the text the window shows for it and gives the unit the
    // processor holds the value in ("" where the item has none).
    struct Shown {
        QString text;
        QString unit;
    };
    void set_shown(std::function<Shown(int id, const QString &rendered)> shown)
    {
        shown_ = std::move(shown);
    }
    // How long acknowledged writes wait for their read-back after the last
    // request ended, and at most in all.
    void set_readback_bound(int quiet_msecs, int cap_msecs)
    {
        readback_ms_ = quiet_msecs;
        readback_cap_ms_ = cap_msecs;
    }

    // Declares the writes a face is about to hand to the session for
    // `action` (0: outside an action, in this turn of the event loop),
    // before the first of them: the set's intent (`kind`, each item and
    // value, outcome "pending") is appended and on disk when this returns,
    // when a port is open (without one nothing can go out, and the set is
    // appended whole at its end). `value` is the text exactly as it will be
    // given to ProcessorSession::write(); the writes made are matched to
    // the declared ones in order, and a declared write never made is
    // recorded "not sent". False when the history cannot be written
    // (historyUnwritable() tells it once); the writes go on all the same.
    struct Intended {
        int id;
        QString value;
    };
    bool declare(const QString &kind, const QVector<Intended> &writes, int action = 0);

    // Names the change set of writes queued outside an action in this turn
    // ("Load Configuration" with its file and the file's SHA-256).
    void describe(const QString &kind, const QString &file = QString(),
                  const QByteArray &sha256 = QByteArray());
    // Adds `value` under `key` to the same change set as describe() names
    // (the runs of a proving).
    void attach(const QString &key, const QJsonValue &value);
    // A field a guard left out of the writes of `action` (0: outside one).
    void refused(int action, const QString &name, const QString &reason);

    const HistoryStore &store() const { return store_; }
    // Whether texts `a` and `b` are the same value of item `id`: the same
    // bytes on the wire once the item's type holds them ("1.0038" and
    // "1.00379998" for a single-precision item); texts that the item cannot
    // hold compare as they are.
    static bool same_value(int id, const QString &a, const QString &b);
    // Records the sets to come in `store` (another folder); refused (false)
    // while a set is still open, whose intent is in the present one.
    bool set_store(const HistoryStore &store);
    // Change sets not yet appended.
    int open_sets() const { return sets_.size(); }

    // The serial number the session's processor has reported this line,
    // empty when it has not.
    QString serial() const;
    // The text of item `id` as last read from this processor on this line;
    // null when it has not arrived.
    QString known(int id) const;

    // Appends every open change set now, with the outcomes its writes have
    // so far (a write still waiting counts as it stands): for a program
    // about to end.
    void flush();

signals:
    // A change set is on disk (or could not be written: `error`).
    void setRecorded(const QString &serial, const QString &set, const QString &error);
    // The outcome of the write numbered `ticket` is decided, as the history
    // records it (`read_back`: what the processor held instead, if anything),
    // for a face that tells the user in the same word.
    void writeDecided(int id, quint64 ticket, const QString &outcome, const QString &read_back);
    // The first time in this program's life the history cannot be written.
    void historyUnwritable(const QString &message);

private:
    struct Write {
        int id = 0;
        quint64 ticket = 0; // 0 until the link has it
        QString value;
        QJsonObject record;
        QString outcome; // empty while waiting
        QString reason;  // why it was not sent, where that is known
        bool awaiting_readback = false;
        int number = 0;       // 1-based in its set, as its intent names it
        bool handed = false;  // given to the session (a declared write may never be)
        bool on_disk = false; // its intent is in the history
        quint64 order = 0;    // when it was handed, over every set

        // No acknowledgement came: lost, unless a read-back holds its value.
        bool unacknowledged = false;
    };
    struct Set {
        QString uuid;
        int action = 0;
        QJsonObject header;
        QVector<Write> writes;
        QVector<QJsonObject> refused;
        bool closed = false; // no more writes come
        bool done = false;   // appended (or given up): nothing more happens to it
        bool ahead = false;  // its intent is on disk; the outcomes follow on their own
        bool declared_kind = false;
        QJsonObject written_header; // as the intent holds it
        QTimer *bound = nullptr;
        QElapsedTimer waited;
    };
    // Sets are shared between the list of open sets and whoever is working
    // on one, so that finishing a set while it is being looked at (a
    // read-back deciding two writes of one item) leaves nothing dangling.
    using SetPtr = std::shared_ptr<Set>;

    void intended(int id, const QString &value, int action);
    void queued(int id, const QString &value, int action, quint64 ticket);
    void ended(int id, quint64 ticket, RequestOutcome outcome);
    void arrived(int id);
    SetPtr open_set(int action);
    Write &add_write(Set &set, int id, const QString &value);
    bool go_ahead(Set &set);
    bool append_records(const QString &serial, const QVector<QJsonObject> &records,
                        QString *error = nullptr);
    void check(SetPtr set);
    void finish(SetPtr set);

    ProcessorSession *session_;
    HistoryStore store_;
    QString version_;
    std::function<QString()> level_;
    std::function<QString(int)> caption_;
    std::function<Shown(int, const QString &)> shown_;
    int readback_ms_ = 10000;
    int readback_cap_ms_ = 60000;
    QVector<SetPtr> sets_;
    SetPtr loose_; // the open set of writes outside an action
    QJsonObject described_;
    QSet<int> seen_; // items that arrived on this line
    // The processor last identified on this session's line, and its port:
    // a set opened while no port is open is filed under it.
    struct LastIdentified {
        QString serial, processor_serial, tag, port;
    } last_;
    quint64 seen_epoch_ = 0;
    bool told_unwritable_ = false;
    // The write announced last, until the link gives it its ticket.
    SetPtr announced_set_;
    int announced_ = -1;
    quint64 handed_ = 0;
};

} // namespace history
