// Value texts: reply decoding, write encoding, display formatting.
#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "test_store.h"

#include <QtTest>
#include <cstring>

namespace {

// The 52-character wire text that set_range_record(123, 1, 65, 0, 100, 0, 4, 20) has to produce,
// as range_wire_text checks. Other tests use it both as a known-good range reply and as the
// expected result of decoding one.
const char RECORD_123[] = "01413E23D70A4080000041A000000000000042C8000000000000";

} // namespace

// Data-driven QtTest: each x_data slot builds a table and x runs once per row. Several tests use
// the shared test_store(), which get_item_text, decode_item_value and find_item also read, so each
// test writes the items it checks before reading them.
class TestModelCodec : public QObject {
    Q_OBJECT
private slots:
    void format_values_data();
    void format_values();
    void format_text_stays_inside_storage();
    void encode_data();
    void encode();
    void decode_replies_data();
    void decode_replies();
    void bad_replies_leave_value_data();
    void bad_replies_leave_value();
    void text_reply_is_cut_to_size_data();
    void text_reply_is_cut_to_size();
    void range_wire_text();
    void range_decode_recomputes_slope_data();
    void range_decode_recomputes_slope();
    void wire_text_only_for_range_records();
    void unknown_ids_are_harmless_data();
    void unknown_ids_are_harmless();
    void store_wire_values();
    void stores_are_independent();
};

void TestModelCodec::format_values_data()
{
    // The type column holds the raw type number. The rows use 0 for byte, 1 for long, 2 for text,
    // 3 for float and 7 for block.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Both lambdas copy the value's bytes in host order, so the rows feed the formatter the same
    // native layout it reads from item storage.
    auto f = [](float v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    QTest::newRow("byte 0") << 0 << QByteArray(1, '\0') << "0";
    QTest::newRow("byte 255") << 0 << QByteArray(1, '\xFF') << "255";
    QTest::newRow("long all ones") << 1 << u(0xFFFFFFFFu) << "4294967295";
    QTest::newRow("long 2^31") << 1 << u(0x80000000u) << "2147483648";
    // Floats show up to ten significant digits. So 0.1f shows its stored value, 0.1000000015,
    // while 4 and -2.5 keep no trailing zeros.
    QTest::newRow("float 0.1") << 3 << f(0.1f) << "0.1000000015";
    QTest::newRow("float 4") << 3 << f(4.0f) << "4";
    QTest::newRow("float -2.5") << 3 << f(-2.5f) << "-2.5";
    QTest::newRow("float 1e20") << 3 << f(1e20f) << "1.00000002e+20";
    // Text and block values end at the first NUL, so "AB c\0zz" shows as "AB c". The bytes are
    // read as Latin-1, as the last row checks.
    QTest::newRow("text") << 2 << QByteArray("AB c\0zz", 7) << "AB c";
    QTest::newRow("block") << 7 << QByteArray("raw\0", 4) << "raw";
    QTest::newRow("latin-1 text") << 2 << QByteArray("\xE9t\xE9\0", 4)
                                  << QString::fromLatin1("\xE9t\xE9");
}

void TestModelCodec::format_values()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    // bytes.size() goes in as the storage size, which is the limit the formatter must read within.
    QTEST(format_item_value(bytes.constData(), uint8_t(type), bytes.size()), "text");
}

void TestModelCodec::format_text_stays_inside_storage()
{
    // Exactly four characters and no terminator: the read stops at the size.
    const QScopedArrayPointer<char> buf(new char[4]);
    // The buffer has no terminator. The size-2 call shows that the size cuts the text short, and
    // null storage gives an empty string instead of a read.
    std::memcpy(buf.data(), "WXYZ", 4);
    QCOMPARE(format_item_value(buf.data(), ITEM_TEXT, 4), QString("WXYZ"));
    QCOMPARE(format_item_value(buf.data(), ITEM_TEXT, 2), QString("WX"));
    QCOMPARE(format_item_value(nullptr, ITEM_FLOAT, 4), QString());
}

