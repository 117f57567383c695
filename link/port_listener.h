// The receiving side of the link: the receive state of one open port, the
// frame recognition that runs on every arrival, and the reader that feeds it.
#pragma once

#include "traffic_tap.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <mutex>

class QIODevice;

constexpr int RECEIVE_BUFFER_SIZE = 128;

// Receive state shared by the port's reading side, the worker and the
// watchdog. Every member is guarded by `mutex`; the methods expect the
// caller to hold it.
//
// A reply is paired with its request by the id it echoes (bytes 3 to 5):
// a frame that answers another request (one that ran out of time, say) or
// arrives while nothing is awaited is dropped and counted in `stale`, and
// the receiver keeps waiting for the right one. Bytes that do not belong
// to a frame are skipped until the next start byte, so noise on the line
// costs no request.
struct Receiver {
    std::mutex mutex;
    uint8_t buffer[RECEIVE_BUFFER_SIZE];
    uint8_t byte_count = 0;
    uint8_t scan_position = 0;
    uint8_t frame_state = 1;    // 1 start, 2 station, 3 command letter, 4 body
    char expected_letter = 'X'; // 'A' read reply, 'W' acknowledgement, 'X' nothing
    bool reply_complete = false;
    bool write_acknowledged = false;
    int32_t awaited_id = 0; // item of the awaited reply or acknowledgement
    // Where the recognised frame's terminator stood: its value ends there,
    // whatever arrived behind it.
    uint8_t frame_end = 0;
    // Whole frames dropped because they answered no awaited request, since
    // the receiver was made (a reset keeps them), and the id the last one
    // echoed (-1 when it carried none).
    uint32_t stale = 0;
    int32_t last_stale_id = -1;
    // Where every frame, stale frame and discarded byte is reported while
    // a traffic view listens (null: nowhere). `reported` is how many of the
    // collected bytes went out as a frame already; `discarded` gathers the
    // bytes dropped during one arrival so that they go out as one event.
    TrafficTap *tap = nullptr;
    uint8_t reported = 0;
    QByteArray discarded;

    Receiver();

    // reset_receiver: forgets the collected bytes and what is awaited. The
    // buffer's bytes are left as they are.
    void reset();

    // Copies as many of `n` bytes as fit behind the collected ones and
    // returns how many were taken.
    int append(const char *data, int n);

    // Frame recognition over the bytes not yet examined. Each byte is
    // examined once, so a frame split anywhere across arrivals is
    // recognised as if it had come in one piece. Returns true when a read
    // reply was recognised by this call. Bytes in front of the frame being
    // collected are dropped from the buffer, so a frame always starts at
    // position 0 (its extra start byte, if any, there and the frame at 1).
    bool process();

    // One arrival: collects and examines all `n` bytes, never writing past
    // the buffer. Bytes that still do not fit once a frame has been
    // recognised belong to no request and are dropped.
    bool take(const char *data, int n);

    // Position of the value text of a recognised read reply: 7, or 8 when
    // the reply came with an extra leading start byte.
    int value_start() const;
    // The value text of a recognised read reply, without its terminator.
    QByteArray value_text() const;

private:
    // Removes the first `n` collected bytes.
    void drop(int n);
    // Removes the first `n` collected bytes as belonging to no frame.
    void discard(int n);
    void report_discarded();
    // A start byte at `scan_position`: a new frame begins there.
    void restart_at_scan();
    // A complete frame ends at `scan_position`: takes it if it answers what
    // is awaited, otherwise drops it as stale.
    bool complete_frame();
};

// Collects the port's bytes (a serial device's or a TCP connection's) into
// the receive state. Its receive() is connected directly to the port's
// readyRead, so it runs in the worker's thread, which owns the port; the
// object itself needs no thread.
class PortReader : public QObject {
    Q_OBJECT
public:
    PortReader(QIODevice *port, Receiver *receiver);

public slots:
    void receive();

private:
    QIODevice *port_;
    Receiver *receiver_;
};

class PortListener : public QObject {
    Q_OBJECT
public:
    PortListener(QIODevice *port, QObject *parent = nullptr);
    ~PortListener() override;

    QIODevice *port() const { return port_; }
    Receiver *receiver() { return &receiver_; }
    PortReader *reader() { return &reader_; }

    // Takes the receiver's lock.
    void reset_receiver();

private:
    QIODevice *port_;
    Receiver receiver_;
    PortReader reader_;
};
