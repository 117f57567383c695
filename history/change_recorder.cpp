/*
 * Records each write a processor session makes into a history store, grouped into sets: one per
 * action, or for action 0 one "loose" set for everything queued in a single event-loop turn. A
 * write arrives in order through intended (connected directly, so its pending record can reach
 * disk first), then queued, which gives it a ticket, then ended, which gives it an outcome, then
 * arrived, which confirms it by read-back. A set is decided by check and recorded by finish once
 * it is closed, either by the action finishing or, for a loose set, on the next turn.
 * announced_set_/announced_ pair each intended with the queued that follows it, and handed_ orders
 * writes across all sets.
 */
#include "change_recorder.h"

#include "item_codec.h"
#include "processor_session.h"

#include <QHash>
#include <QJsonArray>
#include <QTimer>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace history {

namespace {

// Item ids the recorder reads as the processor's identity for set headers; known() yields them
// only once they have arrived in the current epoch.
constexpr int PROCESSOR_SERIAL = 5;
constexpr int SERIAL = 6;
constexpr int TAG = 223;

// The user running the program, from the password database entry of the real user id, or the USER
// environment variable when there is no entry.
QString login_name()
{
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

const QString OUTCOME = QStringLiteral("outcome");

} // namespace

// Parented to the session and named, so that of() can find it as the session's direct child.
ChangeRecorder::ChangeRecorder(ProcessorSession *session, const HistoryStore &store)
    : QObject(session), session_(session), store_(store)
{
    setObjectName(QStringLiteral("change_recorder"));
    // Direct: the intent is on disk before the session hands the write on.
    connect(session, &ProcessorSession::writeIntended, this, &ChangeRecorder::intended,
            Qt::DirectConnection);
    connect(session, &ProcessorSession::writeQueued, this, &ChangeRecorder::queued);
    connect(session, &ProcessorSession::requestFinished, this, &ChangeRecorder::ended);
    connect(session, &ProcessorSession::itemArrived, this, &ChangeRecorder::arrived);
    // Closes the first open set of the finished action; a kind given by declare is kept, otherwise
    // the action's name becomes the kind.
    connect(session, &ProcessorSession::actionFinished, this,
            [this](int action, const ActionCounts &counts) {
                // A copy, because check may reach finish, which removes the set from sets_.
                const QVector<SetPtr> sets = sets_;
                for (const SetPtr &set : sets)
                    if (set->action == action && !set->closed) {
                        if (!set->declared_kind)
                            set->header.insert(QStringLiteral("kind"), counts.name);
                        set->closed = true;
                        check(set);
                        return;
                    }
            });
}

ChangeRecorder::~ChangeRecorder()
{
    // What has its outcomes is kept; writes still waiting are recorded as
    // they stand rather than not at all. Nobody is told: the window that
    // would show a message is going away.
    blockSignals(true);
    flush();
}

void ChangeRecorder::flush()
{
    // Each finish removes the set it is given from sets_, so the loop ends.
    while (!sets_.isEmpty())
        finish(sets_.first());
}

ChangeRecorder *ChangeRecorder::of(const ProcessorSession *session)
{
    return session ? session->findChild<ChangeRecorder *>(QStringLiteral("change_recorder"),
                                                          Qt::FindDirectChildrenOnly)
                   : nullptr;
}

// A null string unless the item arrived since the session's epoch last changed; add_write records
// that case as "unknown".
QString ChangeRecorder::known(int id) const
{
    if (!seen_.contains(id) || seen_epoch_ != session_->epoch())
        return QString();
    return session_->text(id).trimmed();
}

QString ChangeRecorder::serial() const
{
    return known(SERIAL);
}

// Equal when both texts encode to the same bytes for the item's type, so two spellings of one
// value match; when either fails to encode, the trimmed texts are compared instead.
bool ChangeRecorder::same_value(int id, const QString &a, const QString &b)
{
    uint8_t type = 0;
    // A throwaway store used only to look up the item's type.
    ItemStore scratch;
    scratch.storage(id, &type);
    QByteArray wire_a, wire_b;
    if (encode_item_value(type, a.trimmed(), &wire_a) &&
        encode_item_value(type, b.trimmed(), &wire_b))
        return wire_a == wire_b;
    return a.trimmed() == b.trimmed();
}

// Refused while any set is open, so no set's records are split between two stores; clearing
// told_unwritable_ lets a failure of the new store be reported again.
bool ChangeRecorder::set_store(const HistoryStore &store)
{
    if (!sets_.isEmpty())
        return false;
    store_ = store;
    told_unwritable_ = false;
    return true;
}

// Header details for the loose set: merged at once when one is open, otherwise held in described_
// until open_set(0) takes them.
void ChangeRecorder::describe(const QString &kind, const QString &file, const QByteArray &sha256)
{
    QJsonObject d{{QStringLiteral("kind"), kind}};
    if (!file.isEmpty()) {
        d.insert(QStringLiteral("file"), file);
        d.insert(QStringLiteral("file_sha256"), QString::fromLatin1(sha256));
    }
    if (loose_) {
        for (auto it = d.begin(); it != d.end(); ++it)
            loose_->header.insert(it.key(), it.value());
    } else {
        described_ = d;
    }
}

void ChangeRecorder::attach(const QString &key, const QJsonValue &value)
{
    if (loose_)
        loose_->header.insert(key, value);
    else
        described_.insert(key, value);
}

// Adds the writes as declared but not yet handed, which intended later matches by id and value.
// With no port open and nothing written ahead, nothing goes to disk yet; false only when writing
// ahead fails.
bool ChangeRecorder::declare(const QString &kind, const QVector<Intended> &writes, int action)
{
    const SetPtr set = open_set(action);
    set->header.insert(QStringLiteral("kind"), kind);
    set->declared_kind = true;
    for (const Intended &w : writes)
        add_write(*set, w.id, w.value);
    if (!session_->port_open() && !set->ahead)
        return true;
    return go_ahead(*set);
}

// Action 0 joins the current loose set; any other action joins its own unclosed set; otherwise a
// new set is made with a full header.
ChangeRecorder::SetPtr ChangeRecorder::open_set(int action)
{
    if (action == 0 && loose_)
        return loose_;
    for (const SetPtr &set : sets_)
        if (action != 0 && set->action == action && !set->closed)
            return set;
    auto set = std::make_shared<Set>();
    set->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    set->action = action;
    QJsonObject &h = set->header;
    h.insert(QStringLiteral("type"), QStringLiteral("set"));
    h.insert(QStringLiteral("set"), set->uuid);
    h.insert(QStringLiteral("time"), utc_now());
    h.insert(QStringLiteral("version"), version_);
    h.insert(QStringLiteral("user"), login_name());
    h.insert(QStringLiteral("level"), level_ ? level_() : QString());
    h.insert(QStringLiteral("port"), session_->port_name());
    h.insert(QStringLiteral("serial"), serial());
    h.insert(QStringLiteral("processor_serial"), known(PROCESSOR_SERIAL));
    h.insert(QStringLiteral("tag"), known(TAG));
    // No serial number has arrived in this epoch.
    if (serial().isEmpty()) {
        // Nothing can go out while no port is open: the writes were meant
        // for the processor last identified on this port before its line
        // was lost, and belong in its history. Anything else is filed
        // unidentified, with why.
        if (!session_->port_open() && !last_.serial.isEmpty() &&
            last_.port == session_->port_name()) {
            h.insert(QStringLiteral("serial"), last_.serial);
            h.insert(QStringLiteral("processor_serial"), last_.processor_serial);
            h.insert(QStringLiteral("tag"), last_.tag);
            h.insert(QStringLiteral("identified"),
                     tr("before the line was lost: the processor last identified on %1")
                         .arg(session_->port_name()));
        } else {
            h.insert(QStringLiteral("unidentified"),
                     session_->port_open()
                         ? tr("the processor on %1 has not given its serial number on this line")
                               .arg(session_->port_name())
                     : last_.serial.isEmpty()
                         ? tr("no port was open and no processor had been identified on this "
                              "line")
                         : tr("no port was open, and the processor last identified (%1) was on "
                              "another port (%2)")
                               .arg(last_.serial, last_.port));
        }
    }
    // A default, replaced by declare or when the action finishes.
    h.insert(QStringLiteral("kind"), tr("Writes"));
    // The held description applies to this one loose set only, hence it is cleared.
    if (action == 0) {
        loose_ = set;
        for (auto it = described_.begin(); it != described_.end(); ++it)
            h.insert(it.key(), it.value());
        described_ = QJsonObject();
        // Everything this turn queues outside an action belongs to it.
        QTimer::singleShot(0, this, [this, weak = std::weak_ptr<Set>(set)] {
            const SetPtr s = weak.lock();
            if (!s)
                return;
            if (loose_ == s)
                loose_.reset();
            s->closed = true;
            check(s);
        });
    }
    sets_.append(set);
    return set;
}

// number is the write's 1-based place in its set, so the third write added gets 3; go_ahead and
// finish refer to it.
ChangeRecorder::Write &ChangeRecorder::add_write(Set &set, int id, const QString &value)
{
    Write w;
    w.id = id;
    w.value = value;
    w.number = set.writes.size() + 1;
    QJsonObject &r = w.record;
    r.insert(QStringLiteral("type"), QStringLiteral("item"));
    r.insert(QStringLiteral("set"), set.uuid);
    r.insert(QStringLiteral("time"), utc_now());
    r.insert(QStringLiteral("item"), id);
    r.insert(QStringLiteral("name"), caption_ ? caption_(id) : tr("Item %1").arg(id));
    const QString before = known(id);
    r.insert(QStringLiteral("before"), before.isNull() ? QStringLiteral("unknown") : before);
    r.insert(QStringLiteral("value"), value);
    // The engineering value as the item's own type renders the written text.
    uint8_t type = 0;
    ItemStore scratch;
    scratch.storage(id, &type);
    QByteArray wire;
    if (encode_item_value(type, value, &wire) && scratch.decode(id, wire)) {
        const QString rendered = scratch.text(id).trimmed();
        const Shown shown = shown_ ? shown_(id, rendered) : Shown{rendered, QString()};
        r.insert(QStringLiteral("engineering"), shown.text.isEmpty() ? rendered : shown.text);
        if (!shown.unit.isEmpty())
            r.insert(QStringLiteral("unit"), shown.unit);
    }
    // The reference stays valid only until the next append to this set.
    set.writes.append(w);
    return set.writes.last();
}

// Only the first failure per store is announced; every failure is returned through error.
bool ChangeRecorder::append_records(const QString &serial, const QVector<QJsonObject> &records,
                                    QString *error)
{
    QString why;
    if (store_.append(serial, records, &why))
        return true;
    if (!told_unwritable_) {
        told_unwritable_ = true;
        emit historyUnwritable(why);
    }
    if (error)
        *error = why;
    return false;
}

// The header goes out only once, with writer added, followed by a pending record for each write
// not yet on disk. For example, with writes 1 and 2 already on disk, only write 3 is appended. On
// failure no flags change, so a later call tries again.
bool ChangeRecorder::go_ahead(Set &set)
{
    QVector<QJsonObject> records;
    QJsonObject header;
    if (!set.ahead) {
        header = set.header;
        // Tells a reader whether the program writing the set still runs.
        header.insert(QStringLiteral("writer"), this_writer());
        records.append(header);
    }
    for (const Write &w : set.writes)
        if (!w.on_disk) {
            QJsonObject r = w.record;
            r.insert(QStringLiteral("write"), w.number);
            r.insert(OUTCOME, QStringLiteral("pending"));
            records.append(r);
        }
    if (records.isEmpty())
        return true;
    if (!append_records(set.header.value(QStringLiteral("serial")).toString(), records))
        return false;
    // Kept so that finish can write only the header keys that changed afterwards.
    if (!set.ahead) {
        set.ahead = true;
        set.written_header = header;
    }
    for (Write &w : set.writes)
        w.on_disk = true;
    return true;
}

// Reuses the first declared, unhanded write with the same id and value, otherwise adds one; its
// order comes from a counter shared by all sets, and it becomes the announced write that queued
// will bind.
void ChangeRecorder::intended(int id, const QString &value, int action)
{
    const SetPtr set = open_set(action);
    int index = -1;
    for (int i = 0; i < set->writes.size() && index < 0; ++i) {
        const Write &w = set->writes[i];
        if (!w.handed && w.id == id && w.value == value)
            index = i;
    }
    if (index < 0) {
        add_write(*set, id, value);
        index = set->writes.size() - 1;
    }
    Write &w = set->writes[index];
    w.handed = true;
    w.order = ++handed_;
    announced_set_ = set;
    announced_ = index;
    // The link may send the frame as soon as it has it.
    if (session_->port_open() || set->ahead)
        go_ahead(*set);
}

// The announcement is used once. It is rejected when missing or stale (set done, index out of
// range, another id, ticket already set), and then a new handed write is recorded.
void ChangeRecorder::queued(int id, const QString &value, int action, quint64 ticket)
{
    SetPtr set = announced_set_;
    int index = announced_;
    announced_set_.reset();
    announced_ = -1;
    if (!set || set->done || index < 0 || index >= set->writes.size() ||
        set->writes[index].id != id || set->writes[index].ticket != 0) {
        // A write the session did not announce: recorded all the same.
        set = open_set(action);
        add_write(*set, id, value);
        index = set->writes.size() - 1;
        set->writes[index].handed = true;
        set->writes[index].order = ++handed_;
    }
    set->writes[index].ticket = ticket;
}

// A write refused before it was made gets its own record and is counted under "refused" in the
// totals.
void ChangeRecorder::refused(int action, const QString &name, const QString &reason)
{
    const SetPtr set = open_set(action);
    set->refused.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("item")},
                                    {QStringLiteral("set"), set->uuid},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("before"), QStringLiteral("unknown")},
                                    {OUTCOME, QStringLiteral("refused")},
                                    {QStringLiteral("reason"), reason}});
}

