// The traffic the link reports, as the traffic view's rows: the real link
// against the simulated processor on a pseudo-terminal, on a good line and
// on bad ones.

#include "item_codec.h"
#include "item_store.h"
#include "link_check.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "test_store.h"
#include "traffic_log.h"
#include "traffic_tap.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

// Drives a SerialCommand against a SimulatedProcessor whose faults each test sets, with a
// TrafficLog reading the link's traffic tap, and checks the rows that log builds. init builds a
// fresh simulator, link and log for every test and counts the link's replies, and settle waits
// until the link is idle before polling the log. Sent rows are compared byte for byte with what
// the simulator received, and every marked kind of row (time-out, discarded, stale, line lost)
// must carry a background. The last two tests feed a TrafficTap of their own with made-up events,
// so they can reach the row cap and exact statistics without a line. The metatype declaration lets
// Faults serve as a data column.
Q_DECLARE_METATYPE(SimulatedProcessor::Faults)

namespace {

// The start byte that opens every frame, both in requests and in replies.
const QByteArray SOH("\x01", 1);

// Builds the three-character id as it appears on the wire. The id is written as upper-case hex
// padded to three digits, then the first digit moves to the end. Example: 179 is B3, padded to 0B3
// and sent as B30; 262 is 106 and is sent as 061.
QByteArray id_field(int id)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return QByteArray() + h[1] + h[2] + h[0];
}

// At most two requests in a row are lost here, each after one request's
// time-out; the rest is a margin for a shared machine.
constexpr int WAIT_MS = link_check::REPLY_MS + 2 * link_check::REQUEST_TIMEOUT_MS;

// Copies every row of the log in table order, oldest first.
QList<TrafficRow> rows_of(const TrafficLog &log)
{
    QList<TrafficRow> rows;
    for (int i = 0; i < log.rowCount(); ++i)
        rows << log.row(i);
    return rows;
}

QList<TrafficRow> rows_of_kind(const TrafficLog &log, TrafficRow::Kind kind)
{
    QList<TrafficRow> rows;
    for (const TrafficRow &r : rows_of(log))
        if (r.kind == kind)
            rows << r;
    return rows;
}

} // namespace

// Each test starts from a fresh simulator, link and log built by init. Tests with a _data twin run
// once per row of that twin.
class TestTrafficLog : public QObject {
    Q_OBJECT
private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init();
    void cleanup();

    void exact_bytes_of_a_read_and_a_write_data();
    void exact_bytes_of_a_read_and_a_write();
    void time_out_is_marked();
    void bad_line_is_marked_data();
    void bad_line_is_marked();
    void lost_line_is_marked();
    void nothing_is_kept_while_nobody_listens();
    void pause_keeps_rows_out_and_counts_them();
    void row_cap_holds();
    void statistics_of_the_last_ten_seconds();

private:
    // Waits until the link has ended `n` requests (answered or lost) since
    // `answered_before`, then takes the tap's events.
    bool settle(int answered, uint32_t lost = 0);

    // Declared in the order init builds them. cleanup tears them down in the reverse order.
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<SerialCommand> link;
    std::unique_ptr<TrafficLog> log;
    // Replies the link has reported since init. The count is cumulative, so a later settle must
    // ask for the running total.
    int updates = 0;
    int acks = 0;
};

// Decoding is set up before the port opens, so the first reply already lands in the test store.
// The model tester is parented to the log, which makes it die with the log, and it fails the test
// on any model misuse.
void TestTrafficLog::init()
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    link.reset(new SerialCommand);
    decode_into_test_store(link.get());
    QVERIFY(link->open_port(sim->device_path()));
    log.reset(new TrafficLog(link->traffic_tap()));
    new QAbstractItemModelTester(log.get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 log.get());
    updates = 0;
    connect(link.get(), &SerialCommand::replyArrived, this, [this] { ++updates; });
}

void TestTrafficLog::cleanup()
{
    log.reset();
    link.reset();
    sim.reset();
}

