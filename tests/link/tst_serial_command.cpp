// SerialCommand end to end: the real port, receiver and worker against the
// simulated processor on a pseudo-terminal.

#include "far_end.h"
#include "file_access.h"
#include "item_codec.h"
#include "link_check.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "test_store.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(SimulatedProcessor::Faults)

namespace {

const QByteArray SOH("\x01", 1);

QByteArray read_frame(int id)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return SOH + "1A" + h[1] + h[2] + h[0] + "\r";
}

QByteArray write_frame(int id, const QByteArray &value)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return SOH + "1W" + h[1] + h[2] + h[0] + value + "\r";
}

SimulatedProcessor::Faults silent()
{
    SimulatedProcessor::Faults f;
    f.silent = true;
    return f;
}

// One request's watchdog runs 2500 ms. The waits below only keep a broken
// link from hanging the test: a reply, or one request's time-out, and a
// margin that a loaded machine does not come near.
constexpr int WATCHDOG_MS = link_check::REQUEST_TIMEOUT_MS;
constexpr int ONE_TIMEOUT_MS = link_check::REPLY_MS;
constexpr int REPLY_MS = link_check::REPLY_MS;

} // namespace

class TestSerialCommand : public QObject {
    Q_OBJECT
private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init();
    void cleanup();

    void replies_are_stored_data();
    void replies_are_stored();
    void requests_go_in_order_one_at_a_time();
    void silent_processor_loses_each_request_once();
    void requests_wait_for_a_port_that_opens();
    void port_changes_lose_the_request_once();
    void write_acknowledgement_counts_nothing();
    void dropped_writes_send_nothing();
    void line_closing_mid_request();
    void baud_rates_data();
    void baud_rates();
    void destruction_with_request_on_wire();
    void late_replies_stay_with_their_request_data();
    void late_replies_stay_with_their_request();
    void noisy_line_loses_nothing();
    void cancel_drops_the_queue();
    void link_state_follows_the_line();
    void port_without_permission();

private:
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<SerialCommand> link;
    QTimer *watchdog() const { return link->findChild<QTimer *>(); }
};

void TestSerialCommand::init()
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    link.reset(new SerialCommand);
    decode_into_test_store(link.get());
    QTest::ignoreMessage(QtDebugMsg, qPrintable("Opened port " + sim->device_path() + ".\n"));
    QVERIFY(link->open_port(sim->device_path()));
    QVERIFY(link->port_open());
}

void TestSerialCommand::cleanup()
{
    link.reset();
    sim.reset();
}

void TestSerialCommand::replies_are_stored_data()
{
    QTest::addColumn<SimulatedProcessor::Faults>("faults");
    QTest::addColumn<bool>("answered");

    SimulatedProcessor::Faults f;
    QTest::newRow("plain") << f << true;
    f.extra_soh = true;
    QTest::newRow("extra start byte") << f << true;
    f.split_pieces = 3;
    QTest::newRow("extra start byte, three pieces") << f << true;
    f = {};
    f.split_pieces = 15;
    QTest::newRow("byte by byte") << f << true;
    f = {};
    f.baud = 9600;
    QTest::newRow("paced at 9600 baud") << f << true;
    f = {};
    f.noise = true;
    QTest::newRow("noise before the reply") << f << true;
    f.extra_soh = true;
    f.split_pieces = 4;
    QTest::newRow("noise, extra start byte, four pieces") << f << true;
    f = {};
    f.station = '2';
    QTest::newRow("wrong station") << f << false;
}

void TestSerialCommand::replies_are_stored()
{
    QFETCH(SimulatedProcessor::Faults, faults);
    QFETCH(bool, answered);

    sim->set_faults(faults);
    sim->set_item_text(262, "1");
    decode_item_value(262, "00000000");
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    link->read_item(262);

    if (answered) {
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
        QCOMPARE(updated.at(0).at(0).toInt(), 262);
        QCOMPARE(get_item_text(262), QString("1"));
        QCOMPARE(link->processed_count(), 1u);
        QCOMPARE(link->pending_count(), 0);
        QVERIFY(!watchdog()->isActive());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(link->lost_count(), 1u, ONE_TIMEOUT_MS);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(get_item_text(262), QString("0"));
        QCOMPARE(link->pending_count(), 0);
    }
    QCOMPARE(sim->received_frames(), QList<QByteArray>{read_frame(262)});
}

