// The item dictionary, the layout of the value store and the range records.
#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "test_store.h"

#include <QtTest>
#include <climits>
#include <cstring>
#include <set>

namespace {

// Bytes a value of this entry occupies in the store.
int value_bytes(const ItemDef &d)
{
    // Gives the bytes a value really takes in the store, which is not always the table's size:
    // byte, long and float use fixed widths of 1 and 4, and a range uses RANGE_RECORD_SIZE. For
    // example, id 111 is a float listed with size 1 but is counted as 4 bytes here, while other
    // types fall back to d.size.
    switch (d.type) {
    case ITEM_BYTE:
        return 1;
    case ITEM_LONG:
    case ITEM_FLOAT:
        return 4;
    case ITEM_RANGE:
        return RANGE_RECORD_SIZE;
    default:
        return d.size;
    }
}

// Ids 260 to 297 are the sub-items that sit inside a range record or the alarm block, so the
// overlap check skips them and checks their containment separately.
bool is_sub_item(int id)
{
    return id >= 260 && id <= 297;
}

// Maps a null options pointer to the marker "<null>" so that a null pointer and an empty options
// string compare as different rows.
QByteArray bytes_of(const char *s)
{
    return s ? QByteArray(s) : QByteArray("<null>");
}

} // namespace

class TestModelTable : public QObject {
    Q_OBJECT
private slots:
    void counts();
    void empty_slots();
    void entries_data();
    void entries();
    void menu_nodes();
    void find_item_edges_data();
    void find_item_edges();
    void regions_do_not_overlap();
    void range_sub_items_data();
    void range_sub_items();
    void range_sub_item_write_keeps_slope();
    void alarm_sub_items_stay_in_block();
    void range_record_round_trip();
    void range_record_refuses_other_ids_data();
    void range_record_refuses_other_ids();
};

void TestModelTable::counts()
{
    // The array length is pinned, so adding or dropping an entry fails here before any per-id
    // check runs.
    QCOMPARE(int(sizeof(item_table) / sizeof(item_table[0])), 336);
    int empty = 0, nodes = 0;
    int per_type[8] = {};
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const ItemDef &d = item_table[i];
        // A slot either carries its own index as id or EMPTY_SLOT_ID, which is what lets the other
        // tests read item_table[id] directly by index.
        QVERIFY2(d.id == i || d.id == EMPTY_SLOT_ID, qPrintable(QString::number(i)));
        QVERIFY(d.mnemonic != nullptr);
        // Storage is expected even for empty slots; empty_slots shows they all share one address.
        QVERIFY(item_storage(d.id) != nullptr);
        if (d.id == EMPTY_SLOT_ID) {
            ++empty;
            continue;
        }
        // Kind 0 marks a menu node. Nodes are counted apart and left out of the per-type tally.
        if (d.kind == 0) {
            ++nodes;
            continue;
        }
        ++per_type[d.type];
    }
    // The three groups cover the whole table: 79 empty + 27 nodes + 230 typed
    // (69+17+12+125+1+4+1+1) = 336.
    QCOMPARE(empty, 79);
    QCOMPARE(nodes, 27);
    QCOMPARE(per_type[ITEM_BYTE], 69);
    QCOMPARE(per_type[ITEM_LONG], 17);
    QCOMPARE(per_type[ITEM_TEXT], 12);
    QCOMPARE(per_type[ITEM_FLOAT], 125);
    QCOMPARE(per_type[ITEM_BLOCK4], 1);
    QCOMPARE(per_type[ITEM_RANGE], 4);
    QCOMPARE(per_type[ITEM_BLOCK6], 1);
    QCOMPARE(per_type[ITEM_BLOCK7], 1);
}

