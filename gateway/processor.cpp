/*
 * Drives one processor from its configured line to published messages. start opens the line, after
 * a simulated processor for "sim"; identify reads the identity fields and publishes them retained;
 * then rounds of the configured live items are read, each published as one live message, with a
 * configuration read and drift check taken in between whenever configuration_due_ is set. Failures
 * go through retry_later, which publishes a status, waits a doubling pause and calls the step that
 * failed again. phase_ gates each callback, and batch_ holds at most one ReadBatch, ended before
 * another is made.
 */
#include "processor.h"

#include "item_names.h"
#include "line.h"
#include "log.h"
#include "payloads.h"
#include "processor_session.h"
#include "read_batch.h"
#include "simulated_processor.h"
#include "tab_tables.h"

#include <QFileInfo>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <memory>

namespace gateway {

namespace {

// Upper bound of the back-off in seconds: after a successful identification the pauses run 1, 2,
// 4, 8, 16, 30, 30 ...
constexpr int MAX_PAUSE_S = 30;
// A read of the identity or the configuration is asked again so often
// before it counts as lost, as the command line's reads are.
constexpr int READ_RETRIES = 2;
// Rounds in a row without one reply before the processor counts as not
// answering (one could be a burst of noise).
constexpr int SILENT_ROUNDS = 2;
// Reads lost in a row (each asked READ_RETRIES more times where the batch
// retries) after which the processor counts as silent and the rest of its
// batch is dropped.
constexpr int SILENT_READS = 3;
// A configuration read that missed an item is tried again after this.
constexpr int CONFIGURATION_RETRY_S = 60;

// The identity's keys and the fields they are read from, by the names the
// command line and the configuration file give them.
struct IdentityKey {
    const char *key;
    const char *field;
};
// Read in this order; every key appears in the identity message, as null where its read went
// unanswered.
const IdentityKey IDENTITY[] = {
    {"serial_number", "serial_number"},
    {"processor_serial_number", "processor_serial_number"},
    {"amplifier_serial_number", "amplifier_serial_number"},
    {"tag", "tag_number"},
    {"model", "model_number"},
    {"firmware", "firmware_revision"},
    {"meter_type", "meter_type"},
};

// The identity's reads and the lookup of their answers both go through this, so they use the same
// ids.
int field_id(const char *field)
{
    return fields::item_of_name(QLatin1String(field));
}

} // namespace

ProcessorPoller::ProcessorPoller(const ProcessorConfig &config, const QString &topic_prefix,
                                 QObject *parent)
    : QObject(parent), config_(config), prefix_(topic_prefix)
{
    round_timer_.setTimerType(Qt::PreciseTimer);
    connect(&round_timer_, &QTimer::timeout, this, &ProcessorPoller::tick);
    drift_timer_.setSingleShot(true);
    // The timer only raises the flag; the read itself waits for the next round start, so no
    // running batch is interrupted.
    connect(&drift_timer_, &QTimer::timeout, this, [this] { configuration_due_ = true; });
    pause_timer_.setSingleShot(true);
}

ProcessorPoller::~ProcessorPoller()
{
    // The running batch is cancelled while the session it reads through still exists.
    end_batch();
    session_.reset();
    if (sim_)
        sim_->stop();
}

QString ProcessorPoller::topic(const char *kind) const
{
    return gateway::topic(prefix_, config_.name, kind);
}

void ProcessorPoller::start()
{
    // For "sim" the simulated processor starts first, and open_line uses its device path.
    if (config_.port == QLatin1String("sim")) {
        sim_ = std::make_unique<SimulatedProcessor>();
        if (!sim_->start()) {
            set_state(QStringLiteral("port lost"), tr("the simulated processor did not start"));
            phase_ = Phase::Stopped;
            return;
        }
    }
    session_ = std::make_unique<ProcessorSession>();
    on_line_change(*session_, this, [this] { line_changed(); });
    open_line();
}

void ProcessorPoller::stop()
{
    // A second stop once offline does nothing; a poller stopped by a failed start, still "port
    // lost", does publish offline.
    if (phase_ == Phase::Stopped && state_ == QLatin1String("offline"))
        return;
    phase_ = Phase::Stopped;
    round_timer_.stop();
    drift_timer_.stop();
    pause_timer_.stop();
    end_batch();
    if (session_)
        drop_waiting(*session_, QStringLiteral("stopped"));
    set_state(QStringLiteral("offline"));
}

void ProcessorPoller::open_line()
{
    if (phase_ == Phase::Stopped)
        return;
    QString path = config_.port;
    if (sim_) {
        path = sim_->device_path();
    } else if (!path.contains(QLatin1Char('/')) &&
               QFileInfo::exists(QStringLiteral("/dev/") + path)) {
        // A name as a port list shows it ("ttyUSB0").
        path = QStringLiteral("/dev/") + path;
    }
    QString error;
    if (!gateway::open_line(*session_, path, config_.baud, &error)) {
        retry_later(QStringLiteral("port lost"), error, &ProcessorPoller::open_line);
        return;
    }
    qCInfo(lcProcessor, "[%s] %s open at %s baud", qUtf8Printable(printable(config_.name)),
           qUtf8Printable(printable(config_.port)), qUtf8Printable(config_.baud));
    identify();
}

void ProcessorPoller::identify()
{
    if (phase_ == Phase::Stopped)
        return;
    // After a lost or unopened line a retry reopens it instead of reading.
    if (line_state(*session_) == LineState::Lost ||
        line_state(*session_) == LineState::CannotOpen) {
        open_line();
        return;
    }
    phase_ = Phase::Identifying;
    end_batch();
    new_batch(&ProcessorPoller::identified, true);
    for (const IdentityKey &k : IDENTITY)
        batch_->read(field_id(k.field), READ_RETRIES);
}

void ProcessorPoller::identified()
{
    const QVector<int> answered = batch_->answered();
    end_batch();
    // Only a wholly silent identity read is a failure; a partial one is published with nulls.
    if (answered.isEmpty()) {
        retry_later(QStringLiteral("no answer"), tr("no reply to the identity's reads"),
                    &ProcessorPoller::identify);
        return;
    }
    QJsonObject o;
    for (const IdentityKey &k : IDENTITY) {
        const int id = field_id(k.field);
        if (!answered.contains(id)) {
            o[QLatin1String(k.key)] = QJsonValue::Null;
            continue;
        }
        QString value = session_->text(id);
        // The meter type by the name the window shows, the code where it
        // has none.
        if (QLatin1String(k.field) == QLatin1String("meter_type"))
            if (const fields::MeterType *type = fields::meter_type_by_code(value.toInt()))
                value = QString::fromLatin1(type->name);
        o[QLatin1String(k.key)] = value;
    }
    const int serial = field_id("serial_number");
    // Left empty when unanswered; the live, status and configuration messages carry it as it
    // stands.
    serial_number_ = answered.contains(serial) ? session_->text(serial) : QString();
    o[QStringLiteral("time")] = iso_time(QDateTime::currentDateTimeUtc());
    emit publishRetained(topic("identity"), json_bytes(o));
    // Success resets the back-off and the silence count.
    pause_s_ = 1;
    silent_rounds_ = 0;
    set_state(QStringLiteral("online"));
    start_polling();
}

void ProcessorPoller::read_configuration()
{
    phase_ = Phase::Configuring;
    // Cleared when the read starts; a read with no answer at all sets it again, so the read comes
    // first after the next identification.
    configuration_due_ = false;
    end_batch();
    new_batch(&ProcessorPoller::configuration_read, true);
    batch_->read(configuration_items(), READ_RETRIES);
}

void ProcessorPoller::configuration_read()
{
    const QVector<int> missed = batch_->unanswered();
    const int asked = batch_->size();
    end_batch();
    // Every item unanswered counts as a processor that stopped answering.
    if (missed.size() == asked) {
        configuration_due_ = true;
        retry_later(QStringLiteral("no answer"), tr("no reply to the configuration's reads"),
                    &ProcessorPoller::identify);
        return;
    }
    // With a gap nothing is published; drift_timer_ raises the flag again in 60 s.
    if (!missed.isEmpty()) {
        // A digest of a configuration with a gap would name a file the
        // processor does not hold.
        qCWarning(lcProcessor, "[%s] %d of the configuration's items not read; again in %d s",
                  qUtf8Printable(printable(config_.name)), int(missed.size()),
                  CONFIGURATION_RETRY_S);
        drift_timer_.start(CONFIGURATION_RETRY_S * 1000);
    } else {
        ConfigurationCheck check;
        QString error;
        // The digest is published even when the approved file cannot be read; the message then has
        // no comparison.
        if (!configuration_check(config_.approved, session_->store(), &check, &error))
            qCWarning(lcProcessor, "[%s] the approved file %s cannot be read: %s",
                      qUtf8Printable(printable(config_.name)),
                      qUtf8Printable(printable(config_.approved)),
                      qUtf8Printable(printable(error)));
        if (check.compared && !check.differences.isEmpty())
            qCWarning(lcProcessor, "[%s] %d elements differ from the approved file",
                      qUtf8Printable(printable(config_.name)), int(check.differences.size()));
        emit publishRetained(
            topic("configuration"),
            configuration_payload(QDateTime::currentDateTimeUtc(), serial_number_, check));
        drift_timer_.start(config_.drift_check_s * 1000);
    }
    // Polling resumes whatever the configuration read's outcome.
    start_polling();
}

void ProcessorPoller::start_polling()
{
    if (phase_ == Phase::Stopped)
        return;
    phase_ = Phase::Polling;
    if (configuration_due_) {
        read_configuration();
        return;
    }
    // With interval 0 no timer runs and round_ended chains the rounds; a timer stopped for a
    // configuration read is started again here.
    if (config_.interval_ms > 0 && !round_timer_.isActive())
        round_timer_.start(config_.interval_ms);
    start_round();
}

void ProcessorPoller::tick()
{
    // A line slower than the interval: this round is skipped.
    if (phase_ == Phase::Polling && !batch_)
        start_round();
}

void ProcessorPoller::start_round()
{
    if (phase_ != Phase::Polling || batch_)
        return;
    // The timer stops so no tick arrives during the read; start_polling restarts it afterwards.
    if (configuration_due_) {
        round_timer_.stop();
        read_configuration();
        return;
    }
    // A reply the item cannot hold ends its read lost, as a missing one does.
    new_batch(&ProcessorPoller::round_ended, false);
    // Items are read in the configured order; round_ended judges the round by which items were
    // answered.
    batch_->read(config_.items);
}

void ProcessorPoller::round_ended()
{
    const QVector<int> answered = batch_->answered();
    end_batch();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVector<LiveValue> values;
    QVector<int> lost;
    for (int id : config_.items) {
        // A value counts only when its read was answered and it is finite; otherwise, including an
        // old value left from an earlier round, the item goes to lost.
        const float v = session_->store().get_float(id);
        if (answered.contains(id) && std::isfinite(v))
            values.append({id, v});
        else
            lost.append(id);
    }
    ++rounds_;
    // Published even when every item is lost, so subscribers see the lost list.
    emit publishLive(topic("live"), live_payload(now, serial_number_, values, lost));
    // The counter rises only when values is empty; with SILENT_ROUNDS at 2 the second empty round
    // in a row starts the retry.
    if (values.isEmpty() && ++silent_rounds_ >= SILENT_ROUNDS) {
        round_timer_.stop();
        retry_later(QStringLiteral("no answer"), tr("no reply in %1 rounds").arg(SILENT_ROUNDS),
                    &ProcessorPoller::identify);
        return;
    }
    if (!values.isEmpty())
        silent_rounds_ = 0;
    // A due configuration read starts at once from the event loop rather than at the next tick.
    if (config_.interval_ms == 0 || configuration_due_)
        QTimer::singleShot(0, this, &ProcessorPoller::start_round);
}

void ProcessorPoller::line_changed()
{
    // In Pausing or Idle a retry is already waiting or running, and it deals with the line itself.
    if (phase_ == Phase::Stopped || phase_ == Phase::Pausing || phase_ == Phase::Idle)
        return;
    // Only Lost matters here; a line that did not open is reported by open_line's own result.
    if (line_state(*session_) != LineState::Lost)
        return;
    round_timer_.stop();
    end_batch();
    retry_later(QStringLiteral("port lost"), line_error(*session_), &ProcessorPoller::open_line);
}

void ProcessorPoller::retry_later(const QString &state, const QString &reason,
                                  void (ProcessorPoller::*again)())
{
    if (phase_ == Phase::Stopped)
        return;
    phase_ = Phase::Pausing;
    round_timer_.stop();
    end_batch();
    if (session_)
        drop_waiting(*session_, state);
    set_state(state, reason);
    qCWarning(lcProcessor, "[%s] %s: %s; again in %d s", qUtf8Printable(printable(config_.name)),
              qUtf8Printable(state), qUtf8Printable(printable(reason)), pause_s_);
    // Drops the earlier retry's connection, so a timeout runs only the latest step.
    pause_timer_.disconnect();
    connect(&pause_timer_, &QTimer::timeout, this, [this, again] {
        // Idle lets the step's Stopped guards pass while line_changed ignores changes during it.
        phase_ = Phase::Idle;
        (this->*again)();
    });
    pause_timer_.start(pause_s_ * 1000);
    // Doubles for the next failure: 16 gives 30, then stays at 30.
    pause_s_ = std::min(pause_s_ * 2, MAX_PAUSE_S);
}

void ProcessorPoller::set_state(const QString &state, const QString &reason)
{
    // A repeated state and reason publishes nothing; a new reason alone publishes again.
    if (state == state_ && reason == reason_)
        return;
    state_ = state;
    reason_ = reason;
    emit publishRetained(topic("status"), status_payload(state, config_.port, serial_number_,
                                                         QDateTime::currentDateTimeUtc(), reason));
}

void ProcessorPoller::new_batch(void (ProcessorPoller::*done)(), bool retried)
{
    end_batch();
    auto *batch = new ReadBatch(session_.get(), this);
    batch_ = batch;
    connect(batch, &ReadBatch::finished, this, done);
    // A processor that has stopped answering would make every read left in
    // the batch wait out the link's time-out: once it looks silent, the
    // rest is dropped and ends the batch unanswered.
    auto answered = std::make_shared<bool>(false);
    auto lost_in_a_row = std::make_shared<int>(0);
    auto dropped = std::make_shared<bool>(false);
    connect(batch, &ReadBatch::ended, this,
            [this, retried, answered, lost_in_a_row, dropped](int, RequestOutcome outcome) {
                if (outcome == RequestOutcome::Answered) {
                    *answered = true;
                    *lost_in_a_row = 0;
                    return;
                }
                if (outcome != RequestOutcome::Lost || *dropped)
                    return;
                ++*lost_in_a_row;
                // A retried batch (identity, configuration) is silent at its first lost read
                // before any answer, or after SILENT_READS lost in a row; a round needs both. A
                // round whose first item answered is never cut short.
                const bool silent = retried ? !*answered || *lost_in_a_row >= SILENT_READS
                                            : !*answered && *lost_in_a_row >= SILENT_READS;
                if (silent) {
                    *dropped = true;
                    // Happens at most once per batch, guarded by dropped.
                    drop_waiting(*session_, QStringLiteral("no answer"));
                }
            });
}

void ProcessorPoller::end_batch()
{
    if (!batch_)
        return;
    // The batch is disconnected so its finished signal no longer reaches a handler, and deleted
    // later because end_batch runs inside handlers of the batch's own signal.
    batch_->cancel();
    batch_->disconnect(this);
    batch_->deleteLater();
    batch_ = nullptr;
}

} // namespace gateway
