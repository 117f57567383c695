// What crossed the line, for a view that shows it. The worker, the
// receiver and the supervisor record into a bounded buffer while somebody
// listens; the GUI takes the events out on a timer of its own. With nobody
// listening a record costs one atomic load.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct TrafficEvent {
    enum Kind : uint8_t {
        Sent,      // a request went on the wire: `bytes` is the frame
        NotSent,   // a write was dropped before the wire: `bytes` is the user's text
        Reply,     // the read reply that was awaited: `bytes` as received
        Ack,       // the write acknowledgement that was awaited
        Stale,     // a whole frame that answered nothing awaited; `id` as echoed
        Discarded, // bytes that belonged to no frame
        TimedOut,  // the request on the wire got no acceptable reply in time
        LineLost,  // the port went away; `bytes` is the system's reason
    };

    Kind kind = Sent;
    char letter = 0;      // 'A' read or 'W' write, for requests and their ends
    int id = -1;          // item id, -1 when none is known
    qint64 wall_ms = 0;   // wall-clock time, ms since the epoch
    qint64 steady_ns = 0; // monotonic time, for round trips
    QByteArray bytes;
};

class TrafficTap {
public:
    explicit TrafficTap(int capacity = 16384);
    TrafficTap(const TrafficTap &) = delete;
    TrafficTap &operator=(const TrafficTap &) = delete;

    // Any thread. Listeners are counted; events are kept only while there
    // is at least one.
    void listen();
    void unlisten();
    bool active() const { return listeners_.load(std::memory_order_relaxed) > 0; }

    // Any thread; does nothing while nobody listens.
    void record(TrafficEvent::Kind kind, int id, char letter, const char *data, int size);
    // The same with the times taken earlier (wall_ms 0: now).
    void record_at(qint64 wall_ms, qint64 steady_ns, TrafficEvent::Kind kind, int id, char letter,
                   const QByteArray &bytes);
    void record(TrafficEvent::Kind kind, int id, char letter, const QByteArray &bytes)
    {
        record(kind, id, letter, bytes.constData(), bytes.size());
    }

    // Moves the events recorded since the last call to the end of *out, in
    // the order they were recorded. Returns how many were overwritten
    // because nobody took them in time.
    uint64_t take(std::vector<TrafficEvent> *out);

    static qint64 steady_now_ns();

private:
    std::atomic<int> listeners_{0};
    std::mutex mutex_;
    std::vector<TrafficEvent> ring_;
    size_t head_ = 0;  // oldest event
    size_t count_ = 0; // events held
    uint64_t overwritten_ = 0;
};