void TestSerialCommand::requests_go_in_order_one_at_a_time()
{
    // The far end holds each reply back until the test lets it go, so that
    // "nothing else goes out meanwhile" does not depend on timing.
    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    QVERIFY(link->open_port(far.slave));
    ItemStore &processor = sim->store();
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    QTest::ignoreMessage(QtDebugMsg, "ID 262 106  value");
    QTest::ignoreMessage(QtDebugMsg, "ID 1 001  value");

    link->read_item(179);
    link->write_item(262, "4");
    link->read_item(262);
    link->write_item(1, "12");
    link->read_item(1);
    link->read_item(300);

    const QList<QByteArray> expected{read_frame(179), write_frame(262, "40800000"),
                                     read_frame(262), write_frame(1, "0C"),
                                     read_frame(1),   read_frame(300)};
    for (const QByteArray &frame : expected) {
        QCOMPARE(far.next_frame(), frame);
        // While the reply is held back nothing else goes out.
        QCOMPARE(far.next_frame(100), QByteArray());
        QCOMPARE(link->pending_count(), 1);
        QCOMPARE(link->queue_length(), expected.size() - 1 - expected.indexOf(frame));
        QVERIFY(far.answer(frame, processor));
    }

    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 4, REPLY_MS);
    QList<int> ids;
    for (const auto &args : updated)
        ids << args.at(0).toInt();
    QCOMPARE(ids, (QList<int>{179, 262, 1, 300}));
    QCOMPARE(get_item_text(262), QString("4"));
    QCOMPARE(get_item_text(1), QString("12"));
    QCOMPARE(link->processed_count(), 4u);
    QCOMPARE(link->lost_count(), 0u);
    QCOMPARE(link->queue_length(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(link->pending_count(), 0, REPLY_MS);
}

void TestSerialCommand::silent_processor_loses_each_request_once()
{
    sim->set_faults(silent());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        link->read_item(65);

    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);
    QCOMPARE(link->queue_length(), 2);
    // A request is counted lost at or after its 2.5 s, never before; the
    // clock started before it was queued, so load can only add to it.
    QTRY_COMPARE_WITH_TIMEOUT(link->lost_count(), 1u, ONE_TIMEOUT_MS);
    QVERIFY(clock.elapsed() >= WATCHDOG_MS);
    QTRY_COMPARE_WITH_TIMEOUT(link->lost_count(), 3u, 2 * ONE_TIMEOUT_MS);
    QVERIFY(clock.elapsed() >= 3 * WATCHDOG_MS);

    QTest::qWait(100);
    QCOMPARE(link->lost_count(), 3u);
    QCOMPARE(link->queue_length(), 0);
    QCOMPARE(link->pending_count(), 0);
    QCOMPARE(link->processed_count(), 0u);
    QCOMPARE(sim->received_frames(),
             (QList<QByteArray>{read_frame(65), read_frame(65), read_frame(65)}));
}

void TestSerialCommand::requests_wait_for_a_port_that_opens()
{
    QTest::ignoreMessage(QtDebugMsg, "Closed COM port.");
    QVERIFY(!link->open_port("/dev/no-such-varolux-port"));
    QVERIFY(!link->port_open());
    QCOMPARE(link->port_name(), QString("/dev/no-such-varolux-port"));

    // Without a port a write is not even queued: it could only reach
    // whatever processor is on the line next. Reads wait ...
    const int action = link->begin_action("Main Save");
    QSignalSpy finished(link.get(), &SerialCommand::actionFinished);
    link->write_item(1, "7", action);
    link->close_action(action);
    QCOMPARE(finished.count(), 1);
    const auto counts = finished.first().at(1).value<SerialCommand::ActionCounts>();
    QCOMPARE(counts.queued, 1);
    QCOMPARE(counts.not_sent, 1);
    const QList<int> ids{179, 262, 5, 1};
    for (int id : ids)
        link->read_item(id);
    QTest::qWait(50);
    QCOMPARE(link->queue_length(), 4);
    QCOMPARE(link->lost_count(), 0u);
    QVERIFY(sim->received_frames().isEmpty());

    // ... but a port that opens is a new line: nothing queued for the old
    // one goes out on it; what is asked now does.
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    QTest::ignoreMessage(QtDebugMsg, "Closed COM port.");
    QVERIFY(link->open_port(sim->device_path()));
    QCOMPARE(link->queue_length(), 0);
    link->read_item(6);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
    QCOMPARE(sim->received_frames(), QList<QByteArray>{read_frame(6)});
    QCOMPARE(link->lost_count(), 0u);
}

