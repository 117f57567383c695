// Request frames and the receiver's frame recognition, tested as units.

#include "frames.h"
#include "port_listener.h"
#include "serial_thread.h"

#include <QtTest>

namespace {

// Each int is narrowed to char, so values above 127 wrap to negative chars; this lets rows spell
// frames byte for byte without escape strings.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Built from a pointer and a length so the array holds exactly the one start byte.
const QByteArray SOH("\x01", 1);
// The read reply for item 179 carrying the float 1.0.
const QByteArray REPLY = SOH + "1AB30 3F800000\r";

// Splits `data` into pieces at the given positions.
QList<QByteArray> split_at(const QByteArray &data, QList<int> cuts)
{
    // Cuts must be ascending; for example split_at(REPLY, {3}) on the 16-byte REPLY yields pieces
    // of 3 and 13 bytes.
    QList<QByteArray> pieces;
    int from = 0;
    for (int cut : cuts) {
        pieces << data.mid(from, cut - from);
        from = cut;
    }
    // The remainder after the last cut is always added, so n cuts give n + 1 pieces, the last
    // possibly empty.
    pieces << data.mid(from);
    return pieces;
}

} // namespace

// Runs the frame builders and the Receiver as plain units: no port, thread or event loop is
// involved, and each row feeds bytes straight in and reads back the receiver's fields.
class TestLinkFrames : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void dropped_writes_data();
    void dropped_writes();
    void write_dump();

    void recognition_data();
    void recognition();
    void stray_byte_then_request();
    void overlong_frame_stays_in_buffer();

    void reply_box_hands_each_value_to_its_ticket();
};

// The id goes out as three hex digits with the low byte first and the high digit last: 179 is
// 0xB3, so "B30"; 300 is 0x12C, so "2C1".
void TestLinkFrames::requests_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("read 179") << true << 179 << QString()
                              << bytes({0x01, 0x31, 0x41, 0x42, 0x33, 0x30, 0x0D});
    QTest::newRow("read 300, high digit last") << true << 300 << QString() << SOH + "1A2C1\r";
    QTest::newRow("read 0") << true << 0 << QString() << SOH + "1A000\r";
    // Float 4 in IEEE single precision is 0x40800000; bytes and longs are written in two's
    // complement, so -1 becomes FF or FFFFFFFF.
    QTest::newRow("write float 4 to 262")
        << false << 262 << "4" << bytes({0x01, 0x31, 0x57, 0x30, 0x36, 0x31}) + "40800000\r";
    QTest::newRow("write byte 12 to 1") << false << 1 << "12" << SOH + "1W010" + "0C" + "\r";
    QTest::newRow("write byte -1") << false << 1 << "-1" << SOH + "1W010FF\r";
    QTest::newRow("write long -1 to 64") << false << 64 << "-1" << SOH + "1W400FFFFFFFF\r";
    QTest::newRow("write text to 5") << false << 5 << "ABC" << SOH + "1W050ABC\r";
    // Item 0 takes only the first seven characters, so "123456789" is cut to "1234567" and still
    // gives a frame.
    QTest::newRow("text longer than the item holds")
        << false << 0 << "123456789" << SOH + "1W0001234567\r";
    QTest::newRow("range record 123")
        << false << 123 << "01413E23D70A4080000041A000000000000042C8000000000000"
        << SOH + "1W7B001413E23D70A4080000041A000000000000042C8000000000000\r";
}

// Read rows compare read_request's return value; write rows also require write_request to report
// success before its output is compared.
void TestLinkFrames::requests()
{
    QFETCH(bool, read);
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);

    if (read) {
        QCOMPARE(frames::read_request(id), frame);
    } else {
        QByteArray built;
        QVERIFY(frames::write_request(id, text, &built));
        QCOMPARE(built, frame);
    }
}

void TestLinkFrames::dropped_writes_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");

    QTest::newRow("id above 335") << 400 << "1";
    QTest::newRow("negative id") << -1 << "1";
    QTest::newRow("float from letters") << 262 << "abc";
    QTest::newRow("byte from letters") << 1 << "x";
    QTest::newRow("long beyond signed range") << 64 << "4294967295";
    QTest::newRow("text with carriage return") << 5 << "A\rB";
}

