// The sample rounds of a run. A round reads every item of the sample list
// once; it starts only on an idle line (nothing queued, nothing on the wire),
// so that every reply of the line belongs to the round that asked for it, and
// it ends when all its replies are in or the line has finished with it (a
// reply lost, the port gone). A tick that finds the previous round still
// running is made up as soon as that round ends: an interval shorter than the
// line needs for a round gives rounds back to back, as fast as the line
// allows, but never more often than one per FASTEST_ROUND_MS.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <deque>
#include <functional>

class SerialCommand;

class LiveSampler : public QObject {
    Q_OBJECT

public:
    static constexpr int FASTEST_ROUND_MS = 20;

    explicit LiveSampler(SerialCommand *link, QObject *parent = nullptr);

    // A run reads `ids` every `interval_ms` (0: as fast as the line allows).
    void start(const QVector<int> &ids, int interval_ms);
    void stop();
    bool running() const { return running_; }

    // The period of the timer that drives tick().
    static int tick_interval(int interval_ms);
    // The timer that drives tick(); it is restarted whenever a round
    // starts, so that the next tick comes one interval after it, also
    // after a round that had to wait.
    void set_tick_timer(QTimer *timer) { tick_timer_ = timer; }
    // One tick of the sample timer: starts a round when the line allows.
    void tick();

    // Asked before a round starts: a non-empty answer holds sampling back
    // (a configuration save or upload draining) and says why.
    void set_hold_check(std::function<QString()> check) { hold_check_ = std::move(check); }
    QString held_for() const { return held_for_; }

    bool round_open() const { return round_open_; }
    int rounds() const { return rounds_; }
    // Rounds per second over the last RATE_WINDOW_MS; -1 before the second
    // round of a run.
    double achieved_rate() const;
    // The time a round is expected to take from start to start: the
    // interval asked for, or what the line needs when that is longer.
    qint64 period_ms() const;
    // How long an item may go without a reply before its value counts as
    // stale: two periods, but never less than STALE_FLOOR_MS, since on a
    // line that loses a reply now and then a round waits for the watchdog
    // and a value a moment old is no stale value.
    qint64 stale_after_ms() const;
    static constexpr qint64 STALE_FLOOR_MS = 5000;
    // No reply for `id` for longer than stale_after_ms() (during a run).
    bool stale(int id) const;
    // Milliseconds since `id` last answered in this run (or since the run
    // began when it has not yet).
    qint64 quiet_ms(int id) const;
    // The least quiet_ms() of the sample list: how long no value came.
    qint64 quiet_ms() const;

signals:
    void roundStarted(const QDateTime &at);
    void roundEnded();
    // Run state worth showing changed or may have (about five times a
    // second during a run).
    void watched();

private:
    static constexpr int WATCH_MS = 200;
    static constexpr int RATE_WINDOW_MS = 10000;

    void reply(int id);
    void watch();
    bool line_idle() const;
    bool start_round();
    void end_round(bool complete);
    void make_up();

    SerialCommand *link_;
    QVector<int> ids_;
    int interval_ms_ = 1000;
    bool running_ = false;
    bool round_open_ = false;
    bool tick_missed_ = false;
    bool make_up_queued_ = false;
    int rounds_ = 0;
    QHash<int, int> awaited_; // id -> replies still due in the open round
    QElapsedTimer clock_;     // since the run began
    qint64 round_started_ms_ = 0;
    qint64 line_round_ms_ = 0; // what the line needed for the last full round
    std::deque<qint64> starts_;
    QTimer watch_timer_;
    QTimer *tick_timer_ = nullptr;
    std::function<QString()> hold_check_;
    QString held_for_;
};
