// The processor session against the simulated processor over a real
// pseudo-terminal: every request ends exactly once with the outcome it
// had, values are decoded into the session's own store, and a read batch
// ends when its own reads have ended, never on an idle-looking line.
#include "frames.h"
#include "link_check.h"
#include "processor_session.h"
#include "read_batch.h"
#include "serial_command.h"
#include "simulated_processor.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

using Faults = SimulatedProcessor::Faults;
constexpr int WAIT_MS = link_check::REPLY_MS;

struct Ended {
    int id;
    RequestOutcome outcome;
};

// Every requestFinished of a session, by ticket.
class Outcomes : public QObject {
public:
    explicit Outcomes(ProcessorSession *session)
    {
        connect(session, &ProcessorSession::requestFinished, this,
                [this](int id, quint64 ticket, RequestOutcome outcome) {
                    ended.insert(ticket, Ended{id, outcome});
                    ++count[ticket];
                });
    }
    QHash<quint64, Ended> ended;
    QHash<quint64, int> count;
};

} // namespace

class TestProcessorSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init();
    void cleanup();

    void each_request_ends_once_with_its_outcome_data();
    void each_request_ends_once_with_its_outcome();
    void replies_are_decoded_into_the_session_store();
    void a_batch_waits_for_its_own_reads();
    void a_batch_ends_on_a_bad_line();
    void a_batch_ends_when_the_line_is_lost();

private:
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<ProcessorSession> session;
};

void TestProcessorSession::init()
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    session.reset(new ProcessorSession);
    QVERIFY(session->open_port(sim->device_path()));
}

void TestProcessorSession::cleanup()
{
    session.reset();
    sim.reset();
}

void TestProcessorSession::each_request_ends_once_with_its_outcome_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<RequestOutcome>("expected");
    QTest::newRow("read answered") << "read" << RequestOutcome::Answered;
    QTest::newRow("write acknowledged") << "write" << RequestOutcome::Answered;
    QTest::newRow("read never answered") << "unanswered" << RequestOutcome::Lost;
    QTest::newRow("queued, then the port changes") << "port change" << RequestOutcome::Cancelled;
    QTest::newRow("queued, then cancelled") << "cancel" << RequestOutcome::Cancelled;
    QTest::newRow("write without a port") << "no port" << RequestOutcome::Refused;
    QTest::newRow("write that fits no frame") << "bad value" << RequestOutcome::Refused;
}

void TestProcessorSession::each_request_ends_once_with_its_outcome()
{
    QFETCH(QString, situation);
    QFETCH(RequestOutcome, expected);
    Outcomes outcomes(session.get());
    QSignalSpy arrived(session.get(), &ProcessorSession::itemArrived);
    ProcessorSession *link = session.get();

    quint64 ticket = 0;
    if (situation == "read") {
        ticket = session->read(179);
    } else if (situation == "write") {
        ticket = session->write(179, "1.0");
    } else if (situation == "unanswered") {
        Faults faults;
        faults.unanswered = {179};
        sim->set_faults(faults);
        ticket = session->read(179);
    } else if (situation == "port change" || situation == "cancel") {
        // Held behind a request the processor never answers.
        Faults faults;
        faults.unanswered = {5};
        sim->set_faults(faults);
        session->read(5);
        ticket = session->read(179);
        QTRY_COMPARE_WITH_TIMEOUT(link->pending_count(), 1, WAIT_MS);
        if (situation == "cancel") {
            link->cancel_queued();
        } else {
            SimulatedProcessor other;
            QVERIFY(other.start());
            QVERIFY(link->open_port(other.device_path()));
            // Nothing asked of the first line goes out on the second.
            QTest::qWait(100);
            QVERIFY(other.received_frames().isEmpty());
            QVERIFY(link->open_port(sim->device_path()));
        }
    } else if (situation == "no port") {
        sim->close_line();
        QTRY_VERIFY_WITH_TIMEOUT(!link->port_open(), WAIT_MS);
        ticket = session->write(179, "1.0");
        // Told after the call, so that the caller knows the ticket first.
        QVERIFY(!outcomes.ended.contains(ticket));
    } else if (situation == "bad value") {
        ticket = session->write(179, "not a number");
    }
    QVERIFY(ticket != 0);
    QTRY_VERIFY_WITH_TIMEOUT(outcomes.ended.contains(ticket), 3 * WAIT_MS);
    // A moment more, for a second outcome that must never come.
    QTest::qWait(300);
    QCOMPARE(outcomes.count.value(ticket), 1);
    QCOMPARE(outcomes.ended[ticket].id, 179);
    QCOMPARE(int(outcomes.ended[ticket].outcome), int(expected));
    bool item_179_arrived = false;
    for (const QList<QVariant> &args : qAsConst(arrived))
        item_179_arrived = item_179_arrived || args.at(0).toInt() == 179;
    QCOMPARE(item_179_arrived, situation == "read");
}

