// The link's worker: owns the open port (a serial device or a TCP
// connection) and, one request at a time, sends the queued requests and
// hands the recognised replies to the item store.
#pragma once

#include "latch.h"
#include "request_queue.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

class LinePort;
struct Receiver;
class PortReader;
class TrafficTap;

class SerialThread;

// Hands reply values from the worker to the thread that keeps the values.
// A value sent as a queued signal argument stays shared with the worker's
// copy while the other thread reads it, and Qt's own copies of it are out of
// ThreadSanitizer's sight, so whichever side drops the buffer last looks like
// a race. Through the box the buffer moves whole, under a mutex both sides
// take.
class ReplyBox {
public:
    void put(quint64 ticket, QByteArray value);
    // The value put for `ticket`; values of earlier tickets go (their
    // notices were never handled), later ones stay. Empty when there is none.
    QByteArray take(quint64 ticket);

private:
    std::mutex mutex_;
    std::deque<std::pair<quint64, QByteArray>> values_;
};

// Lives in the worker's thread: the requests that other threads post to the
// worker arrive here as queued calls by name, so that no functor object is
// shared between the threads.
class SerialThreadContext : public QObject {
    Q_OBJECT
public:
    explicit SerialThreadContext(SerialThread *worker) : worker_(worker) {}

public slots:
    void kicked();
    void apply_baud_rate();

private:
    SerialThread *worker_;
};

class SerialThread : public QThread {
    Q_OBJECT
    friend class SerialThreadContext;

public:
    // The worker creates, configures and opens the port `port_name` (a
    // device path or tcp://HOST:PORT) in its own thread once started;
    // wait_opened() tells the outcome.
    SerialThread(RequestQueue *request_queue, WireState *wire, const QString &port_name,
                 qint32 baud_rate, QObject *parent = nullptr);
    ~SerialThread() override;

    RequestQueue *request_queue;
    std::atomic<Receiver *> receiver{nullptr};
    std::atomic<LinePort *> port{nullptr};
    std::atomic<bool> running{true};
    std::atomic<int> *pending;
    // Where requests sent and dropped and a lost line are reported for a
    // traffic view; set before start(), may be null.
    TrafficTap *tap = nullptr;

    // GUI side. Blocks until the open attempt has finished; true when the
    // port is open. On false the thread ends by itself.
    bool wait_opened();
    // Hands over the receive state and the reader whose receive()
    // collects the port's bytes; the worker then starts serving requests.
    void attach(Receiver *receiver, PortReader *reader);
    // GUI side: waits until run() has returned and everything it made is
    // gone. QThread::wait() alone synchronises through Qt's own futexes,
    // which ThreadSanitizer cannot see; the latch states the order in
    // std::mutex terms.
    void join();
    // Any thread: makes the worker run a pass at once (a request was
    // queued, or the line became free).
    void kick();
    // Any thread: the line rate to use from the next pass on.
    void set_baud_rate(qint32 rate);
    // The line rate the device reports after the last change (a TCP
    // port's nominal rate); 0 before.
    qint32 line_baud_rate() const { return line_baud_.load(); }
    // Why the port did not open (valid once wait_opened() returned false).
    QString open_error_text() const { return open_error_text_; }
    // The system refused access to the device (valid as open_error_text()).
    bool open_denied() const { return open_denied_; }
    // Why the line was lost; read only after join().
    QString lost_error_text() const { return lost_error_text_; }
    // Where the value of each reply told by replied() waits.
    std::shared_ptr<ReplyBox> replies() const { return replies_; }

signals:
    // The reply for item `id` came; its value text waits in replies() under
    // `ticket`, to be decoded by whoever keeps the values (not on this
    // thread).
    void replied(int id, quint64 ticket);
    void portFailure();
    void rxPending();
    void txPending();
    void txDone();
    // The processor acknowledged the write of item `id` made for `action`.
    void writeAcknowledged(int id, int action, quint64 ticket);
    // A queued request was not sent: made for a line that has since
    // changed (`old_line`), or a write whose frame cannot be built.
    void notSent(int id, int action, bool old_line, quint64 ticket);
    // The port went away while open (adapter pulled, line hung up); the
    // worker has closed it and ended.
    void lineLost();

public slots:
    void stop();

protected:
    void run() override;

private:
    void pass();
    bool reply_step();
    bool acknowledgement_step();
    void next_request();
    enum SendResult { Sent, Dropped, Busy, Idle };
    int wire_action_ = 0; // action of the request on the wire (worker thread only)
    quint64 wire_ticket_ = 0;
    // Takes the next request from the queue and sends it, as a read or a
    // write as `kind` says (-1: as queued). Dropped: a write that does not
    // convert was taken and nothing sent.
    SendResult send_next(int kind);
    void apply_baud_rate();
    void line_error();
    // Posts a call of the context's slot `method` to the worker's thread.
    void in_worker(const char *method);

    WireState *wire_;
    QString port_name_;
    std::atomic<qint32> wanted_baud_;
    qint32 applied_baud_ = 0;
    std::atomic<qint32> line_baud_{0};
    PortReader *reader_ = nullptr;
    bool opened_ = false;
    bool open_denied_ = false;
    QString open_error_text_;
    QString lost_error_text_;
    bool line_lost_ = false;
    Latch opened_latch_;
    Latch attach_latch_;
    Latch finished_latch_;

    // The object through which other threads post work to this one; null
    // while the worker does not serve.
    std::mutex context_mutex_;
    SerialThreadContext *context_ = nullptr;
    std::atomic<bool> kick_posted_{false};
    std::shared_ptr<ReplyBox> replies_ = std::make_shared<ReplyBox>();
};