void TestSerialCommand::port_changes_lose_the_request_once()
{
    sim->set_faults(silent());
    link->read_item(65);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);

    QSignalSpy lost(link.get(), &SerialCommand::requestLost);
    QVERIFY(!link->open_port("/dev/no-such-varolux-port"));
    // Lost as the line closes, not by the watchdog: the next port is free
    // at once.
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(link->pending_count(), 0);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toInt(), 65);
    QVERIFY(link->open_port(sim->device_path()));
    QVERIFY(link->open_port(sim->device_path()));
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(link->pending_count(), 0);
    QTest::qWait(2700); // a second watchdog would have run out by now
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(sim->received_frames().size(), 1);

    // The new link serves the next request.
    sim->set_faults({});
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
    QCOMPARE(link->lost_count(), 1u);
}

void TestSerialCommand::write_acknowledgement_counts_nothing()
{
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    QTest::ignoreMessage(QtDebugMsg, "ID 262 106  value");
    QTest::ignoreMessage(QtDebugMsg, "\tWrite_Command(15): X: 01 31 57 30 36 31 34 30");
    QTest::ignoreMessage(QtDebugMsg, "\tWrite_Command(15): X: 38 30 30 30 30 30 0d 00\n");
    sim->set_item_text(262, "7");
    link->write_item(262, "4");

    QTRY_COMPARE_WITH_TIMEOUT(sim->item_text(262), QString("4"), REPLY_MS);
    QTRY_COMPARE_WITH_TIMEOUT(link->pending_count(), 0, REPLY_MS);
    // The worker's notices were posted before it freed the line.
    QCoreApplication::processEvents();
    QVERIFY(!watchdog()->isActive());
    QCOMPARE(link->processed_count(), 0u);
    QCOMPARE(link->lost_count(), 0u);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(sim->received_frames(), QList<QByteArray>{write_frame(262, "40800000")});
}

void TestSerialCommand::dropped_writes_send_nothing()
{
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    link->write_item(400, "1");
    link->write_item(262, "abc");
    link->write_item(1, "x");
    link->read_item(179);

    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
    QCOMPARE(sim->received_frames(), QList<QByteArray>{read_frame(179)});
    QCOMPARE(link->processed_count(), 1u);
    QCOMPARE(link->lost_count(), 0u);
    QCOMPARE(link->queue_length(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(link->pending_count(), 0, REPLY_MS);
}

void TestSerialCommand::line_closing_mid_request()
{
    // Never answered: the request is on the wire whenever the line closes.
    sim->set_faults(silent());
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);

    QTest::ignoreMessage(QtDebugMsg, "Closed COM port.");
    sim->close_line();
    QTRY_VERIFY_WITH_TIMEOUT(!link->port_open(), REPLY_MS);
    QCOMPARE(link->lost_count(), 1u); // the request on the wire
    QCOMPARE(link->pending_count(), 0);

    // Further requests wait; nothing is counted while the port is gone.
    link->read_item(5);
    link->read_item(6);
    QTest::qWait(100);
    QCOMPARE(link->queue_length(), 2);
    QCOMPARE(link->lost_count(), 1u);

    // A processor on a new line gets none of them, only what is asked of
    // it; they count as cancelled, not lost.
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    QVERIFY(link->open_port(sim->device_path()));
    QCOMPARE(link->queue_length(), 0);
    link->read_item(1);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
    QCOMPARE(sim->received_frames(), (QList<QByteArray>{read_frame(1)}));
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(link->cancelled_count(), 2u);
}

void TestSerialCommand::baud_rates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");

    QTest::newRow("9600") << "9600" << 9600;
    QTest::newRow("2400") << "2400" << 2400;
    QTest::newRow("57600") << "57600" << 57600;
    QTest::newRow("1200 is not offered") << "1200" << 115200;
    QTest::newRow("not a number") << "fast" << 115200;
}