// The output is preset to "stale" so the final check shows that a refused write empties it rather
// than leaving old contents in place.
void TestLinkFrames::dropped_writes()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QByteArray frame = "stale";
    QVERIFY(!frames::write_request(id, text, &frame));
    QVERIFY(frame.isEmpty());
}

// The 15 bytes are SOH, "1W061", "40800000" and CR. The dump shows them eight to a line, as hex
// and then as characters, padding the last line with zero bytes.
void TestLinkFrames::write_dump()
{
    QByteArray frame;
    QVERIFY(frames::write_request(262, "4", &frame));
    QCOMPARE(frame.size(), 15);
    const QStringList lines = frames::write_dump(262, frame);
    QCOMPARE(lines.size(), 5);
    // 106 is 262 in hex, the same digits the frame carries before the low-high swap.
    QCOMPARE(lines[0], QString("ID 262 106  value"));
    QCOMPARE(lines[1], QString("\tWrite_Command(15): X: 01 31 57 30 36 31 34 30"));
    // Position 15 lies past the frame and shows as 00.
    QCOMPARE(lines[2], QString("\tWrite_Command(15): X: 38 30 30 30 30 30 0d 00\n"));
    QCOMPARE(lines[3], QString("\tWrite_Command(15): \x01 1 W 0 6 1 4 0"));
    // Only the first 33 characters are checked: the 20-character prefix plus "8 0 0 0 0 0 \r". The
    // rest of this line shows the padding past the frame.
    QCOMPARE(lines[4].left(33), QString("\tWrite_Command(15): 8 0 0 0 0 0 \r"));

    // "12" to item 1 gives a 9-byte frame, so the second hex line starts at position 8, the CR,
    // followed by seven zeros.
    QVERIFY(frames::write_request(1, "12", &frame));
    QCOMPARE(frames::write_dump(1, frame)[2],
             QString("\tWrite_Command(9): X: 0d 00 00 00 00 00 00 00\n"));
}

