// The request queue shared by the GUI thread (which appends) and the serial
// worker (which removes), and the state of the request on the wire.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

// How a request ended. Every request the link takes ends exactly once.
enum class RequestOutcome {
    Answered,  // the reply (a read) or the acknowledgement (a write) came
    Lost,      // sent, and no reply came in time (or the line failed)
    Cancelled, // dropped from the queue before it went out
    Refused,   // never sent: no port open, made for an earlier line, or a
               // value that cannot go into a frame
};

struct Request {
    enum Kind { Write = 0, Read = 1 };
    int id = 0;
    int kind = Read;
    QString value; // empty for reads
    // The line the request was made for (SerialCommand::epoch()): a request
    // made for a line that has since been lost or changed is never sent.
    uint64_t epoch = 0;
    // How often a read that gets no reply is asked again before it counts
    // as lost. Writes are never repeated: a lost write may have been taken.
    int retries = 0;
    // The action (one Save, one upload) the request belongs to; 0 for none.
    int action = 0;
    // Numbers the request for whoever waits for its outcome (never 0).
    uint64_t ticket = 0;
};

// One request is one element: appending and removing are each a single
// step under the queue's mutex.
class RequestQueue {
public:
    void push(Request request);
    // Ahead of everything queued: a read asked again keeps its place.
    void push_front(Request request);
    bool pop(Request *request);
    // Empties the queue and returns what it held, in order.
    std::deque<Request> take_all();
    int size() const;
    int writes() const; // how many of them are writes
    int clear();        // returns how many requests it dropped

private:
    mutable std::mutex mutex_;
    std::deque<Request> requests_;
};

// What is on the wire. `pending` is 1 while a request awaits its reply.
// `sequence` numbers the requests sent, so that the watchdog and a port
// failure can end exactly the request they concern and never a later one.
// Changes made while a port is open happen under the receiver's mutex.
struct WireState {
    std::atomic<int> pending{0};
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> failed_sequence{0}; // request on the wire when the line failed
    // The item and letter ('A' or 'W') of the request sent last.
    std::atomic<int> wire_id{-1};
    std::atomic<char> wire_letter{'X'};
    // The present line's epoch, and the epoch, retries and action of the
    // request sent last.
    std::atomic<uint64_t> epoch{0};
    std::atomic<uint64_t> wire_epoch{0};
    std::atomic<int> wire_retries{0};
    std::atomic<int> wire_action{0};
    std::atomic<uint64_t> wire_ticket{0};
};
