// A change set's intent reaches the history before its frames go out, and
// its outcomes follow: against the simulated processor on a pseudo-terminal,
// a write nobody declared and a set a face declared (on a good line and on
// one that loses an acknowledgement), two writes of one item in one set, and
// a program killed between its frame and its outcomes.
#include "change_recorder.h"
#include "history_store.h"
#include "link_check.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using history::ChangeRecorder;
using history::HistoryStore;
using history::Log;

namespace {

constexpr int FACTOR = 179; // density meter factor
constexpr int LCD_1 = 206;
constexpr int LCD_2 = 207;
constexpr int WAIT_MS = 4 * link_check::REPLY_MS;

// The item records of the history's sets, in order, as a person reads them.
QVector<QJsonObject> items_of(const Log &log)
{
    QVector<QJsonObject> items;
    for (const history::Record &r : log.records)
        if (r.type() == "item")
            items.append(r.data);
    return items;
}

QJsonObject header_of(const Log &log)
{
    for (const history::Record &r : log.records)
        if (r.type() == "set")
            return r.data;
    return QJsonObject();
}

} // namespace

class TestWriteAhead : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<ProcessorSession> session;
    ChangeRecorder *recorder = nullptr;

    QString folder() const { return dir.filePath("history"); }
    // The processor's serial number is never read here: its history is the
    // unidentified one.
    Log log() const { return HistoryStore(folder()).read(QString()); }
    bool recorded(QSignalSpy &spy) const { return !spy.isEmpty() || spy.wait(WAIT_MS); }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(dir.isValid());
    }
    void init()
    {
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start());
        session.reset(new ProcessorSession);
        QVERIFY(session->open_port(sim->device_path()));
        recorder = new ChangeRecorder(session.get(), HistoryStore(folder()));
        recorder->set_readback_bound(1000, 5000);
    }
    void cleanup()
    {
        session.reset();
        sim.reset();
        QDir(folder()).removeRecursively();
    }

    void a_write_nobody_declared_is_on_disk_before_the_link_has_it();
    void a_declared_set_is_on_disk_before_its_first_write_data();
    void a_declared_set_is_on_disk_before_its_first_write();
    void two_writes_of_one_item_in_one_set_are_both_recorded();
    void a_program_killed_after_its_frame_leaves_its_set_interrupted();
};

void TestWriteAhead::a_write_nobody_declared_is_on_disk_before_the_link_has_it()
{
    // Looked at the moment the link has taken the write, and may send it.
    Log at_handover;
    connect(session.get(), &ProcessorSession::writeQueued, this, [&] { at_handover = log(); });
    QSignalSpy spy(recorder, &ChangeRecorder::setRecorded);
    session->write(FACTOR, "1.5");
    QCOMPARE(items_of(at_handover).size(), 1);
    QCOMPARE(items_of(at_handover).first().value("value").toString(), QString("1.5"));
    // Its program runs: the set is under way, not interrupted.
    QCOMPARE(items_of(at_handover).first().value("outcome").toString(), QString("pending"));

    session->read(FACTOR, 2);
    QVERIFY(recorded(spy));
    const Log after = log();
    QVERIFY2(after.intact(), qPrintable(after.broken_reason));
    QCOMPARE(after.chain_records, qint64(3)); // intent, item, outcomes
    QCOMPARE(items_of(after).first().value("outcome").toString(), QString("confirmed"));
    QCOMPARE(header_of(after).value("totals").toObject().value("confirmed").toInt(), 1);
}

void TestWriteAhead::a_declared_set_is_on_disk_before_its_first_write_data()
{
    QTest::addColumn<bool>("bad_line");
    QTest::newRow("good line") << false;
    QTest::newRow("an acknowledgement lost") << true;
}