// value_start counts from the buffer's start: SOH, "1AB30" and the space take positions 0 to 6, so
// the value begins at 7, or at 8 when an extra SOH comes first. stale counts frames dropped as
// answers to something not awaited.
void TestLinkFrames::recognition_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<int>("awaited");
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<int>("value_start");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("stale");

    // A doubled start byte: the receiver must restart at the second SOH and not treat it as part
    // of a frame.
    const QByteArray extra = SOH + REPLY;
    // Item 180 (0B4): the reply to a request that ran out of time.
    const QByteArray other = SOH + "1AB40 40000000\r";
    const QByteArray ack = SOH + "1WB30 \r";
    const QByteArray value("3F800000");
    QTest::newRow("reply in one piece")
        << 'A' << 179 << QList<QByteArray>{REPLY} << true << false << 7 << value << 0;
    QTest::newRow("extra start byte")
        << 'A' << 179 << QList<QByteArray>{extra} << true << false << 8 << value << 0;
    QTest::newRow("split after third byte")
        << 'A' << 179 << split_at(REPLY, {3}) << true << false << 7 << value << 0;
    QTest::newRow("split after first byte")
        << 'A' << 179 << split_at(REPLY, {1}) << true << false << 7 << value << 0;
    QTest::newRow("split between the two start bytes")
        << 'A' << 179 << split_at(extra, {1}) << true << false << 8 << value << 0;
    QList<QByteArray> singles;
    for (char c : extra)
        singles << QByteArray(1, c);
    QTest::newRow("byte by byte") << 'A' << 179 << singles << true << false << 8 << value << 0;
    QTest::newRow("wrong station") << 'A' << 179 << QList<QByteArray>{SOH + "2AB30 3F800000\r"}
                                   << false << false << 0 << QByteArray() << 0;
    // Noise costs no request: the receiver picks up the next start byte.
    QTest::newRow("noise before the reply")
        << 'A' << 179 << QList<QByteArray>{"\x55\xfe" + REPLY} << true << false << 7 << value << 0;
    QTest::newRow("noise split from the reply")
        << 'A' << 179 << QList<QByteArray>{"\x55", "\x0d\x31", REPLY.left(4), REPLY.mid(4)} << true
        << false << 7 << value << 0;
    QTest::newRow("broken frame, then the reply")
        << 'A' << 179 << QList<QByteArray>{SOH + "1AB", REPLY} << true << false << 7 << value << 0;
    QTest::newRow("two extra start bytes")
        << 'A' << 179 << QList<QByteArray>{SOH + SOH + REPLY} << true << false << 7 << value << 0;
    // Pairing by the echoed id.
    QTest::newRow("reply for another item")
        << 'A' << 179 << QList<QByteArray>{other} << false << false << 0 << QByteArray() << 1;
    QTest::newRow("late reply, then the awaited one")
        << 'A' << 179 << QList<QByteArray>{other + REPLY} << true << false << 7 << value << 1;
    // other is 16 bytes, so the cuts at 15 and 18 put other's CR, REPLY's SOH and its station
    // digit into one middle piece.
    QTest::newRow("late reply split into the awaited one")
        << 'A' << 179 << split_at(other + REPLY, {other.size() - 1, other.size() + 2}) << true
        << false << 7 << value << 1;
    QTest::newRow("acknowledgement while a read reply is awaited")
        << 'A' << 179 << QList<QByteArray>{ack} << false << false << 0 << QByteArray() << 1;
    // Letter 'X' means nothing is awaited, so even a well-formed reply counts as stale.
    QTest::newRow("reply while nothing awaited")
        << 'X' << 0 << QList<QByteArray>{REPLY} << false << false << 0 << QByteArray() << 1;
    QTest::newRow("acknowledgement")
        << 'W' << 179 << split_at(ack, {4}) << false << true << 0 << QByteArray() << 0;
    // An acknowledgement that echoes no id is still accepted for the awaited write.
    QTest::newRow("acknowledgement without id")
        << 'W' << 179 << QList<QByteArray>{SOH + "1W\r"} << false << true << 0 << QByteArray() << 0;
    QTest::newRow("acknowledgement for another item")
        << 'W' << 179 << QList<QByteArray>{SOH + "1WB40 \r"} << false << false << 0 << QByteArray()
        << 1;
    QTest::newRow("read reply while an acknowledgement is awaited")
        << 'W' << 179 << QList<QByteArray>{REPLY} << false << false << 0 << QByteArray() << 1;
    QTest::newRow("text reply") << 'A' << 5 << QList<QByteArray>{SOH + "1A050 SERIAL42\r"} << true
                                << false << 7 << QByteArray("SERIAL42") << 0;
    // The frame ends at its CR: what follows in the same arrival is no value.
    QTest::newRow("reply without a value, bytes behind its end")
        << 'A' << 179 << QList<QByteArray>{SOH + "1AB30\r" + value} << true << false << 7
        << QByteArray() << 0;
    QTest::newRow("reply with an empty value, bytes behind its end")
        << 'A' << 179 << QList<QByteArray>{SOH + "1AB30 \r" + value} << true << false << 7
        << QByteArray() << 0;
    QTest::newRow("reply without a value, bytes in a later arrival")
        << 'A' << 179 << QList<QByteArray>{SOH + "1AB30\r", value} << true << false << 7
        << QByteArray() << 0;
}

