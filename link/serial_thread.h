// The serial worker: owns the open port and, one request at a time, sends
// the queued requests and hands the recognised replies to the item store.
#pragma once

#include "request_queue.h"

#include <QSerialPort>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct Receiver;
class PortThread;

// A one-shot gate that ThreadSanitizer understands (std primitives only).
class Latch {
public:
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class SerialThread : public QThread {
    Q_OBJECT
public:
    // The worker creates, configures and opens the port `port_name` in its
    // own thread once started; wait_opened() tells the outcome.
    SerialThread(RequestQueue *request_queue, WireState *wire, const QString &port_name,
                 qint32 baud_rate, QObject *parent = nullptr);
    ~SerialThread() override;

    RequestQueue *request_queue;
    std::atomic<Receiver *> receiver{nullptr};
    std::atomic<QSerialPort *> port{nullptr};
    std::atomic<bool> running{true};
    std::atomic<int> *pending;

    // GUI side. Blocks until the open attempt has finished; true when the
    // port is open. On false the thread ends by itself.
    bool wait_opened();
    // Hands over the receive state and the port thread whose receive()
    // collects the port's bytes; the worker then starts serving requests.
    void attach(Receiver *receiver, PortThread *port_thread);
    // Any thread: makes the worker run a pass at once (a request was
    // queued, or the line became free).
    void kick();
    // Any thread: the line rate to use from the next pass on.
    void set_baud_rate(qint32 rate);
    // The line rate the device reports after the last change; 0 before.
    qint32 line_baud_rate() const { return line_baud_.load(); }

    // The longest idle sleep of the worker.
    static constexpr int PASS_INTERVAL_MS = 5;

signals:
    void itemUpdated(int id);
    void portFailure();
    void rxPending();
    void txPending();
    void txDone();
    // The port went away while open (adapter pulled, line hung up); the
    // worker has closed it and ended.
    void lineLost();

public slots:
    void stop();
    void Read_Command();
    void Read_Item_Done();
    void Write_Command();
    void Write_Item_Done();

protected:
    void run() override;

private:
    void pass();
    bool reply_step();
    bool acknowledgement_step();
    void next_request();
    // Sends `request` as a read or a write; false when the write was
    // dropped without anything sent.
    bool send(const Request &request, bool as_read);
    void apply_baud_rate();
    void line_error(QSerialPort::SerialPortError error);
    void in_worker(std::function<void()> work);

    WireState *wire_;
    QString port_name_;
    std::atomic<qint32> wanted_baud_;
    qint32 applied_baud_ = 0;
    std::atomic<qint32> line_baud_{0};
    PortThread *port_thread_ = nullptr;
    bool opened_ = false;
    bool line_lost_ = false;
    Latch opened_latch_;
    Latch attach_latch_;

    // The object through which other threads post work to this one; null
    // while the worker does not serve.
    std::mutex context_mutex_;
    QObject *context_ = nullptr;
    std::atomic<bool> kick_posted_{false};
};
