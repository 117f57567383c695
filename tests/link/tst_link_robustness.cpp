// Whatever the line brings, the receiver stays inside its buffer and is
// ready for the next well-formed reply; ports that never open or a far end
// that never reads do not hold up the program.

#include "far_end.h"
#include "frames.h"
#include "item_codec.h"
#include "link_check.h"
#include "port_listener.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "test_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray SOH("\x01", 1);
// The read reply for item 262 (id field "061") carrying the float 1.0.
const QByteArray REPLY = SOH + "1A061 3F800000\r";
const QByteArray ACK = SOH + "1W061 \r";
// Only keeps a broken link from hanging the test: a reply or one request's
// time-out, and a margin that load never comes near.
constexpr int WAIT_MS = link_check::REPLY_MS;

// Streams a noisy or broken line brings: heavy in start bytes, station
// characters and carriage returns, with long runs and stretches far beyond
// the receive buffer.
QByteArray random_stream(std::mt19937 &rng)
{
    static const char frame_bytes[] = "\x01\x01\x01"
                                      "111\r\r\rAW 0123456789ABCDEF";
    const int length = rng() % 4 == 0 ? 120 + int(rng() % 400) : int(rng() % 40);
    QByteArray out;
    while (out.size() < length) {
        const uint32_t pick = rng() % 10;
        if (pick < 6) {
            out.append(frame_bytes[rng() % (sizeof frame_bytes - 1)]);
        } else if (pick < 8) {
            out.append(char(rng() & 0xFF));
        } else if (pick < 9) {
            // A run of one byte, up to past the buffer's end.
            out.append(QByteArray(1 + int(rng() % 200), frame_bytes[rng() % 7]));
        } else {
            // A well-formed frame inside the noise.
            out.append(rng() % 2 ? REPLY : ACK);
        }
    }
    return out;
}

// Cuts `data` into 1 to 6 pieces at random places.
QList<QByteArray> random_pieces(const QByteArray &data, std::mt19937 &rng)
{
    QList<QByteArray> pieces;
    int from = 0;
    const int cuts = int(rng() % 6);
    for (int i = 0; i < cuts && from < data.size(); ++i) {
        const int to = from + 1 + int(rng() % uint32_t(data.size() - from));
        pieces << data.mid(from, to - from);
        from = to;
    }
    if (from < data.size())
        pieces << data.mid(from);
    return pieces;
}

// Arms the receiver as the sender does: the item is recorded for reads and
// writes alike, since acknowledgements echo it too.
void await(Receiver &r, char letter)
{
    r.reset();
    r.expected_letter = letter;
    if (letter != 'X')
        r.awaited_id = 262;
}

// What the worker acts on. The bytes left in the buffer after a reset may
// differ with the cut, as a reset drops the rest of its arrival; they answer
// nothing, since the next request starts from an empty buffer.
struct Outcome {
    bool reply = false;
    bool ack = false;
    QByteArray value;
    char letter = 0;
    bool operator==(const Outcome &o) const
    {
        return reply == o.reply && ack == o.ack && value == o.value && letter == o.letter;
    }
};

Outcome outcome(const Receiver &r)
{
    return {r.reply_complete, r.write_acknowledged,
            r.reply_complete ? r.value_text() : QByteArray(), r.expected_letter};
}

QString check_invariants(const Receiver &r)
{
    if (r.byte_count > RECEIVE_BUFFER_SIZE)
        return QString("byte count %1").arg(r.byte_count);
    if (r.scan_position > r.byte_count)
        return QString("scan position %1 past %2").arg(r.scan_position).arg(r.byte_count);
    if (r.frame_state < 1 || r.frame_state > 4)
        return QString("frame state %1").arg(r.frame_state);
    if (r.expected_letter != 'A' && r.expected_letter != 'W' && r.expected_letter != 'X')
        return QString("letter %1").arg(int(r.expected_letter));
    if (r.reply_complete && r.value_text().size() > RECEIVE_BUFFER_SIZE - 7)
        return "value text longer than the buffer";
    return QString();
}

} // namespace

class TestLinkRobustness : public QObject {
    Q_OBJECT
private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void random_streams_data();
    void random_streams();
    void random_bursts_on_a_port_data();
    void random_bursts_on_a_port();
    void ports_that_never_open_data();
    void ports_that_never_open();
    void far_end_that_never_reads();
    void reply_after_the_time_out();
    void stale_flood_prints_a_few_lines_a_second_data();
    void stale_flood_prints_a_few_lines_a_second();
};

