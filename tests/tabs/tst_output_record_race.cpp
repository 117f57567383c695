// An output's range record is one item: the Save sends every part of it in
// one write. Replies for the same record that are on their way while the
// user saves (a read-back, a compare, F5) must never take the place of what
// the user typed in the record the Save sends.
#include "processor_session.h"
#include "tab_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QtTest>

namespace {

int reads_of(const SimulatedProcessor &sim, int id)
{
    int n = 0;
    for (const QByteArray &raw : sim.received_frames()) {
        const SentFrame f = parse_frame(raw);
        n += f.command == 'A' && f.id == id ? 1 : 0;
    }
    return n;
}

} // namespace

class OutputRecordRace : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(fx.open()); }
    void cleanup() { fx.close(); }

    void the_user_record_is_sent_whatever_replies_are_on_their_way_data();
    void the_user_record_is_sent_whatever_replies_are_on_their_way();

private:
    TabFixture fx;
};

void OutputRecordRace::the_user_record_is_sent_whatever_replies_are_on_their_way_data()
{
    QTest::addColumn<int>("replies"); // replies of 123 waiting when Save is clicked
    QTest::newRow("one reply waiting") << 1;
    QTest::newRow("three replies queued") << 3;
}

void OutputRecordRace::the_user_record_is_sent_whatever_replies_are_on_their_way()
{
    QFETCH(int, replies);
    fx.set_level(0);
    QVERIFY(fx.show_tab(OUTPUT));

    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    QCOMPARE(fx.sim->store().get_range(123, EN, ID, Vm, VM, Oa, Om, OM), 0);

    auto *zero = fx.widget<QLineEdit>("output_zero_1");
    QVERIFY(zero);
    const double shown = zero->text().toDouble();
    const QString typed = QString::number(shown + (shown > 0 ? shown : 1.0) * 0.25, 'f', 3);
    user_types(zero, typed);

    // Someone at the processor's keypad changes the record meanwhile; the
    // replies carry that record, never seen by the user before the Save.
    const float keypad_zero = Vm - 0.125f;
    QCOMPARE(fx.sim->store().set_range(123, EN, ID, keypad_zero, VM, Oa, Om, OM), 0);
    fx.sim->clear_received_frames();
    for (int i = 0; i < replies; ++i)
        fx.w->session()->read(123);
    // The first reply reaches the program, and waits there to be handled,
    // before the Save is clicked.
    for (int waited = 0; reads_of(*fx.sim, 123) == 0 && waited < 5000; waited += 5)
        QThread::msleep(5);
    QVERIFY(reads_of(*fx.sim, 123) > 0);
    QThread::msleep(50);

    fx.widget<QPushButton>("output_save")->click();
    QVERIFY(fx.settle());

    int writes = 0;
    for (const SentFrame &f : fx.frames('W'))
        writes += f.id == 123 ? 1 : 0;
    QCOMPARE(writes, 1);
    float held_zero = 0;
    QCOMPARE(fx.sim->store().get_range(123, EN, ID, held_zero, VM, Oa, Om, OM), 0);
    QVERIFY2(held_zero != keypad_zero, "the Save sent the record of a reply, not the user's");
    // The Save's read-back shows what the processor now holds: the user's.
    QVERIFY(fx.show_tab(OUTPUT));
    QVERIFY2(qAbs(zero->text().toDouble() - typed.toDouble()) < 1e-3,
             qPrintable(zero->text() + " shown, " + typed + " typed"));
}

QTEST_MAIN(OutputRecordRace)
#include "tst_output_record_race.moc"
