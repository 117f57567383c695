#include "live_sampler.h"

#include "serial_command.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// A read request and its reply on the wire, in bytes: 0x01, station, command,
// three id characters, CR; the reply adds a blank and a value of up to 52
// hex digits (a range record), typically 8.
constexpr int REQUEST_BYTES = 7;
constexpr int TYPICAL_REPLY_BYTES = 16;

} // namespace

LiveSampler::LiveSampler(SerialCommand *link, QObject *parent) : QObject(parent), link_(link)
{
    watch_timer_.setInterval(WATCH_MS);
    connect(&watch_timer_, &QTimer::timeout, this, &LiveSampler::watch);
    // Connected after the window's own reply handling, so that a value is
    // shown and recorded before its round may end.
    connect(link_, &SerialCommand::replyArrived, this, [this](int id) { reply(id); });
}

int LiveSampler::tick_interval(int interval_ms)
{
    return std::max(interval_ms, int(FASTEST_ROUND_MS));
}

void LiveSampler::start(const QVector<int> &ids, int interval_ms)
{
    ids_ = ids;
    interval_ms_ = std::max(0, interval_ms);
    running_ = true;
    round_open_ = false;
    awaited_.clear();
    rounds_ = 0;
    starts_.clear();
    held_for_.clear();
    clock_.start();
    // Until a round has been timed, what the line needs is estimated from
    // its rate (10 bits a byte).
    const qint64 baud = link_->line_baud_rate() > 0 ? link_->line_baud_rate() : 115200;
    line_round_ms_ = qint64(ids_.size()) * (REQUEST_BYTES + TYPICAL_REPLY_BYTES) * 10 * 1000 / baud;
    watch_timer_.start();
    // The first round goes at once, not one interval later.
    tick_missed_ = true;
    make_up();
}

void LiveSampler::stop()
{
    if (!running_)
        return;
    running_ = false;
    watch_timer_.stop();
    tick_missed_ = false;
    held_for_.clear();
    if (round_open_)
        end_round(false);
}

void LiveSampler::tick()
{
    if (!running_)
        return;
    if (round_open_) {
        watch(); // ends the round if the line is done with it
        if (round_open_) {
            tick_missed_ = true; // made up when the round ends
            return;
        }
    }
    if (!start_round())
        tick_missed_ = true;
}

bool LiveSampler::line_idle() const
{
    return link_->queue_length() == 0 && link_->pending_count() == 0;
}

bool LiveSampler::start_round()
{
    held_for_ = hold_check_ ? hold_check_() : QString();
    if (!held_for_.isEmpty())
        return false;
    // Without a port requests would only wait in the queue and go out long
    // after their round; with other requests queued or on the wire, their
    // replies would mix with the round's.
    if (!link_->port_open() || !line_idle())
        return false;
    // Replies the line has delivered but the window has not yet seen
    // belong to no round of this run.
    QCoreApplication::sendPostedEvents(link_, QEvent::MetaCall);
    if (!line_idle())
        return false;

    tick_missed_ = false;
    if (ids_.isEmpty())
        return true;
    round_open_ = true;
    awaited_.clear();
    for (int id : qAsConst(ids_))
        ++awaited_[id];
    round_started_ms_ = clock_.elapsed();
    starts_.push_back(round_started_ms_);
    ++rounds_;
    if (tick_timer_ && tick_timer_->isActive())
        tick_timer_->start();
    emit roundStarted(QDateTime::currentDateTime());
    for (int id : qAsConst(ids_))
        link_->Read_Item(id);
    return true;
}

void LiveSampler::reply(int id)
{
    if (!round_open_)
        return;
    const auto it = awaited_.find(id);
    if (it == awaited_.end())
        return;
    if (--it.value() == 0)
        awaited_.erase(it);
    if (awaited_.isEmpty())
        end_round(true);
}

void LiveSampler::end_round(bool complete)
{
    round_open_ = false;
    awaited_.clear();
    if (complete)
        line_round_ms_ = clock_.elapsed() - round_started_ms_;
    emit roundEnded();
    if (running_ && tick_missed_)
        make_up();
}

void LiveSampler::make_up()
{
    if (make_up_queued_)
        return;
    make_up_queued_ = true;
    // Not from inside the reply that ended the round: the window is still
    // handling it.
    QTimer::singleShot(0, this, [this] {
        make_up_queued_ = false;
        if (!running_ || !tick_missed_ || round_open_)
            return;
        if (rounds_ > 0 && clock_.elapsed() - round_started_ms_ < FASTEST_ROUND_MS)
            return; // the next tick starts it
        start_round();
    });
}

void LiveSampler::watch()
{
    if (!running_)
        return;
    if (round_open_) {
        if (!link_->port_open()) {
            end_round(false); // what is queued goes out when the port is back, in no round
        } else if (line_idle()) {
            // Every request of the round has ended; a reply may still be on
            // its way to the window.
            QCoreApplication::sendPostedEvents(link_, QEvent::MetaCall);
            if (round_open_)
                end_round(false);
        }
    } else if (tick_missed_) {
        // Held back by a save, an upload or other requests: go on as soon
        // as they are through.
        start_round();
    }
    emit watched();
}

double LiveSampler::achieved_rate() const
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

qint64 LiveSampler::period_ms() const
{
    return std::max<qint64>({qint64(interval_ms_), qint64(FASTEST_ROUND_MS), line_round_ms_});
}

qint64 LiveSampler::quiet_ms(int id) const
{
    const qint64 run = clock_.isValid() ? clock_.elapsed() : 0;
    const qint64 since = link_->msecs_since_reply(id);
    if (since < 0 || since > run)
        return run;
    return since;
}

qint64 LiveSampler::quiet_ms() const
{
    qint64 quiet = -1;
    for (int id : ids_) {
        const qint64 q = quiet_ms(id);
        quiet = quiet < 0 ? q : std::min(quiet, q);
    }
    return std::max<qint64>(0, quiet);
}

qint64 LiveSampler::stale_after_ms() const
{
    return std::max(2 * period_ms(), STALE_FLOOR_MS);
}

bool LiveSampler::stale(int id) const
{
    return running_ && quiet_ms(id) > stale_after_ms();
}