void TestProcessorSession::replies_are_decoded_into_the_session_store()
{
    sim->set_item_text(223, "TAG-ONE");
    ProcessorSession other; // a second processor's values are its own
    QSignalSpy arrived(session.get(), &ProcessorSession::itemArrived);
    QString seen;
    connect(session.get(), &ProcessorSession::itemArrived, this,
            [&](int id) { seen = session->text(id); });
    session->read(223);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, WAIT_MS);
    // Stored by the time the arrival is told.
    QCOMPARE(seen, QString("TAG-ONE"));
    QCOMPARE(session->text(223), QString("TAG-ONE"));
    QCOMPARE(other.text(223), QString());
}

void TestProcessorSession::a_batch_waits_for_its_own_reads()
{
    // Slow replies: the batch's reads are still queued when somebody
    // else's reply for the same item comes, and between two of them the
    // queue is empty for a moment.
    Faults faults;
    faults.reply_delay_ms = 150;
    sim->set_faults(faults);
    session->read(179); // somebody else's, ahead of the batch
    ReadBatch batch(session.get());
    QSignalSpy finished(&batch, &ReadBatch::finished);
    batch.read({179, 5, 6});
    QCOMPARE(batch.pending(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(session->processed_count() >= 1, WAIT_MS);
    QVERIFY(!batch.done());
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 3 * WAIT_MS);
    QCOMPARE(batch.answered(), (QVector<int>{179, 5, 6}));
    QVERIFY(batch.unanswered().isEmpty());
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

void TestProcessorSession::a_batch_ends_on_a_bad_line()
{
    Faults faults;
    faults.unanswered = {5};
    faults.noise = true;
    sim->set_faults(faults);
    ReadBatch batch(session.get());
    QSignalSpy finished(&batch, &ReadBatch::finished);
    batch.read({179, 5, 6, 1}, 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 4 * WAIT_MS);
    QVERIFY(batch.unanswered().contains(5));
    QCOMPARE(batch.answered().size() + batch.unanswered().size(), 4);
    // Asked twice (once again after the time-out), told once.
    QCOMPARE(sim->received_frames().count(frames::read_request(5)), 2);
}

void TestProcessorSession::a_batch_ends_when_the_line_is_lost()
{
    Faults faults;
    faults.unanswered = {5};
    sim->set_faults(faults);
    ReadBatch batch(session.get());
    QSignalSpy finished(&batch, &ReadBatch::finished);
    batch.read({5, 179, 6});
    QTRY_COMPARE_WITH_TIMEOUT(session->pending_count(), 1, WAIT_MS);
    sim->close_line();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 2 * WAIT_MS);
    QCOMPARE(batch.unanswered(), (QVector<int>{5, 179, 6}));
    QVERIFY(batch.answered().isEmpty());
}

QTEST_MAIN(TestProcessorSession)
#include "tst_processor_session.moc"