void TestModelCodec::encode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("wire");

    // A byte encodes as two upper-case hex digits. Text is parsed as decimal only, so "0x10" is
    // refused. The value wraps into eight bits: "256" gives "00" and "-1" gives "FF".
    QTest::newRow("byte 10") << 0 << "10" << true << QByteArray("0A");
    QTest::newRow("byte -1") << 0 << "-1" << true << QByteArray("FF");
    QTest::newRow("byte 256") << 0 << "256" << true << QByteArray("00");
    QTest::newRow("byte 255") << 0 << "255" << true << QByteArray("FF");
    QTest::newRow("byte not a number") << 0 << "abc" << false << QByteArray();
    QTest::newRow("byte empty") << 0 << "" << false << QByteArray();
    QTest::newRow("byte hex text") << 0 << "0x10" << false << QByteArray();
    // Longs take signed 32-bit decimal. "4294967295" is refused, and "-1" comes out as eight Fs.
    QTest::newRow("long -1") << 1 << "-1" << true << QByteArray("FFFFFFFF");
    QTest::newRow("long 4294967295") << 1 << "4294967295" << false << QByteArray();
    QTest::newRow("long max") << 1 << "2147483647" << true << QByteArray("7FFFFFFF");
    QTest::newRow("long min") << 1 << "-2147483648" << true << QByteArray("80000000");
    QTest::newRow("long 300") << 1 << "300" << true << QByteArray("0000012C");
    QTest::newRow("long fraction") << 1 << "1.5" << false << QByteArray();
    // Floats go out as their IEEE bits in eight hex digits; for example, 4 gives 40800000.
    QTest::newRow("float 4") << 3 << "4" << true << QByteArray("40800000");
    QTest::newRow("float 0.16") << 3 << "0.16" << true << QByteArray("3E23D70A");
    QTest::newRow("float -2") << 3 << "-2" << true << QByteArray("C0000000");
    QTest::newRow("float 1e-3") << 3 << "1e-3" << true << QByteArray("3A83126F");
    QTest::newRow("float not a number") << 3 << "four" << false << QByteArray();
    QTest::newRow("float empty") << 3 << "" << false << QByteArray();
    // Text goes out as Latin-1 bytes. A CR, a NUL or a character outside Latin-1 makes the encode
    // fail.
    QTest::newRow("text") << 2 << "Tag 7-A" << true << QByteArray("Tag 7-A");
    QTest::newRow("text empty") << 2 << "" << true << QByteArray();
    QTest::newRow("text latin-1") << 2 << QString::fromLatin1("\xB5m") << true
                                  << QByteArray("\xB5m");
    QTest::newRow("text with CR") << 2 << "ab\rcd" << false << QByteArray();
    QTest::newRow("text with NUL")
        << 2 << QString::fromLatin1("ab\0cd", 5) << false << QByteArray();
    QTest::newRow("text beyond latin-1")
        << 2 << QString::fromUtf8("5 \xE2\x82\xAC") << false << QByteArray();
    // A range value passes through unchanged. Block types 4, 6 and 7 succeed with an empty wire
    // value whatever the text, and type 8 fails.
    QTest::newRow("range wire text") << 5 << RECORD_123 << true << QByteArray(RECORD_123);
    QTest::newRow("block 4") << 4 << "ignored" << true << QByteArray();
    QTest::newRow("block 6") << 6 << "" << true << QByteArray();
    QTest::newRow("block 7") << 7 << "x" << true << QByteArray();
    QTest::newRow("unknown type") << 8 << "1" << false << QByteArray();
}

void TestModelCodec::encode()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    // out starts as "stale", so every row expecting an empty wire value proves that encode
    // replaces out, on failure as well.
    QByteArray out("stale");
    QTEST(encode_item_value(uint8_t(type), text, &out), "ok");
    QTEST(out, "wire");
}

void TestModelCodec::decode_replies_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    // The ids were picked to match each type. "7Fxyz" decodes to 127, so only the first two
    // characters of a byte reply count, and lower-case hex is accepted.
    QTest::newRow("byte") << 1 << QByteArray("0A") << "10";
    QTest::newRow("byte lower case") << 1 << QByteArray("ff") << "255";
    QTest::newRow("byte extra chars") << 1 << QByteArray("7Fxyz") << "127";
    QTest::newRow("long") << 64 << QByteArray("0000012C") << "300";
    QTest::newRow("long all ones") << 64 << QByteArray("FFFFFFFF") << "4294967295";
    // Id 195 takes an eight-digit reply and keeps all 32 bits.
    QTest::newRow("long size 2 holds 32 bits") << 195 << QByteArray("00012345") << "74565";
    QTest::newRow("float") << 9 << QByteArray("40800000") << "4";
    QTest::newRow("float lower case") << 9 << QByteArray("3e23d70a") << "0.1599999964";
    QTest::newRow("float 111 holds 4 bytes") << 111 << QByteArray("3DCCCCCD") << "0.1000000015";
    QTest::newRow("text") << 5 << QByteArray("SE-0042") << "SE-0042";
    QTest::newRow("text empty") << 5 << QByteArray() << "";
    QTest::newRow("block 4") << 13 << QByteArray("E1") << "E1";
    QTest::newRow("block 6") << 141 << QByteArray("lvl") << "lvl";
}

