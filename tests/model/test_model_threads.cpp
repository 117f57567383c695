// Replies decoded on a worker thread while the GUI side reads and updates
// the same items: every read sees one whole value, never a mix.
#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "test_store.h"

#include <QtTest>
#include <atomic>
#include <thread>

class TestModelThreads : public QObject {
    Q_OBJECT
private slots:
    void decode_while_reading();
};

void TestModelThreads::decode_while_reading()
{
    // Records the "processor" keeps sending for 123, and the one the user saves.
    const QByteArray sent_a = "01413E23D70A4080000041A000000000000042C8000000000000";
    const QByteArray sent_b = "0046BE23D70A41A00000408000000000000042C8000000000000";
    const QString saved = "01473F8000004000000040400000000000003F80000040A00000";
    const QStringList wires_123 = {QString(sent_a), QString(sent_b), saved};
    // Record 124 with OM (sub-item 270) flipping between 20 and 12: the
    // slope must always match the OM it is seen with.
    const QStringList wires_124 = {"01413E23D70A4080000041A000000000000042C8000000000000",
                                   "01413DA3D70A40800000414000000000000042C8000000000000"};
    uint8_t EN = 1, ID = 65;
    float Vm = 0, VM = 100, Oa = 0, Om = 4, OM = 20;
    QCOMPARE(set_range_record(124, EN, ID, Vm, VM, Oa, Om, OM), 0);

    const QByteArray floats[] = {"40800000", "41A00000", "3DCCCCCD"};
    const QStringList float_texts = {"4", "20", "0.1000000015"};
    const QByteArray texts[] = {"AAAAAAAAAAAAAAA", "BBBBB"};
    const QByteArray oms[] = {"41A00000", "41400000"};

    decode_item_value(70, floats[0]);
    decode_item_value(5, texts[0]);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            decode_item_value(70, floats[i % 3]);
            decode_item_value(123, i % 2 ? sent_a : sent_b);
            decode_item_value(5, texts[i % 2]);
            decode_item_value(270, oms[i % 2]);
            rounds.fetch_add(1);
        }
    });
    // A failed check returns early; the worker must still be joined.
    struct Joiner {
        std::atomic<bool> &stop;
        std::thread &worker;
        ~Joiner()
        {
            stop.store(true);
            worker.join();
        }
    } joiner{stop, worker};

    int reads = 0;
    while ((reads < 20000 || rounds.load() < 2000) && reads < 2000000) {
        const QString v = get_item_text(70);
        QVERIFY2(float_texts.contains(v), qPrintable(v));

        uint8_t en = 1, id = 71;
        float vm = 0, vM = 1, oa = 5, om = 2, oM = 3;
        QCOMPARE(set_range_record(123, en, id, vm, vM, oa, om, oM), 0);
        const QString wire = get_item_wire_text(123);
        QVERIFY2(wires_123.contains(wire), qPrintable(wire));
        QCOMPARE(get_range_record(123, en, id, vm, vM, oa, om, oM), 0);
        QVERIFY(id == 65 || id == 70 || id == 71);

        const QString w124 = get_item_wire_text(124);
        QVERIFY2(wires_124.contains(w124), qPrintable(w124));

        const QString t = get_item_text(5);
        QVERIFY2(t == "AAAAAAAAAAAAAAA" || t == "BBBBB", qPrintable(t));
        ++reads;
    }
    QVERIFY(rounds.load() > 0);
}

QTEST_APPLESS_MAIN(TestModelThreads)
#include "test_model_threads.moc"
