/*
 * Collects bytes from the line into Receiver's fixed buffer and picks out the frame that answers
 * the pending request. PortReader::receive() drains the device under Receiver's mutex and feeds
 * each chunk to take(), which appends what fits and runs process(). process() is a state machine
 * over frame_state: 1 between frames, 2 after a start byte, 3 after the station, 4 inside a frame
 * until the carriage return. complete_frame() then accepts the frame or drops it, judged by
 * expected_letter and awaited_id. When a tap is active, everything thrown away is passed to it
 * before the bytes are dropped.
 */
#include "port_listener.h"

#include "frames.h"
#include "log_categories.h"

#include <QDebug>
#include <QIODevice>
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
    // Bytes from reported onward were never passed to the tap, so they go to it as discarded
    // before the buffer is emptied.
    if (tap && tap->active()) {
        if (byte_count > reported)
            discarded.append(reinterpret_cast<const char *>(buffer) + reported,
                             byte_count - reported);
        report_discarded();
    }
    reported = 0;
    byte_count = 0;
    scan_position = 0;
    reply_complete = false;
    write_acknowledged = false;
    frame_state = 1;
    // While expected_letter is 'X', complete_frame() accepts no frame and counts each one as
    // stale; PortReader reads 'X' as nothing awaited.
    expected_letter = 'X';
    awaited_id = 0;
    frame_end = 0;
}

int Receiver::append(const char *data, int n)
{
    // Copies only what fits, and the caller must process or drop bytes before more room appears.
    // byte_count is kept in a uint8_t.
    const int room = RECEIVE_BUFFER_SIZE - byte_count;
    const int k = qBound(0, n, room);
    std::memcpy(buffer + byte_count, data, size_t(k));
    byte_count = uint8_t(byte_count + k);
    return k;
}

void Receiver::drop(int n)
{
    n = qBound(0, n, int(byte_count));
    // Shifts the remaining bytes to the front and moves each position back by n, stopping at zero.
    std::memmove(buffer, buffer + n, size_t(byte_count - n));
    byte_count = uint8_t(byte_count - n);
    scan_position = uint8_t(scan_position > n ? scan_position - n : 0);
    reported = uint8_t(reported > n ? reported - n : 0);
    frame_end = uint8_t(frame_end > n ? frame_end - n : 0);
}

void Receiver::discard(int n)
{
    if (tap && tap->active())
        discarded.append(reinterpret_cast<const char *>(buffer), qBound(0, n, int(byte_count)));
    drop(n);
}

void Receiver::report_discarded()
{
    if (discarded.isEmpty())
        return;
    if (tap)
        tap->record(TrafficEvent::Discarded, -1, 0, discarded);
    discarded.clear();
}

void Receiver::restart_at_scan()
{
    // Drops everything in front of the start byte at scan_position, which moves that byte to index
    // 0, then resumes right after it in state 2.
    discard(scan_position);
    scan_position = 1;
    frame_state = 2;
}

bool Receiver::complete_frame()
{
    // A doubled start byte shifts the frame by one. Example: SOH '1' 'A' 'B' '3' '0' CR puts the
    // CR at scan_position 6, so has_id holds, and the id field "B30" gives 179.
    const int start = buffer[0] == SOH && buffer[1] == SOH ? 1 : 0;
    const char letter = char(buffer[start + 2]);
    const bool has_id = scan_position >= start + 6;
    const int echoed =
        has_id ? frames::id_from_field(reinterpret_cast<const char *>(buffer) + start + 3) : -1;
    // A frame that carries the other command's letter answers the other
    // kind of request. An acknowledgement too short to carry an id is
    // taken as it comes.
    bool answers = false;
    if (expected_letter == frames::READ_COMMAND)
        answers = has_id && echoed == awaited_id && letter != frames::WRITE_COMMAND;
    else if (expected_letter == frames::WRITE_COMMAND)
        answers = letter != frames::READ_COMMAND && (!has_id || echoed == awaited_id);
    const bool tapped = tap && tap->active();
    if (tapped)
        report_discarded(); // what came before the frame, first
    if (!answers) {
        ++stale;
        last_stale_id = echoed;
        if (tapped)
            tap->record(TrafficEvent::Stale, echoed, letter, reinterpret_cast<const char *>(buffer),
                        scan_position + 1);
        // The rejected frame leaves the buffer together with its terminator, and scanning starts
        // over between frames.
        drop(scan_position + 1);
        frame_state = 1;
        return false;
    }
    if (tapped)
        tap->record(
            expected_letter == frames::READ_COMMAND ? TrafficEvent::Reply : TrafficEvent::Ack,
            awaited_id, expected_letter, reinterpret_cast<const char *>(buffer), scan_position + 1);
    // The terminator becomes a NUL so that value_text() stops there. reported moves past the frame
    // so that reset() does not pass it to the tap again as discarded.
    buffer[scan_position] = 0;
    frame_end = scan_position;
    ++scan_position;
    reported = scan_position;
    if (expected_letter == frames::READ_COMMAND) {
        reply_complete = true;
        return true;
    }
    // An acknowledgement only sets its flag; the function returns true for read replies alone.
    write_acknowledged = true;
    return false;
}