// Besides the reply and loss counts, the link must have nothing queued and nothing pending, so
// acknowledgements of writes are also in. The log is polled even when the wait timed out, which
// leaves rows in place for the assertions.
bool TestTrafficLog::settle(int answered, uint32_t lost)
{
    const bool done = QTest::qWaitFor(
        [&] {
            return updates >= answered && link->lost_count() >= lost && link->queue_length() == 0 &&
                   link->pending_count() == 0;
        },
        WAIT_MS);
    log->poll();
    return done;
}

// The extra start byte stays in the reply's row as a prefix. A reply split into four pieces must
// still come out as one whole frame with no prefix.
void TestTrafficLog::exact_bytes_of_a_read_and_a_write_data()
{
    QTest::addColumn<SimulatedProcessor::Faults>("faults");
    QTest::addColumn<QByteArray>("prefix"); // what the reply carries before its frame

    SimulatedProcessor::Faults plain;
    QTest::newRow("good line") << plain << QByteArray();
    SimulatedProcessor::Faults extra = plain;
    extra.extra_soh = true;
    QTest::newRow("extra start byte") << extra << SOH;
    SimulatedProcessor::Faults split = plain;
    split.split_pieces = 4;
    QTest::newRow("reply in four pieces") << split << QByteArray();
}

void TestTrafficLog::exact_bytes_of_a_read_and_a_write()
{
    QFETCH(SimulatedProcessor::Faults, faults);
    QFETCH(QByteArray, prefix);
    sim->set_faults(faults);
    log->set_listening(true);

    sim->clear_received_frames();
    // settle waits for two replies, one per read. The write's acknowledgement is covered by the
    // empty queue and pending checks.
    link->read_item(179);
    link->write_item(262, QStringLiteral("4"));
    link->read_item(262);
    QVERIFY(settle(2));

    // What went out is what the processor got, byte for byte.
    const QList<TrafficRow> sent = rows_of_kind(*log, TrafficRow::Sent);
    QCOMPARE(sent.size(), 3);
    const QList<QByteArray> got = sim->received_frames();
    QCOMPARE(got.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent[i].bytes, got[i]);
    QCOMPARE(sent[0].bytes, SOH + "1A" + id_field(179) + "\r");
    // The value 4 travels as the eight hex digits 40800000. The acknowledgement below carries only
    // a space.
    QCOMPARE(sent[1].bytes, SOH + "1W" + id_field(262) + "40800000\r");
    QCOMPARE(sent[1].value, QStringLiteral("4"));

    // What came back, byte for byte, with the value decoded.
    const QList<TrafficRow> replies = rows_of_kind(*log, TrafficRow::Reply);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies[0].id, 179);
    QCOMPARE(replies[0].bytes,
             prefix + SOH + "1A" + id_field(179) + " " + sim->store().wire_value(179) + "\r");
    QCOMPARE(replies[0].value, get_item_text(179));
    QCOMPARE(replies[1].bytes, prefix + SOH + "1A" + id_field(262) + " 40800000\r");
    QCOMPARE(replies[1].value, QStringLiteral("4"));
    const QList<TrafficRow> acks = rows_of_kind(*log, TrafficRow::Ack);
    QCOMPARE(acks.size(), 1);
    QCOMPARE(acks[0].bytes, prefix + SOH + "1W" + id_field(262) + " \r");

    // Each request is followed by its answer, which knows its round trip.
    const QList<TrafficRow> all = rows_of(*log);
    QCOMPARE(all.size(), 6);
    // Rows pair up as request then answer. This holds only if each answer is logged before the
    // next request goes out.
    for (int i = 0; i < all.size(); i += 2) {
        QCOMPARE(all[i].kind, TrafficRow::Sent);
        QCOMPARE(all[i + 1].id, all[i].id);
        QVERIFY(all[i + 1].rtt_ms >= 0);
        QVERIFY(all[i + 1].wall_ms >= all[i].wall_ms);
    }
    QCOMPARE(log->data(log->index(1, TrafficLog::Name)).toString(), QStringLiteral("dm"));
    QCOMPARE(log->data(log->index(0, TrafficLog::Direction)).toString(), QStringLiteral("TX"));
    QCOMPARE(log->data(log->index(1, TrafficLog::Direction)).toString(), QStringLiteral("RX"));
    // The Hex column spaces out every byte, and the Text column names the control bytes <SOH> and
    // <CR>.
    QCOMPARE(log->data(log->index(0, TrafficLog::Hex)).toString(),
             QStringLiteral("01 31 41 42 33 30 0D"));
    QCOMPARE(log->data(log->index(0, TrafficLog::Text)).toString(),
             QStringLiteral("<SOH>1AB30<CR>"));
    // A good line marks nothing.
    for (int i = 0; i < log->rowCount(); ++i)
        QVERIFY(!log->data(log->index(i, 0), Qt::BackgroundRole).isValid());
}