void TestModelTable::empty_slots()
{
    const std::set<int> expected = {
        16,  18,  19,  21,  22,  23,  25,  26,  27,  28,  29,  30,  31,  32,  33,  35,
        36,  38,  40,  48,  49,  50,  53,  54,  55,  56,  57,  58,  87,  88,  101, 104,
        105, 106, 107, 138, 139, 146, 156, 157, 158, 159, 161, 163, 164, 165, 171, 173,
        198, 199, 200, 203, 204, 212, 213, 214, 215, 218, 219, 220, 221, 222, 238, 239,
        240, 241, 254, 255, 298, 299, 304, 305, 306, 307, 308, 309, 310, 320, 334};
    // The set drops duplicates, so this size check also catches an id typed twice in the list
    // above.
    QCOMPARE(int(expected.size()), 79);
    const void *shared = nullptr;
    for (int i = 0; i < ITEM_COUNT; ++i) {
        const ItemDef &d = item_table[i];
        // Checked both ways: every listed index is empty, and every empty slot is listed.
        QCOMPARE(d.id == EMPTY_SLOT_ID, expected.count(i) == 1);
        if (d.id != EMPTY_SLOT_ID)
            continue;
        // All empty slots carry the same filler values: empty mnemonic, type 0, size 1, kind 1 and
        // no options.
        QCOMPARE(QByteArray(d.mnemonic), QByteArray());
        QCOMPARE(int(d.type), 0);
        QCOMPARE(int(d.size), 1);
        QCOMPARE(int(d.kind), 1);
        QVERIFY(d.options == nullptr);
        // The first empty slot's storage becomes the reference, and every later empty slot must
        // return that same pointer.
        if (!shared)
            shared = item_storage(d.id);
        QCOMPARE(item_storage(d.id), shared);
    }
}

void TestModelTable::entries_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("mnemonic");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("options");

    // Same marker bytes_of produces for a null options pointer.
    const QByteArray none("<null>");
    // Rows pick the entries with unusual shapes: an unnamed text, non-ASCII mnemonics, a float of
    // size 1, longs of size 2, ranges of kind 5 and kind 1, and option lists. Type and kind are
    // given as raw numbers.
    QTest::newRow("0 text") << 0 << QByteArray("Sd") << 8 << 2 << 1 << none;
    QTest::newRow("3 unnamed text") << 3 << QByteArray() << 17 << 2 << 1 << none;
    QTest::newRow("8 item choice") << 8 << QByteArray("2i") << 1 << 0 << 5
                                   << QByteArray("60|65|70|71|175|172|242|243|244|245");
    QTest::newRow("13 block") << 13 << QByteArray("er") << 8 << 4 << 1 << none;
    QTest::newRow("64 long") << 64 << QByteArray("fd") << 4 << 1 << 1 << none;
    QTest::newRow("72 non-ascii") << 72 << QByteArray("\x04\xE0") << 4 << 3 << 1 << none;
    QTest::newRow("78 options") << 78 << QByteArray("D.") << 1 << 0 << 2
                                << QByteArray("basic|standard|API|baume|gas vol|liquid "
                                              "norm|ref Dens|net oil");
    QTest::newRow("80 blank") << 80 << QByteArray(" ") << 1 << 0 << 1 << none;
    QTest::newRow("111 float size 1") << 111 << QByteArray("b%") << 1 << 3 << 1 << none;
    QTest::newRow("119") << 119 << QByteArray("\x03\x66") << 4 << 3 << 1 << none;
    QTest::newRow("123 range") << 123 << QByteArray("1\xDB") << 26 << 5 << 5 << none;
    QTest::newRow("125 range") << 125 << QByteArray("f\xDB") << 26 << 5 << 5 << none;
    QTest::newRow("132 unit follows")
        << 132 << QByteArray("ps") << 4 << 3 << 6 << QByteArray("131");
    QTest::newRow("137 alarm block") << 137 << QByteArray("AL") << 72 << 7 << 1 << none;
    QTest::newRow("140") << 140 << QByteArray("pw") << 1 << 0 << 2
                         << QByteArray("Not set|Operator|Technician|?|Engineer|?|?|?|Factory");
    QTest::newRow("141 block") << 141 << QByteArray("PL") << 16 << 6 << 1 << none;
    QTest::newRow("142 kind 7") << 142 << QByteArray("p1") << 16 << 2 << 7 << none;
    QTest::newRow("170 long") << 170 << QByteArray("C\xF6") << 4 << 1 << 1 << none;
    QTest::newRow("195 long size 2") << 195 << QByteArray("H1") << 2 << 1 << 1 << none;
    QTest::newRow("211 long size 2") << 211 << QByteArray() << 2 << 1 << 1 << none;
    QTest::newRow("225 text 11") << 225 << QByteArray("A#") << 11 << 2 << 1 << none;
    QTest::newRow("230 range") << 230 << QByteArray("\x03\xDB") << 26 << 5 << 1 << none;
    QTest::newRow("288 alarm id") << 288 << QByteArray("ID") << 1 << 0 << 5
                                  << QByteArray("65|70|152");
    QTest::newRow("297") << 297 << QByteArray("Tx") << 1 << 0 << 2
                         << QByteArray("limit|density|temperature|PID");
    // The root node's options are an empty string, not null, so this expects an empty array rather
    // than "<null>".
    QTest::newRow("300 root") << 300 << QByteArray("Root") << 16 << 2 << 0 << QByteArray();
    QTest::newRow("317") << 317 << QByteArray("System/Sensor") << 16 << 2 << 0
                         << QByteArray("-184");
    QTest::newRow("335") << 335 << QByteArray("SetUp/Display") << 16 << 2 << 0
                         << QByteArray("9999");
}

