/*
 * Keeps the events of the line in a fixed-size ring while at least one listener is counted, so
 * that any thread can record and the GUI can drain them later with take. The atomic listener count
 * lets record return before any copy when nobody listens. The mutex guards the ring, head, count
 * and overwrite tally, which record_at and take share. When the ring is full, the oldest event
 * gives way and is counted as lost.
 */
#include "traffic_tap.h"

#include <QDateTime>
#include <chrono>

// A capacity of zero or less still gives one slot, so the modulo by ring_.size() never divides by
// zero.
TrafficTap::TrafficTap(int capacity) : ring_(size_t(capacity > 0 ? capacity : 1)) {}

void TrafficTap::listen()
{
    listeners_.fetch_add(1);
}

void TrafficTap::unlisten()
{
    // fetch_sub returns the value before the decrement, so 1 means this call removed the last
    // listener.
    if (listeners_.fetch_sub(1) == 1) {
        // Whatever is left would only turn up, out of date, at the next
        // listener.
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < count_; ++i)
            ring_[(head_ + i) % ring_.size()].bytes.clear();
        head_ = count_ = 0;
        overwritten_ = 0;
    }
}

qint64 TrafficTap::steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TrafficTap::record(TrafficEvent::Kind kind, int id, char letter, const char *data, int size)
{
    if (!active())
        return;
    // The activity check comes before the QByteArray copy, so an idle tap copies nothing; wall_ms
    // 0 makes record_at stamp the current times.
    record_at(0, 0, kind, id, letter, size > 0 ? QByteArray(data, size) : QByteArray());
}

void TrafficTap::record_at(qint64 wall_ms, qint64 steady_ns, TrafficEvent::Kind kind, int id,
                           char letter, const QByteArray &bytes)
{
    if (!active())
        return;
    TrafficEvent e;
    e.kind = kind;
    e.letter = letter;
    e.id = id;
    e.wall_ms = wall_ms != 0 ? wall_ms : QDateTime::currentMSecsSinceEpoch();
    e.steady_ns = wall_ms != 0 ? steady_ns : steady_now_ns();
    e.bytes = bytes;

    std::lock_guard<std::mutex> guard(mutex_);
    const size_t n = ring_.size();
    // Example with n 3, head_ 0, count_ 3: head_ becomes 1 and count_ 2, and the new event goes to
    // slot (1 + 2) % 3 = 0, where the oldest was.
    if (count_ == n) {
        // Full: the oldest event makes room.
        head_ = (head_ + 1) % n;
        --count_;
        ++overwritten_;
    }
    ring_[(head_ + count_) % n] = std::move(e);
    ++count_;
}

uint64_t TrafficTap::take(std::vector<TrafficEvent> *out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const size_t n = ring_.size();
    out->reserve(out->size() + count_);
    for (size_t i = 0; i < count_; ++i)
        out->push_back(std::move(ring_[(head_ + i) % n]));
    head_ = count_ = 0;
    // The loss tally restarts with each take, so every return covers only the span since the
    // previous call.
    const uint64_t lost = overwritten_;
    overwritten_ = 0;
    return lost;
}