void TestTrafficLog::time_out_is_marked()
{
    SimulatedProcessor::Faults silent;
    silent.silent = true;
    sim->set_faults(silent);
    log->set_listening(true);
    QSignalSpy lost_spy(link.get(), &SerialCommand::requestLost);

    link->read_item(65);
    link->write_item(1, QStringLiteral("12"));
    // Waits for two losses and no replies. The write goes out only after the read has timed out.
    QVERIFY(settle(0, 2));

    const QList<TrafficRow> rows = rows_of(*log);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0].kind, TrafficRow::Sent);
    QCOMPARE(rows[1].kind, TrafficRow::TimedOut);
    QCOMPARE(rows[1].id, 65);
    QCOMPARE(rows[1].letter, 'A');
    QCOMPARE(rows[3].kind, TrafficRow::TimedOut);
    QCOMPARE(rows[3].id, 1);
    QCOMPARE(rows[3].letter, 'W');
    // The time-out waited its watchdog out.
    QVERIFY(rows[1].wall_ms - rows[0].wall_ms >= 2400);
    QVERIFY(log->data(log->index(1, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!log->data(log->index(0, 0), Qt::BackgroundRole).isValid());
    QVERIFY(log->data(log->index(1, TrafficLog::Note)).toString().contains("time-out"));

    QCOMPARE(lost_spy.size(), 2);
    QCOMPARE(lost_spy[0][0].toInt(), 65);
    QCOMPARE(lost_spy[1][0].toInt(), 1);
    QCOMPARE(log->stats().lost, 2);
}

void TestTrafficLog::bad_line_is_marked_data()
{
    QTest::addColumn<SimulatedProcessor::Faults>("faults");
    QTest::addColumn<int>("kind"); // the row that must show up
    QTest::addColumn<int>("answered");

    SimulatedProcessor::Faults noise;
    noise.noise = true;
    // A fixed seed is used in the test, so the noise falls the same way on every run. Three reads
    // must all still be answered.
    QTest::newRow("noise before each reply") << noise << int(TrafficRow::Discarded) << 3;
    // A reply that comes after its request ran out of time answers the next
    // request's wait for another item.
    SimulatedProcessor::Faults late;
    late.reply_delay_ms = 3500;
    late.delayed_replies = 1;
    QTest::newRow("late reply") << late << int(TrafficRow::Stale) << 2;
}

void TestTrafficLog::bad_line_is_marked()
{
    QFETCH(SimulatedProcessor::Faults, faults);
    QFETCH(int, kind);
    QFETCH(int, answered);
    sim->set_random_seed(7);
    sim->set_faults(faults);
    log->set_listening(true);

    link->read_item(179);
    link->read_item(65);
    link->read_item(70);
    // The late reply arrives while the third request waits.
    QVERIFY(settle(answered, kind == TrafficRow::Stale ? 1 : 0));
    // The stale frame can be counted after settle's poll, so the log is polled once more.
    if (kind == TrafficRow::Stale)
        QVERIFY(QTest::qWaitFor([&] { return link->stale_count() > 0; }, WAIT_MS));
    log->poll();

    const QList<TrafficRow> marked = rows_of_kind(*log, TrafficRow::Kind(kind));
    QVERIFY(!marked.isEmpty());
    for (int i = 0; i < log->rowCount(); ++i) {
        if (log->row(i).kind == TrafficRow::Kind(kind))
            QVERIFY(log->data(log->index(i, 0), Qt::BackgroundRole).isValid());
    }
    if (kind == TrafficRow::Stale) {
        // The whole late frame, with the id it echoes.
        QCOMPARE(marked[0].id, 179);
        QVERIFY(marked[0].bytes.startsWith(SOH + "1A" + id_field(179)));
        QVERIFY(marked[0].bytes.endsWith("\r"));
    } else {
        // Every noise byte shows up, and no reply lost a byte to it.
        for (const TrafficRow &r : marked) {
            QVERIFY(!r.bytes.contains('\x01'));
            QVERIFY(!r.bytes.contains('\r'));
        }
        for (const TrafficRow &r : rows_of_kind(*log, TrafficRow::Reply))
            QVERIFY(r.bytes.startsWith(SOH + "1A"));
        QCOMPARE(rows_of_kind(*log, TrafficRow::Reply).size(), 3);
    }
}

void TestTrafficLog::lost_line_is_marked()
{
    SimulatedProcessor::Faults silent;
    silent.silent = true;
    sim->set_faults(silent);
    log->set_listening(true);
    link->read_item(65);
    // Closes the line only once the read is on the wire, so a request is pending when the line
    // goes.
    QVERIFY(QTest::qWaitFor([&] { return link->pending_count() == 1; }, WAIT_MS));
    sim->close_line();
    QVERIFY(QTest::qWaitFor([&] { return link->link_state() == SerialCommand::LinkState::Lost; },
                            WAIT_MS));
    QVERIFY(settle(0, 1));

    const QList<TrafficRow> lost = rows_of_kind(*log, TrafficRow::LineLost);
    QCOMPARE(lost.size(), 1);
    // The pending read is ended as timed out, and the line's loss is a row of its own.
    QVERIFY(!lost[0].bytes.isEmpty()); // the system's reason
    const QList<TrafficRow> ended = rows_of_kind(*log, TrafficRow::TimedOut);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].id, 65);
    QVERIFY(log->data(log->index(log->rowCount() - 1, 0), Qt::BackgroundRole).isValid());
}