void TestModelTable::entries()
{
    QFETCH(int, id);
    // Indexing by id is valid only because counts proved that each non-empty slot's index equals
    // its id.
    const ItemDef &d = item_table[id];
    QCOMPARE(d.id, id);
    QTEST(QByteArray(d.mnemonic), "mnemonic");
    QTEST(int(d.size), "size");
    QTEST(int(d.type), "type");
    QTEST(int(d.kind), "kind");
    // Compared through bytes_of, so a null options pointer only matches the "<null>" rows.
    QTEST(bytes_of(d.options), "options");
}

void TestModelTable::menu_nodes()
{
    // Each node's storage holds its child list as text. Ids may repeat, as 20 does under 324,
    // because the list is stored as written.
    const QMap<int, QByteArray> samples = {
        {300, "301|302|303"},
        {316, "140|142|143|144|145"},
        {321, "72|73|74|75|76|39|77|78|41|153|154|90|91|92|93|94|95|96|97|98|99|155"},
        {324, "256|20|33|20|28|64|65|60|23|24|25|26|29|40|44"},
        {335, "9|236"},
    };
    int nodes = 0;
    // Every non-empty slot from 300 up must be a node with kind 0, type ITEM_TEXT, size 16 and a
    // child list.
    for (int id = 300; id < ITEM_COUNT; ++id) {
        const ItemDef &d = item_table[id];
        if (d.id == EMPTY_SLOT_ID)
            continue;
        ++nodes;
        QCOMPARE(int(d.kind), 0);
        QCOMPARE(int(d.type), int(ITEM_TEXT));
        QCOMPARE(int(d.size), 16);
        QVERIFY(d.options != nullptr);
        // 0xAA is a sentinel, so the type check shows whether find_item wrote the type.
        uint8_t type = 0xAA;
        QCOMPARE(find_item(id, &type), item_storage(d.id));
        QCOMPARE(int(type), int(ITEM_TEXT));
    }
    QCOMPARE(nodes, 27);

    for (auto it = samples.begin(); it != samples.end(); ++it) {
        // The storage is read as a NUL-terminated string and must equal the child list exactly.
        QCOMPARE(QByteArray(static_cast<const char *>(item_storage(it.key()))), it.value());
        // The child list is constant: a reply for a node must not replace it.
        decode_item_value(it.key(), "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
        // Both the wire decode above and a direct set_text must leave the list unchanged; set_text
        // has to report false for a node.
        QVERIFY(!test_store().set_text(it.key(), "X"));
        QCOMPARE(get_item_text(it.key()).toLatin1(), it.value());
    }
}

void TestModelTable::find_item_edges_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("type");

    QTest::newRow("0") << 0 << true << int(ITEM_TEXT);
    QTest::newRow("137 block") << 137 << true << int(ITEM_BLOCK7);
    QTest::newRow("297") << 297 << true << int(ITEM_BYTE);
    QTest::newRow("335 menu node") << 335 << true << int(ITEM_TEXT);
    // Empty slots have storage behind item_storage, yet find_item must still report them as not
    // found.
    QTest::newRow("16 empty slot") << 16 << false << 0;
    QTest::newRow("334 empty slot") << 334 << false << 0;
    QTest::newRow("336") << 336 << false << 0;
    QTest::newRow("999") << 999 << false << 0;
    QTest::newRow("-1") << -1 << false << 0;
    // The int extremes check that the id bounds test handles any int without wrapping.
    QTest::newRow("INT_MIN") << INT_MIN << false << 0;
    QTest::newRow("INT_MAX") << INT_MAX << false << 0;
}

