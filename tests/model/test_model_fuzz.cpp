// Reply value texts of any shape, decoded for every id: nothing is written
// outside the item's own storage, a refused text changes nothing, and an
// accepted one reads back as it came.
#include "item_codec.h"
#include "item_layout.h"
#include "item_store.h"
#include "item_table.h"
#include "test_store.h"

#include <QtTest>
#include <cstring>
#include <random>

using namespace item_layout;

namespace {

// Value texts as a broken or noisy line brings them: mostly hexadecimal
// digits of either case, with frame bytes, NUL, high bytes and every length
// from empty to far beyond any item.
QByteArray random_text(std::mt19937 &rng)
{
    static const char pool[] = "0123456789ABCDEFabcdef\x01\r 1AWgGzZ-.+";
    const int shape = int(rng() % 8);
    int length;
    if (shape == 0)
        length = int(rng() % 3);
    else if (shape < 6)
        length = int(rng() % 60);
    else
        length = 60 + int(rng() % 250);
    QByteArray text;
    // Half of the texts open with a run of digits, so that every type
    // also sees texts it accepts, followed by whatever comes.
    if (rng() % 2) {
        static const char digits[] = "0123456789ABCDEFabcdef";
        const int run = int(rng() % 60);
        for (int i = 0; i < run; ++i)
            text.append(digits[rng() % (sizeof digits - 1)]);
    }
    for (int i = text.size(); i < length; ++i) {
        const uint32_t pick = rng() % 16;
        if (pick < 12)
            text.append(pool[rng() % (sizeof pool - 1)]);
        else if (pick < 13)
            text.append('\0');
        else
            text.append(char(rng() & 0xFF));
    }
    return text;
}

bool text_like(uint8_t type)
{
    return type == ITEM_TEXT || type == ITEM_BLOCK4 || type == ITEM_BLOCK6 || type == ITEM_BLOCK7;
}

int hex_digits(uint8_t type)
{
    switch (type) {
    case ITEM_BYTE:
        return 2;
    case ITEM_LONG:
    case ITEM_FLOAT:
        return 8;
    default:
        return 0;
    }
}

} // namespace

class TestModelFuzz : public QObject {
    Q_OBJECT
private slots:
    void random_replies_stay_in_their_item_data();
    void random_replies_stay_in_their_item();
    void random_replies_through_the_test_store();
};

void TestModelFuzz::random_replies_stay_in_their_item_data()
{
    QTest::addColumn<uint32_t>("seed");
    for (uint32_t seed : {1u, 77u, 20240u})
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void TestModelFuzz::random_replies_stay_in_their_item()
{
    QFETCH(uint32_t, seed);
    std::mt19937 rng(seed);
    ItemStore store;

    // The whole byte area of the store, found through an item at a known
    // offset, so that a write past any item's region shows.
    char *base = nullptr;
    for (int id = 0; id < ITEM_COUNT && !base; ++id) {
        uint8_t type = 0;
        if (store.storage(id, &type) && !is_menu_node(id))
            base = static_cast<char *>(store.storage(id, &type)) - slot(id).offset;
    }
    QVERIFY(base);
    const int total = total_bytes();
    int accepted_count = 0;
    int refused_count = 0;

    for (int round = 0; round < 12; ++round) {
        for (int id = -5; id <= 340; ++id) {
            const QByteArray text = random_text(rng);
            const QByteArray before(base, total);
            const bool known = id >= 0 && id < ITEM_COUNT && row(id).id == id;
            const bool accepted = store.decode(id, text);
            ++(accepted ? accepted_count : refused_count);
            const QByteArray after(base, total);

            if (!known || is_menu_node(id) || !accepted) {
                // Unknown ids, menu nodes and refused texts touch nothing.
                QVERIFY2(before == after, qPrintable(QString("id %1 changed storage").arg(id)));
                continue;
            }
            const Slot &s = slot(id);
            const uint8_t type = row(id).type;
            for (int i = 0; i < total; ++i) {
                if (before[i] == after[i])
                    continue;
                bool inside = i >= s.offset && i < s.offset + s.capacity;
                // A range value of a record moves the record's slope too.
                if (s.record >= 0) {
                    const int slope = slot(s.record).offset + RANGE_SLOPE;
                    inside = inside || (i >= slope && i < slope + 4);
                }
                QVERIFY2(
                    inside,
                    qPrintable(QString("id %1 wrote byte %2 outside its region").arg(id).arg(i)));
            }
            if (text_like(type)) {
                // The text ends inside its item, before the guard byte.
                const int n = int(qstrnlen(base + s.offset, uint(s.capacity)));
                QVERIFY(n < row(id).size);
                QCOMPARE(QByteArray(base + s.offset, n), text.left(n));
            } else if (const int digits = hex_digits(type)) {
                QCOMPARE(store.wire_value(id), text.left(digits).toUpper());
            }
        }
    }
    QVERIFY(accepted_count > 1000);
    QVERIFY(refused_count > 1000);
}

void TestModelFuzz::random_replies_through_the_test_store()
{
    // The worker's entry point: it may see any bytes the line brings, for
    // any id, while the display thread formats the same items.
    std::mt19937 rng(4242);
    for (int round = 0; round < 4; ++round) {
        for (int id = -5; id <= 340; ++id) {
            decode_item_value(id, random_text(rng));
            const QString shown = get_item_text(id);
            const QString wire = get_item_wire_text(id);
            QVERIFY(wire.isEmpty() || wire.size() == 52);
            if (id < 0 || id >= ITEM_COUNT || row(id).id != id)
                QVERIFY(shown.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestModelFuzz)
#include "test_model_fuzz.moc"
