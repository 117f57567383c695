// The receiver's byte stream, in any chunking, while a read reply, a write
// acknowledgement or nothing is awaited.
//
// Input: one byte choosing what is awaited (bits 0-1: read, write,
// nothing) and what the next request is (bit 2: read or write; bit 3: its
// reply comes with an extra start byte), one byte whose low four bits give
// the number of cuts, that many bytes with the length of each piece (0
// counts as 256), then the stream.
//
// Checked: the receive state stays inside its buffer after every piece; the
// stream cut into pieces ends as it does in one arrival; nothing is taken
// for a reply while nothing is awaited; and whatever came before, the next
// request's reply is recognised, also when it comes byte by byte.
#include "frames.h"
#include "fuzz_support.h"
#include "port_listener.h"

#include <QByteArray>
#include <QVector>

namespace {

const QByteArray SOH("\x01", 1);
// The read reply for item 262 carrying the float 1.0, and the
// acknowledgement of a write to it; the id field is in wire order.
constexpr int AWAITED_ID = 262;
const QByteArray REPLY = SOH + "1A" + frames::id_field(AWAITED_ID) + " 3F800000\r";
const QByteArray ACK = SOH + "1W" + frames::id_field(AWAITED_ID) + " \r";

void await(Receiver &r, char letter)
{
    r.reset();
    r.expected_letter = letter;
    if (letter != 'X')
        r.awaited_id = AWAITED_ID;
}

void check_state(const Receiver &r, const char *when)
{
    if (r.byte_count > RECEIVE_BUFFER_SIZE)
        fuzz::fail("%s: byte count %d", when, int(r.byte_count));
    if (r.scan_position > r.byte_count)
        fuzz::fail("%s: scan position %d past %d", when, int(r.scan_position), int(r.byte_count));
    if (r.frame_state < 1 || r.frame_state > 4)
        fuzz::fail("%s: frame state %d", when, int(r.frame_state));
    if (r.expected_letter != 'A' && r.expected_letter != 'W' && r.expected_letter != 'X')
        fuzz::fail("%s: expected letter %d", when, int(r.expected_letter));
    if (r.reply_complete && r.expected_letter != 'A')
        fuzz::fail("%s: a read reply while '%c' is awaited", when, r.expected_letter);
    if (r.write_acknowledged && r.expected_letter != 'W')
        fuzz::fail("%s: an acknowledgement while '%c' is awaited", when, r.expected_letter);
    if (r.reply_complete && r.value_text().size() > RECEIVE_BUFFER_SIZE - 7)
        fuzz::fail("%s: value text longer than the buffer", when);
}

// What the worker acts on. Bytes left in the buffer behind a reset may
// differ with the cut; they answer nothing.
struct Outcome {
    bool reply;
    bool ack;
    QByteArray value;
    char letter;
    bool operator==(const Outcome &o) const
    {
        return reply == o.reply && ack == o.ack && value == o.value && letter == o.letter;
    }
};

Outcome outcome(const Receiver &r)
{
    return {r.reply_complete, r.write_acknowledged,
            r.reply_complete ? r.value_text() : QByteArray(), r.expected_letter};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const char letters[] = {'A', 'W', 'X', 'X'};
    const char letter = letters[data[0] & 3];
    const char next = data[0] & 4 ? 'W' : 'A';
    const bool extra_soh = data[0] & 8;
    const size_t cuts = data[1] & 15;
    if (size < 2 + cuts)
        return 0;
    QVector<int> lengths;
    for (size_t i = 0; i < cuts; ++i)
        lengths << (data[2 + i] ? int(data[2 + i]) : 256);
    const char *stream = reinterpret_cast<const char *>(data) + 2 + cuts;
    const int stream_size = int(size - 2 - cuts);

    Receiver whole;
    await(whole, letter);
    whole.take(stream, stream_size);
    check_state(whole, "one arrival");

    Receiver pieces;
    await(pieces, letter);
    int from = 0;
    for (int i = 0; from < stream_size; ++i) {
        const int n =
            i < lengths.size() ? qMin(lengths[i], stream_size - from) : stream_size - from;
        pieces.take(stream + from, n);
        check_state(pieces, "a piece");
        from += n;
    }
    if (!(outcome(whole) == outcome(pieces)))
        fuzz::fail("the cut changes the outcome (one arrival: reply %d ack %d value '%s'; "
                   "pieces: reply %d ack %d value '%s')",
                   whole.reply_complete, whole.write_acknowledged,
                   outcome(whole).value.toHex().constData(), pieces.reply_complete,
                   pieces.write_acknowledged, outcome(pieces).value.toHex().constData());
    if (letter == 'X' && (whole.reply_complete || whole.write_acknowledged))
        fuzz::fail("a reply taken while nothing is awaited");

    // The next request starts from whatever state the stream left.
    await(pieces, next);
    const QByteArray reply = (extra_soh ? SOH : QByteArray()) + (next == 'A' ? REPLY : ACK);
    for (const char byte : reply) {
        pieces.take(&byte, 1);
        check_state(pieces, "the next reply");
    }
    if (next == 'A' && !(pieces.reply_complete && pieces.value_text() == "3F800000"))
        fuzz::fail("the next read reply is not recognised");
    if (next == 'W' && !pieces.write_acknowledged)
        fuzz::fail("the next acknowledgement is not recognised");
    return 0;
}