void TestTrafficLog::nothing_is_kept_while_nobody_listens()
{
    // While the log is not listening the tap stays inactive, and take hands out nothing. Counts
    // passed to settle keep rising across phases, because updates is never reset within a test.
    std::shared_ptr<TrafficTap> tap = link->traffic_tap();
    QVERIFY(!tap->active());
    link->read_item(179);
    QVERIFY(settle(1));
    QCOMPARE(log->rowCount(), 0);
    std::vector<TrafficEvent> events;
    QCOMPARE(tap->take(&events), uint64_t(0));
    QVERIFY(events.empty());

    log->set_listening(true);
    QVERIFY(tap->active());
    link->read_item(179);
    QVERIFY(settle(2));
    QCOMPARE(log->rowCount(), 2);

    log->set_listening(false);
    QVERIFY(!tap->active());
    link->read_item(179);
    QVERIFY(settle(3));
    QCOMPARE(log->rowCount(), 2);
}

void TestTrafficLog::pause_keeps_rows_out_and_counts_them()
{
    log->set_listening(true);
    link->read_item(179);
    QVERIFY(settle(1));
    QCOMPARE(log->rowCount(), 2);

    // The two reads while paused make four events, a Sent and a Reply each. On resume they show up
    // as one Skipped row counting 4, and the round-trip figures kept counting them all along.
    log->set_paused(true);
    link->read_item(179);
    link->read_item(65);
    QVERIFY(settle(3));
    QCOMPARE(log->rowCount(), 2);
    // The figures go on while paused.
    QCOMPARE(log->stats().round_trips, 3);

    log->set_paused(false);
    QCOMPARE(log->rowCount(), 3);
    QCOMPARE(log->row(2).kind, TrafficRow::Skipped);
    QCOMPARE(log->row(2).skipped, quint64(4));
    link->read_item(179);
    QVERIFY(settle(4));
    QCOMPARE(log->rowCount(), 5);

    log->clear();
    QCOMPARE(log->rowCount(), 0);
}