void TestWriteAhead::a_declared_set_is_on_disk_before_its_first_write()
{
    QFETCH(bool, bad_line);
    if (bad_line) {
        SimulatedProcessor::Faults faults;
        faults.unanswered = {LCD_1};
        sim->set_faults(faults);
    }
    QSignalSpy spy(recorder, &ChangeRecorder::setRecorded);
    QVERIFY(recorder->declare("Test writes", {{FACTOR, "1.5"}, {LCD_1, "71"}, {LCD_2, "70"}}));
    const Log declared = log();
    QCOMPARE(header_of(declared).value("kind").toString(), QString("Test writes"));
    QCOMPARE(items_of(declared).size(), 3);
    for (const QJsonObject &item : items_of(declared))
        QCOMPARE(item.value("outcome").toString(), QString("pending"));

    // The face changes its mind about the last one.
    session->write(FACTOR, "1.5");
    session->write(LCD_1, "71");
    session->read(FACTOR, 2);
    session->read(LCD_1, 2);
    QVERIFY(recorded(spy));
    QCOMPARE(spy.first().at(2).toString(), QString());
    const Log after = log();
    QVERIFY2(after.intact(), qPrintable(after.broken_reason));
    QCOMPARE(after.chain_records, qint64(5)); // header, three items, outcomes
    const QVector<QJsonObject> items = items_of(after);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].value("outcome").toString(), QString("confirmed"));
    QCOMPARE(items[1].value("outcome").toString(),
             bad_line ? QString("lost") : QString("confirmed"));
    QCOMPARE(items[2].value("outcome").toString(), QString("not sent"));
    const QJsonObject totals = header_of(after).value("totals").toObject();
    QCOMPARE(totals.value("written").toInt(), 3);
    QCOMPARE(totals.value("not sent").toInt(), 1);
}

void TestWriteAhead::two_writes_of_one_item_in_one_set_are_both_recorded()
{
    // One read-back decides both writes: the set must outlive the first.
    QSignalSpy spy(recorder, &ChangeRecorder::setRecorded);
    session->write(FACTOR, "1.03");
    session->write(FACTOR, "1.04");
    session->read(FACTOR, 2);
    QVERIFY(recorded(spy));
    QTest::qWait(50);
    QCOMPARE(spy.size(), 1);
    const Log after = log();
    QVERIFY2(after.intact(), qPrintable(after.broken_reason));
    const QVector<QJsonObject> items = items_of(after);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].value("value").toString(), QString("1.03"));
    // Overwritten before its read-back: nothing can confirm it.
    QCOMPARE(items[0].value("outcome").toString(), QString("acknowledged"));
    QCOMPARE(items[1].value("value").toString(), QString("1.04"));
    QCOMPARE(items[1].value("outcome").toString(), QString("confirmed"));
    QCOMPARE(recorder->open_sets(), 0);
}

void TestWriteAhead::a_program_killed_after_its_frame_leaves_its_set_interrupted()
{
    // The line is the other program's alone, and the processor never
    // answers its write.
    session.reset();
    SimulatedProcessor::Faults faults;
    faults.unanswered = {FACTOR};
    sim->set_faults(faults);
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 {"--write-and-wait", sim->device_path(), folder()});
    QVERIFY(writer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!sim->received_frames().isEmpty(), WAIT_MS);
    const QVector<QJsonObject> running = items_of(log());
    QCOMPARE(running.size(), 1);
    QCOMPARE(running.first().value("outcome").toString(), QString("pending"));

    writer.kill();
    QVERIFY(writer.waitForFinished());
    const Log after = log();
    QVERIFY2(after.intact(), qPrintable(after.broken_reason));
    const QVector<QJsonObject> items = items_of(after);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().value("item").toInt(), FACTOR);
    QCOMPARE(items.first().value("value").toString(), QString("1.5"));
    QCOMPARE(items.first().value("outcome").toString(), QString("interrupted"));
    const QJsonObject header = header_of(after);
    QVERIFY(header.value("interrupted").toBool());
    QCOMPARE(header.value("totals").toObject().value("interrupted").toInt(), 1);
}

int main(int argc, char *argv[])
{
    // Started by a_program_killed_after_its_frame_leaves_its_set_interrupted:
    // writes the factor on the port given and waits to be killed.
    if (argc == 4 && qstrcmp(argv[1], "--write-and-wait") == 0) {
        QCoreApplication app(argc, argv);
        ProcessorSession session;
        if (!session.open_port(QString::fromLocal8Bit(argv[2])))
            return 2;
        new ChangeRecorder(&session, HistoryStore(QString::fromLocal8Bit(argv[3])));
        session.write(FACTOR, QStringLiteral("1.5"));
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestWriteAhead test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_write_ahead.moc"