void TestLinkRobustness::random_streams_data()
{
    QTest::addColumn<uint32_t>("seed");
    for (uint32_t seed : {3u, 1009u, 65537u, 777777u})
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void TestLinkRobustness::random_streams()
{
    QFETCH(uint32_t, seed);
    std::mt19937 rng(seed);
    const char letters[] = {'A', 'W', 'X'};

    for (int round = 0; round < 1500; ++round) {
        const char letter = letters[rng() % 3];
        const QByteArray stream = random_stream(rng);

        // The same bytes in one arrival and in random pieces end alike.
        Receiver whole;
        await(whole, letter);
        whole.take(stream.constData(), stream.size());
        QString broken = check_invariants(whole);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));

        Receiver pieces;
        await(pieces, letter);
        for (const QByteArray &piece : random_pieces(stream, rng)) {
            pieces.take(piece.constData(), piece.size());
            broken = check_invariants(pieces);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
        QVERIFY2(outcome(whole) == outcome(pieces),
                 qPrintable("split changes the outcome of " + stream.toHex()));
        if (letter == 'X')
            QVERIFY(!whole.reply_complete && !whole.write_acknowledged);

        // The next request's reply is recognised whatever came before,
        // also when it comes byte by byte.
        const char next = rng() % 2 ? 'A' : 'W';
        await(pieces, next);
        const QByteArray reply = (rng() % 2 ? SOH : QByteArray()) + (next == 'A' ? REPLY : ACK);
        for (const QByteArray &piece : random_pieces(reply, rng))
            pieces.take(piece.constData(), piece.size());
        if (next == 'A') {
            QVERIFY(pieces.reply_complete);
            QCOMPARE(pieces.value_text(), QByteArray("3F800000"));
        } else {
            QVERIFY(pieces.write_acknowledged);
        }
    }
}

void TestLinkRobustness::random_bursts_on_a_port_data()
{
    QTest::addColumn<uint32_t>("seed");
    QTest::newRow("seed 11") << 11u;
    QTest::newRow("seed 4711") << 4711u;
}

void TestLinkRobustness::random_bursts_on_a_port()
{
    // The port's reading side as the worker runs it, fed through a real
    // pseudo-terminal with bursts of up to several kilobytes.
    QFETCH(uint32_t, seed);
    std::mt19937 rng(seed);
    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    QSerialPort port(far.slave);
    QVERIFY(port.open(QIODevice::ReadWrite));
    Receiver receiver;
    PortReader reader(&port, &receiver); // its receive() runs here
    qint64 delivered = 0;
    connect(&port, &QSerialPort::readyRead, this, [&] { delivered += port.bytesAvailable(); });
    connect(&port, &QSerialPort::readyRead, &reader, &PortReader::receive);
    const char letters[] = {'A', 'W', 'X'};

    qint64 sent = 0;
    for (int round = 0; round < 30; ++round) {
        {
            std::lock_guard<std::mutex> guard(receiver.mutex);
            await(receiver, letters[rng() % 3]);
        }
        QByteArray burst;
        const int streams = 1 + int(rng() % 20);
        for (int i = 0; i < streams; ++i)
            burst += random_stream(rng);
        QVERIFY(far.send(burst));
        sent += burst.size();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, sent, WAIT_MS);
        {
            std::lock_guard<std::mutex> guard(receiver.mutex);
            const QString broken = check_invariants(receiver);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
            await(receiver, 'A');
        }
        QVERIFY(far.send(REPLY));
        sent += REPLY.size();
        QTRY_COMPARE_WITH_TIMEOUT(delivered, sent, WAIT_MS);
        std::lock_guard<std::mutex> guard(receiver.mutex);
        QVERIFY(receiver.reply_complete);
        QCOMPARE(receiver.value_text(), QByteArray("3F800000"));
    }
}

void TestLinkRobustness::ports_that_never_open_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "directory";
    QTest::newRow("plain file") << "file";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("terminal not yet unlocked") << "locked";
}

void TestLinkRobustness::ports_that_never_open()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath("port");
    if (kind == "directory") {
        path = dir.path();
    } else if (kind == "file") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x01"
                "1A601 3F800000\r");
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // A terminal whose far end has not unlocked it refuses to open.
    const int locked = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (kind == "locked") {
        QVERIFY(locked >= 0);
        path = QString::fromLocal8Bit(::ptsname(locked));
    }
    struct CloseLocked {
        int fd;
        ~CloseLocked()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } close_locked{locked};

    SerialCommand link;
    decode_into_test_store(&link);
    QVERIFY(!link.open_port(path));
    QVERIFY(!link.port_open());
    link.read_item(262);
    QCOMPARE(link.queue_length(), 1);

    SimulatedProcessor sim;
    QVERIFY(sim.start());

    // A port that works is another line: what waited for the one that
    // never opened is dropped, and the link serves what is asked now.
    QSignalSpy updated(&link, &SerialCommand::replyArrived);
    QVERIFY(link.open_port(sim.device_path()));
    QCOMPARE(link.queue_length(), 0);
    link.read_item(262);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, WAIT_MS);
    QCOMPARE(sim.received_frames().size(), 1);
    QCOMPARE(link.lost_count(), 0u);
}