void TestModelTable::find_item_edges()
{
    QFETCH(int, id);
    QFETCH(bool, found);
    uint8_t type = 0xAA;
    // On a hit the returned pointer must be the same one item_storage gives for the id.
    void *p = find_item(id, &type);
    QCOMPARE(p != nullptr, found);
    if (found) {
        QTEST(int(type), "type");
        QCOMPARE(p, item_storage(id));
    } else {
        // On a miss the type output keeps the sentinel, so callers can't take a stale type for a
        // real one.
        QCOMPARE(int(type), 0xAA);
    }
}

// Every item except the sub-items of records and the alarm block owns
// storage of its own, and every sub-item lies inside its parent.
void TestModelTable::regions_do_not_overlap()
{
    // Regions are half-open, from begin up to but not including end.
    struct Region {
        const char *begin;
        const char *end;
        int id;
    };
    std::vector<Region> regions;
    // Only ids below 300 are checked, because nodes are excluded; empty slots and sub-items are
    // skipped as well.
    for (int id = 0; id < 300; ++id) {
        const ItemDef &d = item_table[id];
        if (d.id == EMPTY_SLOT_ID || is_sub_item(id))
            continue;
        const char *p = static_cast<const char *>(item_storage(d.id));
        regions.push_back({p, p + value_bytes(d), id});
    }
    // After sorting by start address, any overlap must show between neighbours, so one pass
    // comparing each end with the next begin is enough.
    std::sort(regions.begin(), regions.end(),
              [](const Region &a, const Region &b) { return a.begin < b.begin; });
    for (size_t i = 1; i < regions.size(); ++i)
        QVERIFY2(regions[i - 1].end <= regions[i].begin,
                 qPrintable(QString("%1 overlaps %2").arg(regions[i - 1].id).arg(regions[i].id)));

    // Blocks of seven ids map to records 123, 124, 230 and 125 in that order, and 288 to 297 map
    // to alarm block 137. The whole span of each sub-item must lie inside its parent's
    // value_bytes.
    for (int id = 260; id <= 297; ++id) {
        const int parent = id <= 266   ? 123
                           : id <= 273 ? 124
                           : id <= 280 ? 230
                           : id <= 287 ? 125
                                       : 137;
        const char *p = static_cast<const char *>(item_storage(id));
        const char *base = static_cast<const char *>(item_storage(parent));
        QVERIFY2(p >= base &&
                     p + value_bytes(item_table[id]) <= base + value_bytes(item_table[parent]),
                 qPrintable(QString::number(id)));
    }
}

