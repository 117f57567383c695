#include "live_session.h"

#include "processor_session.h"
#include "read_batch.h"

#include <algorithm>

namespace {

// A read request and its reply on the wire, in bytes: 0x01, station, command,
// three id characters, CR; the reply adds a blank and a value of up to 52
// hex digits (a range record), typically 8.
constexpr int REQUEST_BYTES = 7;
constexpr int TYPICAL_REPLY_BYTES = 16;

} // namespace

LiveSession::LiveSession(ProcessorSession *session, QObject *parent)
    : QObject(parent), session_(session)
{
    tick_timer_.setTimerType(Qt::PreciseTimer);
    connect(&tick_timer_, &QTimer::timeout, this, &LiveSession::tick);
    watch_timer_.setInterval(WATCH_MS);
    connect(&watch_timer_, &QTimer::timeout, this, &LiveSession::watch);
}

LiveSession::~LiveSession() = default;

int LiveSession::tick_interval_ms() const
{
    return tick_timer_.isActive() ? tick_timer_.interval() : 0;
}

void LiveSession::start(int interval_ms)
{
    stop();
    interval_ms_ = std::max(0, interval_ms);
    running_ = true;
    rounds_ = 0;
    starts_.clear();
    held_for_.clear();
    clock_.start();
    // Until a round has been timed, what the line needs is estimated from
    // its rate (10 bits a byte).
    const qint64 baud = session_->line_baud_rate() > 0 ? session_->line_baud_rate() : 115200;
    line_round_ms_ =
        qint64(list_.ids.size()) * (REQUEST_BYTES + TYPICAL_REPLY_BYTES) * 10 * 1000 / baud;
    tick_timer_.start(std::max(interval_ms_, int(FASTEST_ROUND_MS)));
    watch_timer_.start();
    due_ = true; // the first round goes at once, not one interval later
    start_when_allowed();
}

void LiveSession::stop()
{
    if (!running_)
        return;
    running_ = false;
    due_ = false;
    tick_timer_.stop();
    watch_timer_.stop();
    held_for_.clear();
    // What is on the line still comes back, but to no round of this run.
    const bool open = !in_flight_.empty(); // the front round is always announced
    for (Round &round : in_flight_) {
        round.batch->cancel();
        round.batch->deleteLater();
    }
    in_flight_.clear();
    if (open)
        emit roundEnded(); // cut short
}

void LiveSession::tick()
{
    if (!running_)
        return;
    due_ = true;
    start_when_allowed();
}

void LiveSession::start_when_allowed()
{
    // A round falls due with a tick, and the ticks come no closer than
    // FASTEST_ROUND_MS after a start: back to back is never faster.
    if (running_ && due_)
        start_round();
}

bool LiveSession::start_round()
{
    held_for_ = hold_check_ ? hold_check_() : QString();
    if (!held_for_.isEmpty())
        return false;
    // Without a port every read would be refused; the watch tries again.
    if (!session_->port_open())
        return false;
    // One round queued behind the open one at most, and only once the
    // open one's requests are all on their way: it then keeps the line
    // busy while the last reply comes and the window takes it in.
    if (in_flight_.size() >= 2)
        return false;
    if (!in_flight_.empty() && in_flight_.back().batch->pending() > 1)
        return false;

    due_ = false;
    if (list_.ids.isEmpty())
        return true;
    starts_.push_back(clock_.elapsed());
    ++rounds_;
    // The next tick comes one interval after this start, also after a
    // round that had to wait.
    tick_timer_.start();

    auto *batch = new ReadBatch(session_, this);
    connect(batch, &ReadBatch::ended, this,
            [this, batch](int id, RequestOutcome outcome) { read_ended(batch, id, outcome); });
    connect(batch, &ReadBatch::finished, this, [this, batch] { batch_finished(batch); });
    Round round;
    round.batch = batch;
    round.asked_at = QDateTime::currentDateTime();
    in_flight_.push_back(round);
    if (in_flight_.size() == 1)
        announce_front();
    batch->read(list_.ids);
    return true;
}