// Every arrival goes through take() in order, and the results are compared after the last one, as
// in the port reader.
void TestLinkFrames::recognition()
{
    QFETCH(char, letter);
    QFETCH(int, awaited);
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(bool, reply);
    QFETCH(bool, acknowledged);
    QFETCH(int, value_start);
    QFETCH(QByteArray, value);
    QFETCH(int, stale);

    Receiver r;
    r.expected_letter = letter;
    r.awaited_id = awaited;
    bool reported = false;
    for (const QByteArray &piece : arrivals)
        reported = r.take(piece.constData(), piece.size()) || reported;

    QCOMPARE(r.reply_complete, reply);
    QCOMPARE(reported, reply);
    QCOMPARE(r.write_acknowledged, acknowledged);
    QCOMPARE(int(r.stale), stale);
    if (reply) {
        QCOMPARE(r.value_start(), value_start);
        QCOMPARE(r.value_text(), value);
        QCOMPARE(r.awaited_id, awaited);
        if (!value.isEmpty())
            QCOMPARE(int(r.buffer[value_start + value.size()]), 0); // the CR became the end
    }
    // After a rejected frame the receiver keeps the letter and id it was armed with, so a later
    // correct reply still completes it.
    if (!reply && !acknowledged) {
        // A frame that is not accepted is dropped, and the receiver keeps
        // waiting for the reply it awaits.
        QCOMPARE(r.expected_letter, letter);
        QCOMPARE(r.awaited_id, awaited);
        QCOMPARE(int(r.byte_count), 0);
    }
}

// A byte that is not a start byte is dropped at once rather than left in the buffer to spoil the
// next reply.
void TestLinkFrames::stray_byte_then_request()
{
    Receiver r;
    QVERIFY(!r.take("\x55", 1));
    QCOMPARE(int(r.byte_count), 0);

    // The request goes out: the sender resets and arms the receiver.
    r.reset();
    r.expected_letter = 'A';
    r.awaited_id = 179;
    QVERIFY(r.take(REPLY.constData(), REPLY.size()));
    QCOMPARE(r.value_text(), QByteArray("3F800000"));
}

// junk is 203 bytes with no CR, more than the buffer holds, so the end is never found.
void TestLinkFrames::overlong_frame_stays_in_buffer()
{
    Receiver r;
    r.expected_letter = 'A';
    r.awaited_id = 179;
    const QByteArray junk = SOH + "1A" + QByteArray(200, '7');

    // Collecting alone never goes past the buffer: the fields behind it
    // keep their values.
    QCOMPARE(r.append(junk.constData(), junk.size()), RECEIVE_BUFFER_SIZE);
    QCOMPARE(int(r.byte_count), RECEIVE_BUFFER_SIZE);
    QCOMPARE(r.expected_letter, 'A');
    QCOMPARE(r.awaited_id, 179);
    QCOMPARE(r.append("7", 1), 0);

    // Recognition finds no end within the buffer and drops the frame, but
    // keeps waiting: the reply may still come.
    QVERIFY(!r.process());
    QCOMPARE(int(r.byte_count), 0);
    QCOMPARE(r.expected_letter, 'A');

    // The same bytes in one arrival, then a proper reply to the next request.
    QVERIFY(!r.take(junk.constData(), junk.size()));
    QVERIFY(!r.reply_complete);
    // Reset and re-arm, as the sender does before each new request.
    r.reset();
    r.expected_letter = 'A';
    r.awaited_id = 179;
    QVERIFY(r.take(REPLY.constData(), REPLY.size()));
    QCOMPARE(r.value_text(), QByteArray("3F800000"));
}

// Each reply's notice takes the value put under its ticket; a value whose
// notice never came is dropped rather than handed to a later reply.
void TestLinkFrames::reply_box_hands_each_value_to_its_ticket()
{
    // put() files a value under a ticket number and take() hands it out; a take discards values
    // filed under lower tickets but leaves higher ones waiting.
    ReplyBox box;
    box.put(1, "3F800000");
    box.put(2, "");
    box.put(3, "41200000");
    box.put(5, "5");
    QCOMPARE(box.take(1), QByteArray("3F800000"));
    // Taking 3 also throws away the empty value left under 2.
    QCOMPARE(box.take(3), QByteArray("41200000")); // 2's notice was lost
    // No value is filed under 4, so the result is empty, and 5 stays in the box.
    QCOMPARE(box.take(4), QByteArray());           // none for 4, and 5 waits for its own
    QCOMPARE(box.take(5), QByteArray("5"));
    // After being emptied, the box goes on accepting new tickets.
    box.put(6, "6");
    QCOMPARE(box.take(6), QByteArray("6"));
}

// The appless main creates no application object, which is enough because nothing here needs an
// event loop.
QTEST_APPLESS_MAIN(TestLinkFrames)
#include "tst_link_frames.moc"