void ChangeRecorder::ended(int id, quint64 ticket, RequestOutcome outcome)
{
    // The line is still working through the queue: read-backs behind slow
    // or unanswered requests get their time.
    for (const SetPtr &set : sets_)
        if (set->bound && set->waited.elapsed() < readback_cap_ms_)
            set->bound->start(readback_ms_);
    // Only the first undecided write with this ticket and id is decided.
    for (const SetPtr &set : sets_)
        for (Write &w : set->writes)
            if (w.ticket == ticket && w.id == id && w.outcome.isEmpty()) {
                switch (outcome) {
                case RequestOutcome::Answered:
                    w.outcome = QStringLiteral("acknowledged");
                    w.awaiting_readback = true;
                    break;
                case RequestOutcome::Lost:
                    // The frame went out: only the acknowledgement may
                    // have been lost, and a read-back can tell.
                    w.outcome = QStringLiteral("lost");
                    w.awaiting_readback = true;
                    w.unacknowledged = true;
                    break;
                case RequestOutcome::Cancelled:
                    w.outcome = QStringLiteral("not sent");
                    w.reason = tr("cancelled before it went out");
                    break;
                case RequestOutcome::Refused:
                    w.outcome = QStringLiteral("not sent");
                    w.reason = session_->port_open()
                                   ? tr("dropped before it went out: the port changed")
                                   : tr("no port was open");
                    break;
                }
                check(set);
                return;
            }
}