void LiveSession::announce_front()
{
    Round &front = in_flight_.front();
    if (front.announced)
        return;
    front.announced = true;
    current_since_ms_ = clock_.elapsed();
    emit roundStarted(front.asked_at);
}

void LiveSession::end_front()
{
    announce_front(); // every round is seen to begin before it ends
    Round front = in_flight_.front();
    in_flight_.pop_front();
    if (front.done && front.batch->unanswered().isEmpty())
        line_round_ms_ = clock_.elapsed() - current_since_ms_;
    front.batch->cancel();
    front.batch->deleteLater(); // it may be telling us right now
    emit roundEnded();
}

void LiveSession::read_ended(ReadBatch *batch, int id, RequestOutcome outcome)
{
    if (!running_)
        return;
    const auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                                 [batch](const Round &r) { return r.batch == batch; });
    if (it == in_flight_.end())
        return;
    if (outcome == RequestOutcome::Answered) {
        // The line keeps the order of the requests, so the open round has
        // ended before a later one is answered; should it not have, it is
        // closed with what it got.
        while (in_flight_.front().batch != batch)
            end_front();
        announce_front();
        LiveSample value;
        value.id = id;
        value.trace = live_trace(id);
        value.text = session_->text(id);
        value.unit = processor_unit(value.trace);
        value.at = QDateTime::currentDateTime();
        emit sample(value);
        if (!running_)
            return; // stopped by an observer
    }
    // Its last request is on its way: the next round may be queued now.
    if (batch->pending() == 1)
        start_when_allowed();
}

void LiveSession::batch_finished(ReadBatch *batch)
{
    if (!running_)
        return;
    for (Round &round : in_flight_)
        if (round.batch == batch)
            round.done = true;
    while (running_ && !in_flight_.empty() && in_flight_.front().done)
        end_front();
    if (!running_)
        return;
    if (!in_flight_.empty())
        announce_front();
    start_when_allowed();
}

void LiveSession::watch()
{
    if (!running_)
        return;
    // Held back by a save, an upload or a missing port: go on as soon as
    // they are through.
    start_when_allowed();
    emit watched();
}

double LiveSession::achieved_rate() const
{
    if (rounds_ < 2)
        return -1;
    const qint64 now = clock_.elapsed();
    auto &starts = const_cast<std::deque<qint64> &>(starts_);
    while (starts.size() > 1 && starts.front() < now - RATE_WINDOW_MS)
        starts.pop_front();
    const int n = int(starts.size());
    const qint64 first = starts.front();
    const qint64 last = starts.back();
    if (n >= 2) {
        const double mean_gap = double(last - first) / (n - 1);
        // A line that has stopped delivering rounds lowers the rate while
        // it does, not only once the next round comes.
        if (now - last > mean_gap)
            return 1000.0 * n / double(std::max<qint64>(1, now - first));
        return 1000.0 * (n - 1) / double(std::max<qint64>(1, last - first));
    }
    return 1000.0 / double(std::max<qint64>(1, now - first));
}

qint64 LiveSession::period_ms() const
{
    return std::max<qint64>({qint64(interval_ms_), qint64(FASTEST_ROUND_MS), line_round_ms_});
}

qint64 LiveSession::quiet_ms(int id) const
{
    const qint64 run = clock_.isValid() ? clock_.elapsed() : 0;
    const qint64 since = session_->msecs_since_reply(id);
    if (since < 0 || since > run)
        return run;
    return since;
}

qint64 LiveSession::quiet_ms() const
{
    qint64 quiet = -1;
    for (int id : list_.ids) {
        const qint64 q = quiet_ms(id);
        quiet = quiet < 0 ? q : std::min(quiet, q);
    }
    return std::max<qint64>(0, quiet);
}

qint64 LiveSession::stale_after_ms() const
{
    return std::max(2 * period_ms(), STALE_FLOOR_MS);
}

bool LiveSession::stale(int id) const
{
    return running_ && quiet_ms(id) > stale_after_ms();
}