void TestModelTable::range_sub_items_data()
{
    QTest::addColumn<int>("record");
    // The subs order matches the expected texts in range_sub_items, not the argument order of
    // set_range_record.
    QTest::addColumn<QList<int>>("subs"); // EN, ID, Om, OM, Vm, VM, Oa

    QTest::newRow("123") << 123 << QList<int>{261, 260, 262, 263, 264, 265, 266};
    QTest::newRow("124") << 124 << QList<int>{268, 267, 269, 270, 271, 272, 273};
    QTest::newRow("230") << 230 << QList<int>{275, 274, 276, 277, 278, 279, 280};
    QTest::newRow("125") << 125 << QList<int>{282, 281, 283, 284, 285, 286, 287};
}

void TestModelTable::range_sub_items()
{
    QFETCH(int, record);
    QFETCH(QList<int>, subs);
    // set_range_record takes EN, ID, Vm, VM, Oa, Om, OM and returns 0 on success. The expected
    // texts below follow the subs order EN, ID, Om, OM, Vm, VM, Oa instead.
    uint8_t EN = 1, ID = 70;
    float Vm = 0.5f, VM = 1.5f, Oa = 3.5f, Om = 4, OM = 20;
    QCOMPARE(set_range_record(record, EN, ID, Vm, VM, Oa, Om, OM), 0);
    const QStringList expected = {"1", "70", "4", "20", "0.5", "1.5", "3.5"};
    for (int i = 0; i < subs.size(); ++i)
        QCOMPARE(get_item_text(subs[i]), expected[i]);

    // Writing a sub-item changes the record it belongs to.
    decode_item_value(subs[0], "00");
    // Only EN, ID and Oa are written; as the checks below assert, ID reads back 65 and Oa 1.0. The
    // other four fields must keep what set_range_record stored.
    decode_item_value(subs[1], "41");
    decode_item_value(subs[6], "3F800000");
    QCOMPARE(get_range_record(record, EN, ID, Vm, VM, Oa, Om, OM), 0);
    QCOMPARE(int(EN), 0);
    QCOMPARE(int(ID), 65);
    QCOMPARE(Oa, 1.0f);
    QCOMPARE(Om, 4.0f);
    QCOMPARE(OM, 20.0f);
    QCOMPARE(Vm, 0.5f);
    QCOMPARE(VM, 1.5f);
}

// A range value written through its sub-item keeps the slope following the
// range, as any other way of changing a record does.
void TestModelTable::range_sub_item_write_keeps_slope()
{
    uint8_t EN = 1, ID = 65;
    float Vm = 0, VM = 200, Oa = 0, Om = 4, OM = 20;
    // Om 4, OM 20 and VM 200 give a slope of (20 - 4) / (200 - 0) = 0.08. Hex characters 4 to 11
    // of the wire text hold it.
    QCOMPARE(set_range_record(123, EN, ID, Vm, VM, Oa, Om, OM), 0);
    QCOMPARE(get_item_wire_text(123).mid(4, 8), QString("3DA3D70A")); // 0.08
    decode_item_value(265, "42C80000");                               // VM = 100
    // After VM becomes 100 the slope must be recomputed as 16 / 100 = 0.16. It then matches the
    // record set directly with those values in range_record_round_trip, so the 52 characters equal
    // the 26-byte record in hex.
    QCOMPARE(get_item_wire_text(123),
             QString("01413E23D70A4080000041A000000000000042C8000000000000"));
}

void TestModelTable::alarm_sub_items_stay_in_block()
{
    // Each field keeps its own value while its neighbours are written.
    const QList<QPair<int, QByteArray>> writes = {
        {289, "01"}, {288, "46"}, {290, "3F800000"}, {292, "02"}, {291, "40000000"},
        {294, "01"}, {293, "41"}, {295, "40400000"}, {297, "03"}, {296, "40800000"},
    };
    // The writes alternate between neighbours, and not in id order, so a field written past its
    // end would clobber one already set.
    for (const auto &w : writes)
        decode_item_value(w.first, w.second);
    const QList<QPair<int, QString>> expected = {
        {289, "1"}, {288, "70"}, {290, "1"}, {292, "2"}, {291, "2"},
        {294, "1"}, {293, "65"}, {295, "3"}, {297, "3"}, {296, "4"},
    };
    for (const auto &e : expected)
        QCOMPARE(get_item_text(e.first), e.second);
}