void ChangeRecorder::arrived(int id)
{
    // A new epoch clears seen_, so values from an earlier connection do not count as known.
    if (seen_epoch_ != session_->epoch()) {
        seen_.clear();
        seen_epoch_ = session_->epoch();
    }
    seen_.insert(id);
    // A new serial number clears the processor serial and tag; those are taken only after a serial
    // number in this epoch.
    if (id == SERIAL) {
        last_.serial = session_->text(SERIAL).trimmed();
        last_.port = session_->port_name();
        last_.processor_serial.clear();
        last_.tag.clear();
    } else if ((id == PROCESSOR_SERIAL || id == TAG) && seen_.contains(SERIAL)) {
        (id == TAG ? last_.tag : last_.processor_serial) = session_->text(id).trimmed();
    }
    // Of the writes of this item waiting for their read-back, the value
    // decides the one handed last; any before it was overwritten by it,
    // and no read-back can confirm it.
    quint64 latest = 0;
    // For example, writes of this item with orders 4 and 7 both waiting: only 7 is compared with
    // the value, and 4 stops waiting with the outcome ended gave it.
    for (const SetPtr &set : sets_)
        for (const Write &w : set->writes)
            if (w.id == id && w.awaiting_readback)
                latest = qMax(latest, w.order);
    if (latest == 0)
        return;
    QVector<SetPtr> touched;
    for (const SetPtr &set : sets_) {
        for (Write &w : set->writes) {
            if (w.id != id || !w.awaiting_readback)
                continue;
            w.awaiting_readback = false;
            // Compared as wire bytes, not text. When they differ, an acknowledged write becomes
            // "not taken" and an unacknowledged one stays "lost", and the read text is kept for
            // finish and writeDecided.
            if (w.order == latest) {
                uint8_t type = 0;
                session_->store().storage(id, &type);
                QByteArray wire;
                const bool same =
                    encode_item_value(type, w.value, &wire) && wire == session_->wire_value(id);
                w.outcome = same               ? QStringLiteral("confirmed")
                            : w.unacknowledged ? QStringLiteral("lost")
                                               : QStringLiteral("not taken");
                if (!same)
                    w.record.insert(QStringLiteral("read_back"), session_->text(id).trimmed());
            }
            if (!touched.contains(set))
                touched.append(set);
        }
    }
    for (const SetPtr &set : touched)
        check(set);
}