void TestModelCodec::decode_replies()
{
    QFETCH(int, id);
    QFETCH(QByteArray, reply);
    // Both setters run so that the item holds an old value whatever its type. Each row must
    // therefore overwrite it, and the empty text reply must clear it.
    test_store().set_text(id, "junk");
    test_store().set_uint(id, 0x5A5A5A5A);
    decode_item_value(id, reply);
    QTEST(get_item_text(id), "text");
}

void TestModelCodec::bad_replies_leave_value_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("good");
    QTest::addColumn<QByteArray>("bad");

    // Each row pairs a reply that decodes with one that must not: too short, non-hex, a sign, or a
    // range record with a bad character.
    QTest::newRow("byte empty") << 1 << QByteArray("2A") << QByteArray();
    QTest::newRow("byte short") << 1 << QByteArray("2A") << QByteArray("7");
    QTest::newRow("byte non-hex high") << 1 << QByteArray("2A") << QByteArray("G1");
    QTest::newRow("byte non-hex low") << 1 << QByteArray("2A") << QByteArray("1 ");
    QTest::newRow("long short") << 64 << QByteArray("12345678") << QByteArray("9ABCDEF");
    QTest::newRow("long non-hex last") << 64 << QByteArray("12345678") << QByteArray("9ABCDEFx");
    QTest::newRow("float sign") << 9 << QByteArray("40800000") << QByteArray("-3F80000");
    QTest::newRow("float short") << 9 << QByteArray("40800000") << QByteArray("3F80");
    // This range reply is 50 characters, two short of a full record.
    QTest::newRow("range short") << 123 << QByteArray(RECORD_123)
                                 << QByteArray(
                                        "00463F80000040000000404000004080000040A00000000000");
    QTest::newRow("range non-hex in last group")
        << 123 << QByteArray(RECORD_123)
        << QByteArray("00463F800000400000004040000040800000410000004000000Z");
    QTest::newRow("range non-hex in EN")
        << 123 << QByteArray(RECORD_123)
        << QByteArray("0?463F8000004000000040400000408000004100000040000000");
}

void TestModelCodec::bad_replies_leave_value()
{
    QFETCH(int, id);
    QFETCH(QByteArray, good);
    QFETCH(QByteArray, bad);
    // The good reply first has to round-trip through wire_value. After that, neither the store's
    // decode nor the free decode_item_value may change the value.
    QVERIFY(test_store().decode(id, good));
    const QByteArray before = test_store().wire_value(id);
    QCOMPARE(before, good);
    QVERIFY(!test_store().decode(id, bad));
    // decode_item_value returns nothing, so its effect shows only through wire_value.
    decode_item_value(id, bad);
    QCOMPARE(test_store().wire_value(id), before);
}

void TestModelCodec::text_reply_is_cut_to_size_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("neighbour"); // the item stored right after it
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("kept");

    const QByteArray sixteen("ABCDEFGHIJKLMNOP");
    // The kept text is one character shorter than the item's size: size 8 keeps 7, size 11 keeps
    // 10, and a size-72 block keeps 71 of a 4096-byte reply.
    QTest::newRow("0 size 8") << 0 << 1 << sixteen << "ABCDEFG";
    QTest::newRow("0 exactly 7") << 0 << 1 << QByteArray("ABCDEFG") << "ABCDEFG";
    QTest::newRow("225 size 11") << 225 << 226 << sixteen << "ABCDEFGHIJ";
    QTest::newRow("13 block size 8") << 13 << 14 << sixteen << "ABCDEFG";
    QTest::newRow("137 block size 72") << 137 << 140 << QByteArray(4096, 'A') << QString(71, 'A');
}