void TestSerialCommand::baud_rates()
{
    QFETCH(QString, text);
    QFETCH(int, rate);

    // Start from a rate that differs from the expected one.
    link->set_baud_rate(rate == 19200 ? "4800" : "19200");
    QTRY_VERIFY_WITH_TIMEOUT(link->line_baud_rate() != rate, REPLY_MS);
    QCOMPARE(link->set_baud_rate(text), 0);
    QCOMPARE(link->baud_text(), text);
    QTRY_COMPARE_WITH_TIMEOUT(link->line_baud_rate(), rate, REPLY_MS);

    // The rate holds for the next open as well.
    QVERIFY(link->open_port(sim->device_path()));
    QCOMPARE(link->line_baud_rate(), rate);
}

void TestSerialCommand::destruction_with_request_on_wire()
{
    sim->set_faults(silent());
    link->read_item(65);
    link->read_item(66);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);
    // The reply never comes and the watchdog cannot run while the
    // destructor holds the thread: a destructor that waited for either
    // would never return.
    link.reset();
    QCOMPARE(sim->received_frames().size(), 1);
}

void TestSerialCommand::late_replies_stay_with_their_request_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("late"); // the first so many replies come after their time-out
    QTest::addColumn<QList<int>>("answered");

    QList<int> coefficients;
    for (int id = 90; id <= 99; ++id)
        coefficients << id;
    QTest::newRow("first of ten reads late") << coefficients << 1 << coefficients.mid(1);
    // A temperature, a density and a long: no value may land in another.
    QTest::newRow("every reply late") << QList<int>{65, 70, 64} << 3 << QList<int>{};
}

void TestSerialCommand::late_replies_stay_with_their_request()
{
    // A reply that comes after its watchdog reaches the line while the next
    // request waits (the last one: an idle line): it must be dropped, not
    // stored under the next id. The far end sends a late reply only once
    // the link has counted its request lost.
    QFETCH(QList<int>, ids);
    QFETCH(int, late);
    QFETCH(QList<int>, answered);

    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    QVERIFY(link->open_port(far.slave));
    ItemStore &processor = sim->store();
    QMap<int, QString> cleared;
    for (int id : ids) {
        sim->set_item_text(id, QString::number(id * 3));
        decode_item_value(id, "00000000");
        cleared[id] = get_item_text(id);
    }

    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    for (int id : ids)
        link->read_item(id);
    QByteArray held;
    for (int i = 0; i < ids.size(); ++i) {
        const QByteArray request = far.next_frame();
        QCOMPARE(request, read_frame(ids[i]));
        if (!held.isEmpty())
            QVERIFY(far.send(held));
        held.clear();
        if (i < late) {
            QTRY_COMPARE_WITH_TIMEOUT(link->lost_count(), uint32_t(i + 1), ONE_TIMEOUT_MS);
            held = FarEnd::reply_to(request, processor);
        } else {
            QVERIFY(far.answer(request, processor));
        }
    }
    if (!held.isEmpty())
        QVERIFY(far.send(held));

    const uint32_t lost = uint32_t(late);
    // Every late reply has come and gone once the stale count has them all.
    QTRY_VERIFY_WITH_TIMEOUT(link->stale_count() == lost && link->lost_count() == lost &&
                                 link->processed_count() == uint32_t(answered.size()),
                             REPLY_MS);
    QCOMPARE(link->queue_length(), 0);

    QList<int> updated_ids;
    for (const auto &args : updated)
        updated_ids << args.at(0).toInt();
    QCOMPARE(updated_ids, answered);
    for (int id : ids) {
        const QString own = sim->item_text(id);
        QVERIFY(own != cleared[id]);
        QCOMPARE(get_item_text(id), answered.contains(id) ? own : cleared[id]);
    }
}