bool Receiver::process()
{
    bool read_reply = false;
    // Scanning stops at the first accepted frame, and the bytes behind it stay in the buffer until
    // a reset or drop removes them.
    while (scan_position < byte_count && !reply_complete && !write_acknowledged) {
        const uint8_t b = buffer[scan_position];
        if (b == SOH && !(frame_state == 2 && scan_position == 1)) {
            // A start byte begins a new frame wherever it stands; one
            // right behind the first is the optional extra start byte.
            restart_at_scan();
            continue;
        }
        switch (frame_state) {
        case 2:
            // A second start byte keeps state 2 and moves on; the station byte moves on to the
            // command letter.
            if (b == SOH || b == uint8_t(frames::STATION)) {
                if (b != SOH)
                    frame_state = 3;
                ++scan_position;
            } else {
                // Not a frame after all; what was collected was noise.
                discard(scan_position + 1);
                frame_state = 1;
            }
            break;
        case 3:
            ++scan_position; // the command letter is looked at with the id
            frame_state = 4;
            break;
        case 4:
            // A frame must reach its carriage return within the buffer; one that fills the buffer
            // without one is thrown away whole.
            if (b == CR) {
                read_reply = complete_frame() || read_reply;
            } else if (scan_position + 1 >= RECEIVE_BUFFER_SIZE) {
                // No end of frame within the buffer: not a reply.
                discard(scan_position + 1);
                frame_state = 1;
            } else {
                ++scan_position;
            }
            break;
        default:
            // Noise between frames.
            discard(scan_position + 1);
            frame_state = 1;
            break;
        }
    }
    report_discarded();
    return read_reply;
}

bool Receiver::take(const char *data, int n)
{
    bool read_reply = false;
    while (n > 0) {
        const int k = append(data, n);
        // When the buffer is full and process() freed nothing, for example after a reply was
        // accepted, the rest of the chunk is lost and reaches only the tap.
        if (k == 0) {
            if (tap && tap->active()) {
                discarded.append(data, n);
                report_discarded();
            }
            break;
        }
        data += k;
        n -= k;
        read_reply = process() || read_reply;
    }
    return read_reply;
}

int Receiver::value_start() const
{
    // The value begins one byte later when the frame started with a doubled start byte.
    return buffer[0] == SOH && buffer[1] == SOH ? 8 : 7;
}

QByteArray Receiver::value_text() const
{
    const int start = value_start();
    // A reply without a value has its terminator in front of `start`; the
    // bytes there came after it and belong to no frame of this request.
    const int last = qMin(int(byte_count), int(frame_end));
    int end = start;
    while (end < last && buffer[end] != 0)
        ++end;
    // Example: a reply with no value has its CR, now a NUL, at index 6. last is then 6, below
    // start 7, and the result is empty.
    if (end <= start)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(buffer) + start, end - start);
}

PortReader::PortReader(QIODevice *port, Receiver *receiver) : port_(port), receiver_(receiver) {}

void PortReader::receive()
{
    uint32_t stale = 0, stale_before = 0;
    int stale_id = -1, awaited = -1;
    {
        // The lock covers both the draining and the reading of the counters afterwards, so
        // reset_receiver() never sees the buffer half updated.
        std::lock_guard<std::mutex> guard(receiver_->mutex);
        stale_before = receiver_->stale;
        char chunk[RECEIVE_BUFFER_SIZE];
        // Drain everything that has arrived: bytes left unread would only
        // be found in front of the next reply.
        while (port_->bytesAvailable() > 0) {
            const qint64 got = port_->read(chunk, sizeof chunk);
            if (got <= 0)
                break;
            receiver_->take(chunk, int(got));
        }
        stale = receiver_->stale;
        stale_id = receiver_->last_stale_id;
        if (receiver_->expected_letter != 'X')
            awaited = receiver_->awaited_id;
    }
    // One limiter is shared by every PortReader. It is asked only when debug output is on and new
    // stale frames arrived, so its held count covers only such lines.
    static LogLimit stale_lines;
    int held = 0;
    if (stale != stale_before && lcLink().isDebugEnabled() && stale_lines.admit(&held)) {
        if (awaited >= 0)
            qCDebug(lcLink, "Stale reply dropped: item %d while awaiting item %d (stale=%u)%s",
                    stale_id, awaited, stale, LogLimit::more(held).constData());
        else
            qCDebug(lcLink, "Stale reply dropped: item %d while nothing is awaited (stale=%u)%s",
                    stale_id, stale, LogLimit::more(held).constData());
    }
}

PortListener::PortListener(QIODevice *port, QObject *parent)
    : QObject(parent), port_(port), reader_(port, &receiver_)
{
}

PortListener::~PortListener() = default;

void PortListener::reset_receiver()
{
    // Takes the same mutex as receive(), so a reset never falls between bytes being parsed.
    std::lock_guard<std::mutex> guard(receiver_.mutex);
    receiver_.reset();
}