void TestTrafficLog::row_cap_holds()
{
    // Driven through a tap of its own: twelve thousand events, taken in
    // batches as the view's timer would, and one batch larger than the cap.
    auto tap = std::make_shared<TrafficTap>();
    TrafficLog big(tap);
    QAbstractItemModelTester tester(&big, QAbstractItemModelTester::FailureReportingMode::QtTest);
    big.set_listening(true);
    const QByteArray frame = SOH + "1A" + id_field(179) + "\r";
    int next = 0;
    // Each event's id is its running number modulo 336. Rows kept in order then show ids rising by
    // one and wrapping back to 0.
    auto record = [&](int n) {
        for (int i = 0; i < n; ++i, ++next)
            tap->record(TrafficEvent::Sent, next % 336, 'A', frame);
    };
    for (int batch = 0; batch < 12; ++batch) {
        record(1000);
        big.poll();
        QCOMPARE(big.rowCount(), std::min(next, TrafficLog::DEFAULT_ROW_CAP));
    }
    // The oldest rows made room: the table holds the newest, in order.
    QCOMPARE(big.row(0).id, 2000 % 336);
    QCOMPARE(big.row(big.rowCount() - 1).id, (next - 1) % 336);
    for (int i = 1; i < big.rowCount(); ++i)
        QCOMPARE(big.row(i).id, (big.row(i - 1).id + 1) % 336);

    // A single take larger than the cap still keeps only the newest rows.
    record(TrafficLog::DEFAULT_ROW_CAP + 500);
    big.poll();
    QCOMPARE(big.rowCount(), TrafficLog::DEFAULT_ROW_CAP);
    QCOMPARE(big.row(big.rowCount() - 1).id, (next - 1) % 336);

    // More than the tap holds between two takes: the loss is a row of its own.
    record(20000);
    big.poll();
    QCOMPARE(big.rowCount(), TrafficLog::DEFAULT_ROW_CAP);
    bool noted = false;
    for (int i = 0; i < big.rowCount(); ++i)
        noted = noted || big.row(i).kind == TrafficRow::Skipped;
    QVERIFY(noted);
    QCOMPARE(big.row(big.rowCount() - 1).id, (next - 1) % 336);
}

void TestTrafficLog::statistics_of_the_last_ten_seconds()
{
    auto tap = std::make_shared<TrafficTap>();
    TrafficLog figures(tap);
    figures.set_listening(true);
    const QByteArray request = SOH + "1A" + id_field(70) + "\r";
    const QByteArray reply = SOH + "1A" + id_field(70) + " 3F800000\r";
    // Twenty round trips of 1 to 20 ms, one lost request.
    qint64 t = TrafficTap::steady_now_ns() - 5'000'000'000;
    const qint64 wall = QDateTime::currentMSecsSinceEpoch() - 5000;
    for (int i = 1; i <= 20; ++i) {
        tap->record_at(wall, t, TrafficEvent::Sent, 70, 'A', request);
        t += i * 1'000'000;
        tap->record_at(wall, t, TrafficEvent::Reply, 70, 'A', reply);
        t += 1'000'000;
    }
    tap->record_at(wall, t, TrafficEvent::Sent, 70, 'A', request);
    tap->record_at(wall, t + 2'500'000'000, TrafficEvent::TimedOut, 70, 'A', QByteArray());
    figures.poll();

    const TrafficLog::Stats s = figures.stats();
    QCOMPARE(s.round_trips, 20);
    QCOMPARE(s.lost, 1);
    // The round trips are 1 to 20 ms, a mean of 210 / 20 = 10.5. The 95th percentile is 19, the
    // nineteenth of twenty sorted values. The lost request adds no round trip.
    QCOMPARE(s.rtt_mean_ms, 10.5);
    QCOMPARE(s.rtt_p95_ms, 19.0);
    QVERIFY(s.requests_per_s > 0);
    // Row 1 is the first reply, whose wire value 3F800000 must decode to the text 1.
    QCOMPARE(figures.row(1).value, QStringLiteral("1"));
    QVERIFY(TrafficLog::stats_text(s).contains(QStringLiteral("1 lost")));
}

QTEST_MAIN(TestTrafficLog)
#include "test_traffic_log.moc"
