// One processor served to the broker: its own session on its own line,
// read in rounds, its identity read at every (re)connect and its
// configuration every drift_check seconds. A line that is lost or a
// processor that stops answering is reported and retried with a growing
// pause (up to 30 s); nothing here ever writes to the processor.
#pragma once

#include "config.h"
#include "drift.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

class ProcessorSession;
class ReadBatch;
class SimulatedProcessor;

namespace gateway {

class ProcessorPoller : public QObject {
    Q_OBJECT

public:
    ProcessorPoller(const ProcessorConfig &config, const QString &topic_prefix,
                    QObject *parent = nullptr);
    ~ProcessorPoller() override;

    void start();
    // Ends the rounds and the line; publishes the status `offline`.
    void stop();

    const ProcessorConfig &config() const { return config_; }
    // "online", "no answer", "port lost", "offline" ("" before the first
    // attempt has an outcome).
    const QString &state() const { return state_; }
    quint64 rounds() const { return rounds_; }
    ProcessorSession *session() const { return session_.get(); }
    // The built-in simulator of port=sim, else nullptr.
    SimulatedProcessor *simulator() const { return sim_.get(); }

signals:
    void publishRetained(const QString &topic, const QByteArray &payload);
    void publishLive(const QString &topic, const QByteArray &payload);

private:
    enum class Phase { Idle, Identifying, Configuring, Polling, Pausing, Stopped };

    void open_line();
    void identify();
    void identified();
    void read_configuration();
    void configuration_read();
    void start_polling();
    void tick();
    void start_round();
    void round_ended();
    void line_changed();
    // Reports `state` and tries `again` after the pause, which doubles.
    void retry_later(const QString &state, const QString &reason, void (ProcessorPoller::*again)());
    void set_state(const QString &state, const QString &reason = QString());
    // A batch of reads that calls `done` when each has ended; `retried`:
    // its reads are asked again before they count as lost.
    void new_batch(void (ProcessorPoller::*done)(), bool retried);
    void end_batch();
    QString topic(const char *kind) const;

    ProcessorConfig config_;
    QString prefix_;
    std::unique_ptr<SimulatedProcessor> sim_;
    std::unique_ptr<ProcessorSession> session_;
    QPointer<ReadBatch> batch_;
    Phase phase_ = Phase::Idle;
    QString state_;
    QString reason_;
    QString serial_number_;
    QTimer round_timer_;
    QTimer drift_timer_;
    QTimer pause_timer_;
    int pause_s_ = 1;
    int silent_rounds_ = 0;
    bool configuration_due_ = true;
    quint64 rounds_ = 0;
};

} // namespace gateway