void TestLinkRobustness::far_end_that_never_reads()
{
    // A request lies unread in the terminal; changing ports still returns
    // at once, and the request on the wire is lost once.
    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    // The writes' diagnostic lines are not what this test is about.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg)
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{previous};
    SerialCommand link;
    decode_into_test_store(&link);
    QVERIFY(link.open_port(far.slave));
    for (int i = 0; i < 50; ++i)
        link.write_item(3, QString(200, QChar('x')));
    link.read_item(262);
    QSignalSpy updated(&link, &SerialCommand::replyArrived);
    QTRY_COMPARE_WITH_TIMEOUT(link.pending_count(), 1, WAIT_MS);

    SimulatedProcessor sim;
    QVERIFY(sim.start());
    // Nobody ever reads the first terminal: an open that waited for it to
    // drain would never return.
    // What was queued for the first line never reaches the processor on
    // the second.
    QVERIFY(link.open_port(sim.device_path()));
    QTRY_COMPARE_WITH_TIMEOUT(link.lost_count(), 1u, WAIT_MS);
    QCOMPARE(link.queue_length(), 0);
    link.read_item(262);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, WAIT_MS);
    QCOMPARE(sim.received_frames().size(), 1);
    QCOMPARE(link.lost_count(), 1u);
}

void TestLinkRobustness::reply_after_the_time_out()
{
    // The request is lost once its time is up; its reply, coming later to
    // an idle line, is neither stored nor counted, and the line serves on.
    // The far end answers only once the link has counted the request lost.
    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    ItemStore processor;
    QVERIFY(processor.decode(262, "3F800000"));
    decode_item_value(262, "00000000");
    SerialCommand link;
    decode_into_test_store(&link);
    QVERIFY(link.open_port(far.slave));
    QSignalSpy updated(&link, &SerialCommand::replyArrived);
    link.read_item(262);
    const QByteArray request = far.next_frame();
    QCOMPARE(request, frames::read_request(262));
    QTRY_COMPARE_WITH_TIMEOUT(link.lost_count(), 1u, WAIT_MS);
    QCOMPARE(link.pending_count(), 0);

    QVERIFY(far.answer(request, processor));
    QTRY_COMPARE_WITH_TIMEOUT(link.stale_count(), 1u, WAIT_MS);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(get_item_text(262), QString("0"));

    // A new request is served normally.
    link.read_item(262);
    const QByteArray again = far.next_frame();
    QCOMPARE(again, frames::read_request(262));
    QVERIFY(far.answer(again, processor));
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, WAIT_MS);
    QCOMPARE(get_item_text(262), QString("1"));
    QCOMPARE(link.processed_count(), 1u);
    QCOMPARE(link.lost_count(), 1u);
    QCOMPARE(link.stale_count(), 1u);
}

QTEST_MAIN(TestLinkRobustness)
namespace {

std::mutex stale_lines_mutex;
QStringList stale_lines;

void collect_stale_lines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && message.startsWith("Stale reply dropped")) {
        std::lock_guard<std::mutex> guard(stale_lines_mutex);
        stale_lines << message;
    }
}

} // namespace

void TestLinkRobustness::stale_flood_prints_a_few_lines_a_second_data()
{
    QTest::addColumn<bool>("awaiting");
    QTest::newRow("nothing awaited") << false;
    QTest::newRow("a read awaited") << true;
}

// A flood of replies nobody asked for is counted in full, but its debug
// lines are held to a few a second; the lines held back are counted in the
// next one let through.
void TestLinkRobustness::stale_flood_prints_a_few_lines_a_second()
{
    QFETCH(bool, awaiting);
    constexpr int FRAMES = 4000;
    FarEnd far;
    QVERIFY(!far.slave.isEmpty());
    {
        std::lock_guard<std::mutex> guard(stale_lines_mutex);
        stale_lines.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(collect_stale_lines);
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{previous};
    SerialCommand link;
    decode_into_test_store(&link);
    QVERIFY(link.open_port(far.slave));
    if (awaiting) {
        link.read_item(262);
        QVERIFY(!far.next_frame().isEmpty()); // never answered
    }
    QElapsedTimer flooding;
    flooding.start();
    // Item 180 (0B4): the reply to a request long gone.
    const QByteArray stale = QByteArray("\x01") + "1AB40 40000000\r";
    QByteArray burst;
    for (int i = 0; i < 100; ++i)
        burst += stale;
    for (int i = 0; i < FRAMES / 100; ++i)
        QVERIFY(far.send(burst));
    QTRY_COMPARE_WITH_TIMEOUT(link.stale_count(), uint32_t(FRAMES), WAIT_MS);
    const qint64 seconds = flooding.elapsed() / 1000;

    QStringList lines;
    {
        std::lock_guard<std::mutex> guard(stale_lines_mutex);
        lines = stale_lines;
    }
    // (None at all is possible: the rows share the limit, and a row may
    // fall within the second another row used up.)
    // A few a second: however long the flood took on this machine.
    QVERIFY2(lines.size() <= 3 * (seconds + 2),
             qPrintable(QString("%1 lines in %2 s").arg(lines.size()).arg(seconds)));
    int told = 0;
    const QRegularExpression more(QStringLiteral("\\((\\d+) more\\)$"));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = more.match(line);
        told += 1 + (m.hasMatch() ? m.captured(1).toInt() : 0);
    }
    QVERIFY(told <= FRAMES);
}

#include "tst_link_robustness.moc"
