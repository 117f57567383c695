#include "change_recorder.h"

#include "item_codec.h"
#include "processor_session.h"

#include <QJsonArray>
#include <QTimer>
#include <QUuid>
#include <pwd.h>
#include <unistd.h>

namespace history {

namespace {

constexpr int PROCESSOR_SERIAL = 5;
constexpr int SERIAL = 6;
constexpr int TAG = 223;

QString login_name()
{
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

const QString OUTCOME = QStringLiteral("outcome");

} // namespace

ChangeRecorder::ChangeRecorder(ProcessorSession *session, const HistoryStore &store)
    : QObject(session), session_(session), store_(store)
{
    setObjectName(QStringLiteral("change_recorder"));
    connect(session, &ProcessorSession::writeQueued, this, &ChangeRecorder::queued);
    connect(session, &ProcessorSession::requestFinished, this, &ChangeRecorder::ended);
    connect(session, &ProcessorSession::itemArrived, this, &ChangeRecorder::arrived);
    connect(session, &ProcessorSession::actionFinished, this,
            [this](int action, const ActionCounts &counts) {
                for (const auto &set : sets_)
                    if (set->action == action && !set->closed) {
                        set->header.insert(QStringLiteral("kind"), counts.name);
                        set->closed = true;
                        check(set.get());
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
    while (!sets_.isEmpty())
        finish(sets_.first().get());
}

ChangeRecorder *ChangeRecorder::of(const ProcessorSession *session)
{
    return session ? session->findChild<ChangeRecorder *>(QStringLiteral("change_recorder"),
                                                          Qt::FindDirectChildrenOnly)
                   : nullptr;
}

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

ChangeRecorder::Set *ChangeRecorder::open_set(int action)
{
    if (action == 0 && loose_)
        return loose_;
    for (const auto &set : sets_)
        if (action != 0 && set->action == action && !set->closed)
            return set.get();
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
    h.insert(QStringLiteral("kind"), tr("Writes"));
    if (action == 0) {
        loose_ = set.get();
        for (auto it = described_.begin(); it != described_.end(); ++it)
            h.insert(it.key(), it.value());
        described_ = QJsonObject();
        // Everything this turn queues outside an action belongs to it.
        QTimer::singleShot(0, this, [this, s = set.get()] {
            if (loose_ == s)
                loose_ = nullptr;
            s->closed = true;
            check(s);
        });
    }
    sets_.append(set);
    return set.get();
}

void ChangeRecorder::queued(int id, const QString &value, int action, quint64 ticket)
{
    Set *set = open_set(action);
    Write w{id, ticket, value, {}, {}, false};
    QJsonObject &r = w.record;
    r.insert(QStringLiteral("type"), QStringLiteral("item"));
    r.insert(QStringLiteral("set"), set->uuid);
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
    set->writes.append(w);
}

void ChangeRecorder::refused(int action, const QString &name, const QString &reason)
{
    Set *set = open_set(action);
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
    for (const auto &set : sets_)
        if (set->bound && set->waited.elapsed() < readback_cap_ms_)
            set->bound->start(readback_ms_);
    for (const auto &set : sets_)
        for (Write &w : set->writes)
            if (w.ticket == ticket && w.id == id && w.outcome.isEmpty()) {
                switch (outcome) {
                case RequestOutcome::Answered:
                    w.outcome = QStringLiteral("acknowledged");
                    w.awaiting_readback = true;
                    break;
                case RequestOutcome::Lost:
                    w.outcome = QStringLiteral("lost");
                    break;
                case RequestOutcome::Cancelled:
                case RequestOutcome::Refused:
                    w.outcome = QStringLiteral("not sent");
                    break;
                }
                check(set.get());
                return;
            }
}

void ChangeRecorder::arrived(int id)
{
    if (seen_epoch_ != session_->epoch()) {
        seen_.clear();
        seen_epoch_ = session_->epoch();
    }
    seen_.insert(id);
    QVector<Set *> touched;
    for (const auto &set : sets_)
        for (Write &w : set->writes)
            if (w.id == id && w.awaiting_readback) {
                w.awaiting_readback = false;
                uint8_t type = 0;
                session_->store().storage(id, &type);
                QByteArray wire;
                const bool same =
                    encode_item_value(type, w.value, &wire) && wire == session_->wire_value(id);
                w.outcome = same ? QStringLiteral("confirmed") : QStringLiteral("not taken");
                if (!same)
                    w.record.insert(QStringLiteral("read_back"), session_->text(id).trimmed());
                touched.append(set.get());
            }
    for (Set *set : touched)
        check(set);
}

void ChangeRecorder::check(Set *set)
{
    if (!set->closed)
        return;
    bool waiting = false;
    for (const Write &w : set->writes) {
        if (w.outcome.isEmpty())
            return;
        waiting = waiting || w.awaiting_readback;
    }
    if (!waiting) {
        finish(set);
        return;
    }
    if (!set->bound) {
        set->bound = new QTimer(this);
        set->bound->setSingleShot(true);
        connect(set->bound, &QTimer::timeout, this, [this, set] { finish(set); });
        set->bound->start(readback_ms_);
        set->waited.start();
    }
}

void ChangeRecorder::finish(Set *set)
{
    std::shared_ptr<Set> keep;
    for (int i = 0; i < sets_.size(); ++i)
        if (sets_[i].get() == set)
            keep = sets_.takeAt(i);
    if (!keep)
        return;
    if (loose_ == set)
        loose_ = nullptr;
    delete set->bound;
    set->bound = nullptr;
    if (set->writes.isEmpty() && set->refused.isEmpty())
        return;

    QHash<QString, int> totals;
    QVector<QJsonObject> records;
    records.append(QJsonObject());
    for (Write &w : set->writes) {
        const QString outcome = w.outcome.isEmpty() ? QStringLiteral("unknown") : w.outcome;
        w.record.insert(OUTCOME, outcome);
        ++totals[outcome];
        records.append(w.record);
    }
    for (const QJsonObject &r : set->refused) {
        ++totals[QStringLiteral("refused")];
        records.append(r);
    }
    QJsonObject counts{{QStringLiteral("written"), set->writes.size()}};
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        counts.insert(it.key(), it.value());
    set->header.insert(QStringLiteral("totals"), counts);
    records[0] = set->header;

    const QString serial = set->header.value(QStringLiteral("serial")).toString();
    QString error;
    if (!store_.append(serial, records, &error) && !told_unwritable_) {
        told_unwritable_ = true;
        emit historyUnwritable(error);
    }
    emit setRecorded(serial, set->uuid, error);
}

} // namespace history
