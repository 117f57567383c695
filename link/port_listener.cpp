#include "port_listener.h"

#include <QSerialPort>
#include <cstring>

namespace {
constexpr uint8_t SOH = 0x01;
constexpr uint8_t CR = 0x0D;
} // namespace

Receiver::Receiver()
{
    std::memset(buffer, 0, sizeof buffer);
}

void Receiver::reset()
{
    byte_count = 0;
    scan_position = 0;
    reply_complete = false;
    write_acknowledged = false;
    frame_state = 1;
    expected_letter = 'X';
    awaited_id = 0;
}

int Receiver::append(const char *data, int n)
{
    const int room = RECEIVE_BUFFER_SIZE - byte_count;
    const int k = qBound(0, n, room);
    std::memcpy(buffer + byte_count, data, size_t(k));
    byte_count = uint8_t(byte_count + k);
    return k;
}

bool Receiver::process()
{
    bool read_reply = false;
    while (scan_position < byte_count) {
        const uint8_t b = buffer[scan_position];
        switch (frame_state) {
        case 1:
            if (b != SOH) {
                reset();
                return read_reply;
            }
            ++scan_position;
            frame_state = 2;
            break;
        case 2:
            if (b == uint8_t(0x31)) {
                ++scan_position;
                frame_state = 3;
            } else if (b == SOH && scan_position == 1) {
                // One extra start byte: the frame begins at the second.
                ++scan_position;
            } else {
                reset();
                return read_reply;
            }
            break;
        case 3:
            ++scan_position; // the command letter is not examined
            frame_state = 4;
            break;
        case 4:
            if (expected_letter != 'A' && expected_letter != 'W') {
                reset();
                return read_reply;
            }
            if (b == CR) {
                buffer[scan_position] = 0;
                if (expected_letter == 'A') {
                    reply_complete = true;
                    read_reply = true;
                } else {
                    write_acknowledged = true;
                }
            }
            ++scan_position;
            break;
        default:
            reset();
            return read_reply;
        }
    }
    // A frame that has not ended within the buffer cannot be a reply.
    if (byte_count == RECEIVE_BUFFER_SIZE && !reply_complete && !write_acknowledged)
        reset();
    return read_reply;
}

bool Receiver::take(const char *data, int n)
{
    bool read_reply = false;
    while (n > 0) {
        const int k = append(data, n);
        if (k == 0)
            break;
        data += k;
        n -= k;
        read_reply = process() || read_reply;
    }
    return read_reply;
}

int Receiver::value_start() const
{
    return buffer[0] == SOH && buffer[1] == SOH ? 8 : 7;
}

QByteArray Receiver::value_text() const
{
    const int start = value_start();
    int end = start;
    while (end < byte_count && buffer[end] != 0)
        ++end;
    if (end <= start)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(buffer) + start, end - start);
}

PortThread::PortThread(QSerialPort *port, Receiver *receiver) : port(port), receiver(receiver) {}

void PortThread::receive()
{
    bool read_reply = false;
    {
        std::lock_guard<std::mutex> guard(receiver->mutex);
        char chunk[RECEIVE_BUFFER_SIZE];
        // Drain everything that has arrived: bytes left unread would only
        // be found in front of the next reply.
        while (port->bytesAvailable() > 0) {
            const qint64 got = port->read(chunk, sizeof chunk);
            if (got <= 0)
                break;
            read_reply = receiver->take(chunk, int(got)) || read_reply;
        }
    }
    if (read_reply)
        emit receive_done();
}

void PortThread::stop()
{
    stop_flag = 0;
}

void PortThread::cmd_process()
{
    bool read_reply;
    {
        std::lock_guard<std::mutex> guard(receiver->mutex);
        read_reply = receiver->process();
    }
    if (read_reply)
        emit receive_done();
}

void PortThread::run()
{
    Latch::OpenOnExit finished{finished_latch_};
    // Nothing is handed to this thread; it only keeps an event loop.
    exec();
}

void PortThread::join()
{
    wait();
    finished_latch_.wait();
}

PortListener::PortListener(QSerialPort *port, QObject *parent)
    : QObject(parent), port_(port), port_thread_(new PortThread(port, &receiver_))
{
    port_thread_->start(QThread::TimeCriticalPriority);
}

PortListener::~PortListener()
{
    port_thread_->stop_flag = 0;
    port_thread_->exit(0);
    port_thread_->join();
    delete port_thread_;
}

void PortListener::reset_receiver()
{
    std::lock_guard<std::mutex> guard(receiver_.mutex);
    receiver_.reset();
}