void TestSerialCommand::noisy_line_loses_nothing()
{
    SimulatedProcessor::Faults f;
    f.noise = true;
    sim->set_faults(f);
    sim->set_random_seed(7);
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    const int reads = 30;
    for (int i = 0; i < reads; ++i)
        link->read_item(i % 2 ? 262 : 179);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), reads, REPLY_MS * 4);
    QCOMPARE(link->lost_count(), 0u);
    QCOMPARE(link->stale_count(), 0u);
    QCOMPARE(sim->received_frames().size(), reads);
}

void TestSerialCommand::cancel_drops_the_queue()
{
    sim->set_faults(silent());
    for (int i = 0; i < 10; ++i)
        link->read_item(65);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);

    QCOMPARE(link->cancel_queued(), 9);
    QCOMPARE(link->queue_length(), 0);
    QCOMPARE(link->cancelled_count(), 9u);
    // The request on the wire still ends through its watchdog, and nothing
    // else goes out after it.
    QCOMPARE(link->pending_count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(link->lost_count(), 1u, ONE_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(link->pending_count(), 0, REPLY_MS);
    QCoreApplication::processEvents();
    QCOMPARE(sim->received_frames().size(), 1);

    // The link serves what is queued afterwards.
    sim->set_faults({});
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
    QCOMPARE(link->cancelled_count(), 9u);
}

void TestSerialCommand::link_state_follows_the_line()
{
    using State = SerialCommand::LinkState;
    QSignalSpy changed(link.get(), &SerialCommand::linkStateChanged);
    QCOMPARE(link->link_state(), State::Connected);
    QCOMPARE(link->msecs_since_reply(179), qint64(-1));

    // A request that runs out of time: no answer.
    sim->set_faults(silent());
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(link->link_state(), State::NoAnswer, ONE_TIMEOUT_MS);
    QVERIFY(link->port_open());

    // A reply: connected again, and the item's reply is fresh.
    sim->set_faults({});
    const uint32_t mark = link->processed_count();
    QVERIFY(!link->replied_since(179, mark));
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(link->link_state(), State::Connected, REPLY_MS);
    QVERIFY(link->replied_since(179, mark));
    QVERIFY(!link->replied_since(179, link->processed_count()));
    QVERIFY(link->msecs_since_reply(179) >= 0);
    QCOMPARE(link->msecs_since_reply(262), qint64(-1));

    // The far end hangs up: the port is lost, with the system's reason.
    sim->close_line();
    QTRY_COMPARE_WITH_TIMEOUT(link->link_state(), State::Lost, REPLY_MS);
    QVERIFY(!link->port_open());
    QVERIFY(!link->link_error().isEmpty());

    // A port that is not there cannot be opened, and says why.
    QVERIFY(!link->open_port("/dev/no-such-varolux-port"));
    QCOMPARE(link->link_state(), State::CannotOpen);
    QCOMPARE(link->link_error(), qt_error_string(ENOENT));
    QVERIFY(!link->open_denied());

    // A new processor on a new line.
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    QVERIFY(link->open_port(sim->device_path()));
    QCOMPARE(link->link_state(), State::Connected);
    QCOMPARE(link->link_error(), QString());
    QVERIFY(changed.count() >= 5);
}

void TestSerialCommand::port_without_permission()
{
    {
        DeniedDevice denied(sim->device_path());
        if (!denied.denied())
            QSKIP("This process cannot be refused access to a device (root without the "
                  "right to lower its capabilities).");
        QVERIFY(!link->open_port(sim->device_path()));
    }
    QCOMPARE(link->link_state(), SerialCommand::LinkState::CannotOpen);
    QVERIFY(link->open_denied());
    QCOMPARE(link->link_error(), qt_error_string(EACCES));
    QVERIFY(!link->port_open());
    link->read_item(179);
    QCoreApplication::processEvents();
    QCOMPARE(link->queue_length(), 1);

    // Once access is given, the same port opens, as a new line: what was
    // asked before is dropped, what is asked now goes out.
    QSignalSpy updated(link.get(), &SerialCommand::replyArrived);
    QVERIFY(link->open_port(sim->device_path()));
    QVERIFY(!link->open_denied());
    QCOMPARE(link->queue_length(), 0);
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, REPLY_MS);
}

QTEST_MAIN(TestSerialCommand)
#include "tst_serial_command.moc"