void TestModelCodec::text_reply_is_cut_to_size()
{
    QFETCH(int, id);
    QFETCH(int, neighbour);
    QFETCH(QByteArray, reply);
    QFETCH(QString, kept);
    // The next item is seeded with a known value, so any write past the decoded item's storage
    // would change it.
    QVERIFY(test_store().decode(neighbour, "7E7E7E7E"));
    const QByteArray neighbour_value = test_store().wire_value(neighbour);
    decode_item_value(id, reply);
    QCOMPARE(get_item_text(id), kept);
    QCOMPARE(test_store().wire_value(neighbour), neighbour_value);

    // A shorter reply afterwards leaves no tail of the longer one.
    decode_item_value(id, "xy");
    // Reading "xy" back proves the decode ends the text after the new reply instead of overlaying
    // the old bytes.
    QCOMPARE(get_item_text(id), QString("xy"));
}

void TestModelCodec::range_wire_text()
{
    uint8_t EN = 1, ID = 65;
    float Vm = 0, VM = 100, Oa = 0, Om = 4, OM = 20;
    // 0 is the success result. The record built from these fields must print exactly as
    // RECORD_123.
    QCOMPARE(set_range_record(123, EN, ID, Vm, VM, Oa, Om, OM), 0);
    QCOMPARE(get_item_wire_text(123), QString(RECORD_123));

    // The wire text goes out unchanged as the value of a range write.
    QByteArray out;
    QVERIFY(encode_item_value(ITEM_RANGE, get_item_wire_text(123), &out));
    QCOMPARE(out, QByteArray(RECORD_123));
}

void TestModelCodec::range_decode_recomputes_slope_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("wire");

    // Each reply differs from RECORD_123 only in the eight digits after the first four: zero, a
    // different value, or lower case. Decoding rebuilds that group, which matches the encode row
    // for float 0.16, so the wire text comes back as RECORD_123.
    QTest::newRow("zero slope group")
        << 124 << QByteArray("0141000000004080000041A000000000000042C8000000000000") << RECORD_123;
    QTest::newRow("wrong slope group")
        << 230 << QByteArray("01413F8000004080000041A000000000000042C8000000000000") << RECORD_123;
    QTest::newRow("lower case") << 125
                                << QByteArray(
                                       "01413e23d70a4080000041a000000000000042c8000000000000")
                                << RECORD_123;
    // Characters past the 52nd are ignored.
    QTest::newRow("longer reply") << 123 << QByteArray(RECORD_123) + "FFFF" << RECORD_123;
    QTest::newRow("falling output")
        << 123 << QByteArray("00460000000041A00000408000000000000042C8000000000000")
        << "0046BE23D70A41A00000408000000000000042C8000000000000";
}

void TestModelCodec::range_decode_recomputes_slope()
{
    QFETCH(int, id);
    QFETCH(QByteArray, reply);
    // The record is first filled with unrelated values, so decoding must replace every field. Ids
    // 124, 125 and 230 are range records too.
    uint8_t EN = 0, ID = 0;
    float Vm = 9, VM = 10, Oa = 11, Om = 12, OM = 13;
    set_range_record(id, EN, ID, Vm, VM, Oa, Om, OM);
    decode_item_value(id, reply);
    QTEST(get_item_wire_text(id), "wire");
}

void TestModelCodec::wire_text_only_for_range_records()
{
    // Ids that are not range records give an empty wire text, and so do ids outside the table (-1,
    // 999, 336) and the empty slot 16. Range ids always give 52 characters.
    for (int id : {0, 1, 9, 64, 122, 126, 137, 260, 262, 300, 16, 999, -1, 336})
        QVERIFY2(get_item_wire_text(id).isEmpty(), qPrintable(QString::number(id)));
    for (int id : {123, 124, 125, 230})
        QCOMPARE(get_item_wire_text(id).size(), 52);
}

void TestModelCodec::unknown_ids_are_harmless_data()
{
    QTest::addColumn<int>("id");
    // The rows cover a negative id, empty slots 16 and 334, ids past the table (336 and 999), and
    // INT_MIN.
    QTest::newRow("-1") << -1;
    QTest::newRow("16 empty slot") << 16;
    QTest::newRow("334 empty slot") << 334;
    QTest::newRow("336") << 336;
    QTest::newRow("999") << 999;
    QTest::newRow("INT_MIN") << int(0x80000000);
}