// Acts only on closed, undecided sets, and waits while any handed write still lacks an outcome.
// With no read-back pending the set finishes now; otherwise a timer is started once, and when it
// fires finish decides the set with what it has.
void ChangeRecorder::check(SetPtr set)
{
    if (set->done || !set->closed)
        return;
    bool waiting = false;
    for (const Write &w : set->writes) {
        if (!w.handed)
            continue; // declared, never made: decided at the end
        if (w.outcome.isEmpty())
            return;
        waiting = waiting || w.awaiting_readback;
    }
    if (!waiting) {
        finish(set);
        return;
    }
    // Created once; ended restarts it while the line is busy.
    if (!set->bound) {
        set->bound = new QTimer(this);
        set->bound->setSingleShot(true);
        connect(set->bound, &QTimer::timeout, this, [this, weak = std::weak_ptr<Set>(set)] {
            if (const SetPtr s = weak.lock())
                finish(s);
        });
        set->bound->start(readback_ms_);
        set->waited.start();
    }
}

void ChangeRecorder::finish(SetPtr set)
{
    if (set->done)
        return;
    set->done = true;
    sets_.removeAll(set);
    if (loose_ == set)
        loose_.reset();
    if (set->bound) {
        // It may be the timer whose signal runs this.
        set->bound->stop();
        set->bound->deleteLater();
        set->bound = nullptr;
    }
    // A set with neither writes nor refusals leaves no record.
    if (set->writes.isEmpty() && set->refused.isEmpty())
        return;

    // Undecided writes become "unknown" if handed and "not sent" if only declared. For example,
    // three writes with two confirmed and one unknown give
    // {"written":3,"confirmed":2,"unknown":1}; zero totals are left out.
    QHash<QString, int> totals;
    for (Write &w : set->writes) {
        if (w.outcome.isEmpty())
            w.outcome = w.handed ? QStringLiteral("unknown") : QStringLiteral("not sent");
        ++totals[w.outcome];
    }
    totals[QStringLiteral("refused")] += set->refused.size();
    QJsonObject counts{{QStringLiteral("written"), set->writes.size()}};
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        if (it.value() > 0)
            counts.insert(it.key(), it.value());

    QVector<QJsonObject> records;
    if (!set->ahead) {
        // Nothing went out before the set was decided: it goes in whole.
        QJsonObject header = set->header;
        header.insert(QStringLiteral("totals"), counts);
        records.append(header);
        for (const Write &w : set->writes) {
            QJsonObject r = w.record;
            r.insert(OUTCOME, w.outcome);
            if (!w.reason.isEmpty())
                r.insert(QStringLiteral("reason"), w.reason);
            records.append(r);
        }
        records += set->refused;
    } else {
        // The intent is on disk: the outcomes follow as a record of their
        // own, with what changed on the header since (a Save's kind).
        QJsonArray decided;
        for (const Write &w : set->writes) {
            if (!w.on_disk) {
                // Its intent could not be written ahead: it goes in whole.
                QJsonObject r = w.record;
                r.insert(OUTCOME, w.outcome);
                if (!w.reason.isEmpty())
                    r.insert(QStringLiteral("reason"), w.reason);
                records.append(r);
                continue;
            }
            QJsonObject o{{QStringLiteral("write"), w.number}, {OUTCOME, w.outcome}};
            if (!w.reason.isEmpty())
                o.insert(QStringLiteral("reason"), w.reason);
            if (w.record.contains(QStringLiteral("read_back")))
                o.insert(QStringLiteral("read_back"), w.record.value(QStringLiteral("read_back")));
            decided.append(o);
        }
        records += set->refused;
        // Only keys present in the header are compared, such as a kind set after the intent was
        // written.
        QJsonObject changed;
        for (auto it = set->header.begin(); it != set->header.end(); ++it)
            if (set->written_header.value(it.key()) != it.value())
                changed.insert(it.key(), it.value());
        QJsonObject outcome{{QStringLiteral("type"), QStringLiteral("outcome")},
                            {QStringLiteral("set"), set->uuid},
                            {QStringLiteral("time"), utc_now()},
                            {QStringLiteral("totals"), counts},
                            {QStringLiteral("writes"), decided}};
        if (!changed.isEmpty())
            outcome.insert(QStringLiteral("header"), changed);
        records.append(outcome);
    }
    // The serial number is the one fixed in the header when the set opened, possibly empty, and
    // the set is filed under it.
    const QString serial = set->header.value(QStringLiteral("serial")).toString();
    QString error;
    // error stays empty when the append succeeds; listeners of setRecorded read it to learn of a
    // failure.
    append_records(serial, records, &error);
    emit setRecorded(serial, set->uuid, error);
    // Only writes that got a ticket are reported, since listeners know writes by ticket.
    for (const Write &w : set->writes)
        if (w.ticket != 0)
            emit writeDecided(w.id, w.ticket, w.outcome,
                              w.record.value(QStringLiteral("read_back")).toString());
}

} // namespace history