void TestModelTable::range_record_round_trip()
{
    uint8_t EN = 1, ID = 65;
    float Vm = 0, VM = 100, Oa = 0, Om = 4, OM = 20;
    QCOMPARE(set_range_record(123, EN, ID, Vm, VM, Oa, Om, OM), 0);

    float slope;
    // The slope sits at byte 2, after the one-byte EN and ID, and is (20 - 4) / (100 - 0) = 0.16.
    // memcpy reads it without depending on alignment.
    std::memcpy(&slope, static_cast<const char *>(item_storage(123)) + 2, 4);
    QCOMPARE(slope, 0.16f);

    // The outputs start at 9, so any field that get_range_record failed to write would show.
    uint8_t en = 9, id = 9;
    float vm = 9, vM = 9, oa = 9, om = 9, oM = 9;
    QCOMPARE(get_range_record(123, en, id, vm, vM, oa, om, oM), 0);
    QCOMPARE(int(en), 1);
    QCOMPARE(int(id), 65);
    QCOMPARE(vm, 0.0f);
    QCOMPARE(vM, 100.0f);
    QCOMPARE(oa, 0.0f);
    QCOMPARE(om, 4.0f);
    QCOMPARE(oM, 20.0f);

    // An empty range gives an infinite or undefined slope; nothing breaks.
    VM = Vm;
    // VM equal to Vm makes the slope divisor zero, and the record must still encode to a full
    // 52-character wire text.
    QCOMPARE(set_range_record(124, EN, ID, Vm, VM, Oa, Om, OM), 0);
    QCOMPARE(get_item_wire_text(124).size(), 52);
}

void TestModelTable::range_record_refuses_other_ids_data()
{
    QTest::addColumn<int>("id");
    // Rows cover a byte item, a record sub-item, the alarm block, an empty slot and out-of-range
    // ids; each one must be refused with 1.
    QTest::newRow("126 byte") << 126;
    QTest::newRow("262 sub-item") << 262;
    QTest::newRow("137 block") << 137;
    QTest::newRow("16 empty") << 16;
    QTest::newRow("-1") << -1;
    QTest::newRow("336") << 336;
    QTest::newRow("999") << 999;
}

void TestModelTable::range_record_refuses_other_ids()
{
    QFETCH(int, id);
    uint8_t EN = 7, ID = 7;
    float Vm = 7, VM = 7, Oa = 7, Om = 7, OM = 7;
    // A refused read leaves every output as it was: all sevens, and the five floats sum to 5 × 7 =
    // 35.
    QCOMPARE(get_range_record(id, EN, ID, Vm, VM, Oa, Om, OM), 1);
    QCOMPARE(int(EN), 7);
    QCOMPARE(int(ID), 7);
    QCOMPARE(Vm + VM + Oa + Om + OM, 35.0f);

    // For real items, a refused write must also leave the displayed text unchanged. For other ids
    // only the return code is checked.
    if (id >= 0 && id < ITEM_COUNT && item_table[id].id == id) {
        const QString before = get_item_text(id);
        uint8_t en = 1, idv = 65;
        float a = 1, b = 2, c = 3, d = 4, e = 5;
        QCOMPARE(set_range_record(id, en, idv, a, b, c, d, e), 1);
        QCOMPARE(get_item_text(id), before);
    } else {
        QCOMPARE(set_range_record(id, EN, ID, Vm, VM, Oa, Om, OM), 1);
    }
}

QTEST_APPLESS_MAIN(TestModelTable)
#include "test_model_table.moc"