void TestModelCodec::unknown_ids_are_harmless()
{
    QFETCH(int, id);
    // The slot neighbours keep their values; the ids give nothing back.
    QVERIFY(test_store().set_uint(15, 0x33));
    QVERIFY(test_store().set_uint(17, 0x44));
    // A 1 MiB reply tests that oversized input is also dropped for unknown ids.
    const QByteArray huge(1 << 20, '7');
    for (const QByteArray &reply : {QByteArray(), QByteArray("00"), QByteArray("FFFFFFFF"), huge}) {
        decode_item_value(id, reply);
        QVERIFY(!test_store().decode(id, reply));
    }
    QCOMPARE(get_item_text(id), QString());
    QCOMPARE(test_store().wire_value(id), QByteArray());
    QVERIFY(!test_store().set_float(id, 1.0f));
    QVERIFY(!test_store().set_text(id, "x"));
    QCOMPARE(test_store().get_uint(id), 0u);
    // 0x33 formats as "51" and 0x44 as "68", so these checks show the neighbours are unchanged.
    QCOMPARE(get_item_text(15), QString("51"));
    QCOMPARE(get_item_text(17), QString("68"));
    // Slot 16's storage still starts with a zero byte, so none of the replies landed there.
    QCOMPARE(*static_cast<const char *>(item_storage(16)), '\0');

    QByteArray out;
    // Encoding text puts no limit on length: all 1 MiB goes out.
    QVERIFY(encode_item_value(ITEM_TEXT, QString(huge), &out));
    QCOMPARE(out.size(), huge.size());
}

void TestModelCodec::store_wire_values()
{
    // This is a separate ItemStore, not test_store(). Block 137 keeps its text but has no wire
    // value, and range 123 starts as 52 zero digits.
    ItemStore store;
    QVERIFY(store.set_uint(1, 0x1F));
    QVERIFY(store.set_uint(64, 0x12345678));
    QVERIFY(store.set_float(9, 4.0f));
    QVERIFY(store.set_text(5, "ABC"));
    QVERIFY(store.set_text(137, "alarm"));
    QCOMPARE(store.wire_value(1), QByteArray("1F"));
    QCOMPARE(store.wire_value(64), QByteArray("12345678"));
    QCOMPARE(store.wire_value(9), QByteArray("40800000"));
    QCOMPARE(store.wire_value(5), QByteArray("ABC"));
    QCOMPARE(store.wire_value(137), QByteArray());
    QCOMPARE(store.text(137), QString("alarm"));
    QCOMPARE(store.wire_value(123), QByteArray(52, '0'));

    // Typed setters refuse the wrong type rather than reinterpret bytes.
    QVERIFY(!store.set_float(1, 1.0f));
    QVERIFY(!store.set_uint(9, 1));
    QVERIFY(!store.set_text(9, "x"));
    // The refused setters left the earlier values in place.
    QCOMPARE(store.get_float(9), 4.0f);
    QCOMPARE(store.get_uint(1), 0x1Fu);
    QCOMPARE(store.get_uint(64), 0x12345678u);

    // A reply's wire text decodes back to the same value.
    for (int id : {1, 9, 64, 5}) {
        const QByteArray wire = store.wire_value(id);
        // Every wire value decodes back to itself.
        QVERIFY(store.decode(id, wire));
        QCOMPARE(store.wire_value(id), wire);
    }
}

void TestModelCodec::stores_are_independent()
{
    // Writing the same id in two stores must keep both values.
    ItemStore other;
    QVERIFY(test_store().set_float(70, 0.75f));
    QVERIFY(other.set_float(70, 1.25f));
    QCOMPARE(get_item_text(70), QString("0.75"));
    QCOMPARE(other.text(70), QString("1.25"));
    uint8_t type = 0;
    // The two stores hand out different storage for id 70, and both report its type as float
    // through the out parameter.
    QVERIFY(other.storage(70, &type) != find_item(70, &type));
    QCOMPARE(int(type), int(ITEM_FLOAT));
}

// No QApplication is created, since none of these tests use widgets or an event loop.
QTEST_APPLESS_MAIN(TestModelCodec)
#include "test_model_codec.moc"
