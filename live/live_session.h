// The sample rounds of a run, on one processor session. A round reads every
// item of the sample list once, through a ReadBatch of its own, and ends
// when every read of it has an outcome. Rounds follow one another at the
// interval asked for; when the line needs longer than that, the next round
// is queued as soon as the previous one's last request is on its way, so
// that the line never waits for the window between two rounds. Whoever
// shows, records or plots the values only observes: roundStarted(), then
// the round's samples, then roundEnded(), one round after another, also
// when the next round was queued early.
#pragma once

#include "live_items.h"
#include "request_queue.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <deque>
#include <functional>

class ProcessorSession;
class ReadBatch;

// One trace of a run (Density .. API Gravity): the item that feeds it, and
// whether the run plots it (on which curve) and records it.
struct LiveTrace {
    bool recorded = false;
    bool plotted = false;
    int item_id = 0;
    int curve_index = -1;
};

// What a run reads and what it does with the values.
struct SampleList {
    QVector<int> ids; // read in this order, once per round (an item may repeat)
    LiveTrace traces[TRACE_COUNT];
    int curve_count = 0;
    void clear() { *this = SampleList(); }
};

// One value of a run, as the processor sent it.
struct LiveSample {
    int id = 0;     // item
    int trace = -1; // trace index; -1 for the outputs, which own none
    QString text;   // the stored value as display text
    QString unit;   // the processor's unit of the value; empty for none
    QDateTime at;   // when it arrived
};

class LiveSession : public QObject {
    Q_OBJECT

public:
    static constexpr int FASTEST_ROUND_MS = 20;
    // A value a moment old is no stale value, even on a line that loses a
    // reply now and then and so waits for its watchdog.
    static constexpr qint64 STALE_FLOOR_MS = 5000;

    explicit LiveSession(ProcessorSession *session, QObject *parent = nullptr);
    ~LiveSession() override;

    SampleList &sample_list() { return list_; }
    const SampleList &sample_list() const { return list_; }

    // A run reads the sample list every `interval_ms` (0: as fast as the
    // line allows, but never more often than one round per
    // FASTEST_ROUND_MS). The first round goes at once.
    void start(int interval_ms);
    // Ends the run; a round still open ends cut short, and replies still
    // to come go nowhere.
    void stop();
    bool running() const { return running_; }

    // A round is due now (as when the interval has passed); it starts as
    // soon as the line allows.
    void tick();
    // The period of the ticks (never below FASTEST_ROUND_MS); 0 while no
    // run is on.
    int tick_interval_ms() const;

    // Asked before a round starts: a non-empty answer holds sampling back
    // (a configuration save or upload draining) and says why.
    void set_hold_check(std::function<QString()> check) { hold_check_ = std::move(check); }
    QString held_for() const { return held_for_; }

    // A round is on the line or queued for it.
    bool round_open() const { return !in_flight_.empty(); }
    int rounds() const { return rounds_; }
    // Rounds per second over the last RATE_WINDOW_MS; -1 before the second
    // round of a run.
    double achieved_rate() const;
    // The time a round is expected to take from start to start: the
    // interval asked for, or what the line needs when that is longer.
    qint64 period_ms() const;
    // How long an item may go without a reply before its value counts as
    // stale: two periods, but never less than STALE_FLOOR_MS.
    qint64 stale_after_ms() const;
    // No reply for `id` for longer than stale_after_ms() (during a run).
    bool stale(int id) const;
    // Milliseconds since `id` last answered in this run (or since the run
    // began when it has not yet).
    qint64 quiet_ms(int id) const;
    // The least quiet_ms() of the sample list: how long no value came.
    qint64 quiet_ms() const;

signals:
    // A round begins; `at` is when it was asked for.
    void roundStarted(const QDateTime &at);
    // A value the open round asked for has arrived.
    void sample(const LiveSample &value);
    // The open round has ended: every read of it has an outcome, or the
    // run stopped.
    void roundEnded();
    // Run state worth showing changed or may have (about five times a
    // second during a run).
    void watched();

private:
    static constexpr int WATCH_MS = 200;
    static constexpr int RATE_WINDOW_MS = 10000;

    struct Round {
        ReadBatch *batch = nullptr;
        QDateTime asked_at;
        bool announced = false; // roundStarted() was emitted for it
        bool done = false;      // every read has an outcome
    };

    bool start_round();
    void start_when_allowed();
    void read_ended(ReadBatch *batch, int id, RequestOutcome outcome);
    void batch_finished(ReadBatch *batch);
    void announce_front();
    void end_front();
    void watch();

    ProcessorSession *session_;
    SampleList list_;
    int interval_ms_ = 1000;
    bool running_ = false;
    bool due_ = false; // a round is due and waits for the line
    int rounds_ = 0;
    // Oldest first: the open round, and at most one queued behind it.
    std::deque<Round> in_flight_;
    QElapsedTimer clock_;         // since the run began
    qint64 current_since_ms_ = 0; // when the open round became the open one
    qint64 line_round_ms_ = 0;    // what the line needed for the last full round
    std::deque<qint64> starts_;
    QTimer tick_timer_;
    QTimer watch_timer_;
    std::function<QString()> hold_check_;
    QString held_for_;
};
