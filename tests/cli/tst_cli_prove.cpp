// varolux-cli prove with scripted input against the simulated processor:
// Enter presses and typed pycnometer densities give the factor the window's
// dialog gives, --write writes it once and reads it back, and input that
// cannot give a factor writes nothing.
#include "cli.h"
#include "cli_run.h"
#include "history_store.h"
#include "link_check.h"
#include "simulated_processor.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using cli_test::Result;
using cli_test::run;

// Counts the received frames that contain a 'W' byte anywhere; the tests treat each of these as
// one write.
int writes(SimulatedProcessor &sim)
{
    int n = 0;
    for (const QByteArray &frame : sim.received_frames())
        n += frame.contains('W');
    return n;
}

} // namespace

// Each test gets a fresh simulator with item 179 set to "1.0020" and item 70 set to "0.8765". The
// history lives in a temporary directory that is shared by all the tests.
class TestCliProve : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        // A history of this program's own, so that the sets counted are ours.
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    void init()
    {
        // Starts without a path; device_path then gives the link that the tests pass as --port.
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start());
        sim->set_item_text(179, "1.0020");
        sim->set_item_text(70, "0.8765");
        port = sim->device_path();
    }
    void cleanup() { sim.reset(); }

    void two_runs_write_the_factor_data();
    void two_runs_write_the_factor();
    void input_that_gives_no_factor_writes_nothing_data();
    void input_that_gives_no_factor_writes_nothing();
    void without_write_it_says_what_it_would_write();

private:
    QTemporaryDir data;
    std::unique_ptr<SimulatedProcessor> sim;
    QString port;
};

void TestCliProve::two_runs_write_the_factor_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    // Enter starts, Enter stops (scripted: after the first round), density.
    QTest::newRow("Enter ends each run") << QStringList{} << QByteArray("\n\n0.8780\n\n\n0.8781\n");
    // A mistyped density is asked again.
    QTest::newRow("rounds end each run, kg/m³, a retyped density")
        << QStringList{"--samples", "3", "--unit", "kg / m^3"}
        << QByteArray("\n878.0\n\nabc\n878.1\n");
}

void TestCliProve::two_runs_write_the_factor()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    sim->clear_received_frames();
    // The head is taken before the run, since the report's "history head" line shows the state
    // before this write, or "none" when there is no history yet.
    const history::Head head = history::HistoryStore().head(sim->item_text(6).trimmed());
    const Result r = run(QStringList{"prove", "--port", port, "--write"} + options, input);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The new factor 1.00377 is written rounded to four places as 1.0038. The change from 1.0020
    // is (1.0038 − 1.0020) / 1.0020 ≈ 0.1796 %, printed as +0.180 %.
    QVERIFY2(r.out.contains("new factor\t1.00377"), qPrintable(r.out));
    QVERIFY2(r.out.contains("written as\t1.0038\t+0.180 %"), qPrintable(r.out));
    QVERIFY2(r.out.trimmed().endsWith("\t1.0038\tconfirmed"), qPrintable(r.out));
    // A report: who was proved and when, the runs under their headers.
    QVERIFY2(
        r.out.contains("serial number\t" + sim->item_text(6).trimmed() + '\n') &&
            r.out.contains("\ndate\t" + QDate::currentDate().toString(Qt::ISODate)) &&
            r.out.contains("\nhistory head\t" + (head.valid() ? head.text() : "none") + '\n') &&
            r.out.contains("\nRUN\tDENSITY g/cm3\tSD\tPYCNOMETER g/cm3\tFACTOR\tINCLUDED\n1\t") &&
            r.out.contains("\n2\t"),
        qPrintable(r.out));
    // Exactly one write frame went out, even though the value was also read back.
    QCOMPARE(writes(*sim), 1);
    // Compared as a float so that extra digits in the read-back text do not matter.
    QCOMPARE(float(sim->item_text(179).trimmed().toDouble()), 1.0038f);
    // In the --samples row, the mistyped "abc" must be refused with "not accepted" on standard
    // error before it is asked for again.
    if (options.contains("--samples"))
        QVERIFY2(r.err.contains("not accepted"), qPrintable(r.err));

    // The write is the newest change set of the processor, with its runs.
    const history::Log log = history::HistoryStore().read(sim->item_text(6).trimmed());
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QJsonObject header;
    QJsonObject item;
    // When there are several set or item records, the last of each is kept, which is the newest
    // change set.
    for (const history::Record &rec : log.records) {
        if (rec.type() == "set")
            header = rec.data;
        else if (rec.type() == "item")
            item = rec.data;
    }
    QCOMPARE(header.value("kind").toString(), QString("Proving"));
    QCOMPARE(header.value("proving").toObject().value("runs").toArray().size(), 2);
    QCOMPARE(item.value("item").toInt(), 179);
    QCOMPARE(item.value("outcome").toString(), QString("confirmed"));
}

void TestCliProve::input_that_gives_no_factor_writes_nothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    // Input that ends early, or densities that are not positive, give code 2. Runs that disagree,
    // or a change that is refused, give code 1.
    QTest::newRow("input ends after one run (two required)")
        << QStringList{} << QByteArray("\n\n0.8780\n") << 2 << "input ended before run 2";
    QTest::newRow("only zero and negative densities")
        << QStringList{} << QByteArray("\n\n0\n-0.8780\n") << 2 << "greater than 0";
    QTest::newRow("runs that disagree") << QStringList{} << QByteArray("\n\n0.8780\n\n\n0.8800\n")
                                        << 1 << "not written: runs disagree";
    // A 0.1 limit lies below the +0.180 % change, so the program asks for confirmation and the
    // scripted "n" refuses it.
    QTest::newRow("a change beyond the limit, not confirmed")
        << QStringList{"--limit", "0.1"} << QByteArray("\n\n0.8780\n\n\n0.8781\nn\n") << 1
        << "confirm";
}

void TestCliProve::input_that_gives_no_factor_writes_nothing()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QString, said);
    sim->clear_received_frames();
    const Result r = run(QStringList{"prove", "--port", port, "--write"} + options, input);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(writes(*sim), 0);
    // Item 179 still reads as it was set in init, so nothing was written to it.
    QVERIFY(sim->item_text(179).trimmed().startsWith("1.00199"));
    QVERIFY2(!r.out.contains("written as"), qPrintable(r.out));
}

void TestCliProve::without_write_it_says_what_it_would_write()
{
    sim->clear_received_frames();
    const Result r = run({"prove", "--port", port}, "\n\n0.8780\n\n\n0.8781\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Without --write, the last output line names the value and change that would be written, and
    // no write frame is sent.
    QVERIFY2(r.out.trimmed().endsWith("would write\t1.0038\t+0.180 %"), qPrintable(r.out));
    QVERIFY(!r.out.contains("written as"));
    QCOMPARE(writes(*sim), 0);
}

QTEST_GUILESS_MAIN(TestCliProve)
#include "tst_cli_prove.moc"
