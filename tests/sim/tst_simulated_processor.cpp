// The simulated processor, exercised from the slave side of its
// pseudo-terminal exactly as a serial port would see it, and over its TCP
// port as a program behind a serial device server would.

#include "item_store.h"
#include "item_table.h"
#include "simulated_processor.h"
#include "test_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SimulatedProcessor::Faults)

namespace {

const QByteArray SOH("\x01", 1);

// The id field: the three hex digits of the id in the order d2 d3 d1.
QByteArray id_field(int id)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return QByteArray() + h[1] + h[2] + h[0];
}

QByteArray read_request(int id)
{
    return SOH + "1A" + id_field(id) + "\r";
}

QByteArray write_request(int id, const QByteArray &value)
{
    return SOH + "1W" + id_field(id) + value + "\r";
}

QByteArray read_reply(int id, const QByteArray &value, char station = '1')
{
    return SOH + station + "A" + id_field(id) + " " + value + "\r";
}

QByteArray write_ack(int id)
{
    return SOH + "1W" + id_field(id) + " \r";
}

float float_of(const QByteArray &hex)
{
    bool ok = false;
    const uint32_t bits = hex.toUInt(&ok, 16);
    if (!ok || hex.size() != 8)
        return qQNaN();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Connects to the simulator's TCP port on loopback; the descriptor, or -1
// with the system's error in errno.
int connect_tcp(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The slave end of the pseudo-terminal, opened the way a serial port
// opens it (its terminal settings are left as the simulator made them), or
// a TCP connection to the simulator.
class Line {
public:
    explicit Line(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    struct Tcp {
        quint16 port;
    };
    explicit Line(Tcp tcp) : fd_(connect_tcp(tcp.port)), socket_(true) {}
    ~Line() { close(); }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(const QByteArray &bytes)
    {
        // A connection the simulator closed must not end the test with
        // SIGPIPE.
        const ssize_t sent =
            socket_ ? ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
                    : ::write(fd_, bytes.constData(), size_t(bytes.size()));
        return sent == bytes.size();
    }

    // Bytes up to and including the next carriage return; whatever came
    // when nothing complete arrives within timeout_ms (a limit a loaded
    // machine never comes near; only a missing reply waits that long).
    QByteArray reply(int timeout_ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pending_.contains('\r')) {
            const qint64 left = timeout_ms - clock.elapsed();
            if (left <= 0 || !fill(int(left)))
                break;
        }
        const int end = pending_.indexOf('\r');
        const QByteArray out = end < 0 ? pending_ : pending_.left(end + 1);
        pending_.remove(0, out.size());
        return out;
    }

    // Everything that arrives within ms milliseconds.
    QByteArray collect(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 left;
        while ((left = ms - clock.elapsed()) > 0)
            fill(int(left));
        const QByteArray out = pending_;
        pending_.clear();
        return out;
    }

    QByteArray transact(const QByteArray &request)
    {
        if (!send(request))
            return QByteArray();
        return reply();
    }

    // True once the other side has hung up: poll reports it, or a read
    // meets end of file, an I/O error or a reset.
    bool hung_up()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
            return true;
        char c;
        const ssize_t r = ::read(fd_, &c, 1);
        return r == 0 || (r < 0 && (errno == EIO || errno == ECONNRESET));
    }

private:
    bool fill(int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN))
            return false;
        char buf[256];
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r <= 0)
            return false;
        pending_.append(buf, int(r));
        return true;
    }

    int fd_;
    bool socket_ = false;
    QByteArray pending_;
};

QByteArray value_of(const QByteArray &reply)
{
    return reply.size() >= 8 ? reply.mid(7, reply.size() - 8) : QByteArray();
}

// Raw bytes of an item as the simulator holds them; "" without storage.
QByteArray raw_bytes(SimulatedProcessor &sim, int id)
{
    uint8_t type = 0;
    void *p = sim.store().storage(id, &type);
    if (!p)
        return QByteArray();
    std::lock_guard<std::mutex> g(sim.store().lock());
    return QByteArray(static_cast<const char *>(p), item_table[id].size);
}

} // namespace

class TestSimulatedProcessor : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void read_only_writes_data();
    void read_only_writes();
    void framing_data();
    void framing();
    void random_garbage_from_the_program();
    void live_values();
    void changes_behind_the_programs_back();
    void pinned_item_acknowledges_writes_and_keeps_its_value();
    void faults_data();
    void faults();
    void emulated_line_time_data();
    void emulated_line_time();
    void only_the_first_replies_delayed();
    void close_line_hangs_up_and_restarts();
    void serves_again_after_the_port_reopens();
    void link_path();
    void tcp_beside_the_pseudo_terminal();
    void tcp_connections_end_as_a_line_does();
};

void TestSimulatedProcessor::reads_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("float: meter factor 1.0") << 179 << QByteArray("3F800000");
    QTest::newRow("byte: station id") << 1 << QByteArray("01");
    QTest::newRow("long: LCD line 1") << 206 << QByteArray("00001046");
    QTest::newRow("text: model") << 3 << QByteArray("QRX-M714");
    QTest::newRow("text: calibration date") << 225 << QByteArray("2/1/2011");
    QTest::newRow("range record: output 1")
        << 123 << QByteArray("0146420000004080000041A000003F19999A3F8CCCCD41400000");
    QTest::newRow("empty slot") << 16 << QByteArray();
    QTest::newRow("beyond the dictionary") << 400 << QByteArray();
}

void TestSimulatedProcessor::reads()
{
    QFETCH(int, id);
    QFETCH(QByteArray, value);
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    QCOMPARE(line.transact(read_request(id)), read_reply(id, value));
    // Nothing more: a line that echoed would send our reply back as a request.
    QCOMPARE(line.collect(50), QByteArray());
    QCOMPARE(sim.received_frames(), QList<QByteArray>{read_request(id)});
}

void TestSimulatedProcessor::writes_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("read_back");
    QTest::addColumn<QString>("text");
    QTest::newRow("float") << 179 << QByteArray("3FC00000") << QByteArray("3FC00000")
                           << QStringLiteral("1.5");
    QTest::newRow("float, lower-case digits")
        << 72 << QByteArray("3e23d70a") << QByteArray("3E23D70A") << QStringLiteral("0.1599999964");
    QTest::newRow("byte") << 1 << QByteArray("0C") << QByteArray("0C") << QStringLiteral("12");
    QTest::newRow("long") << 64 << QByteArray("0000002A") << QByteArray("0000002A")
                          << QStringLiteral("42");
    // Item 3 holds 16 characters and its terminator.
    QTest::newRow("text cut to its size")
        << 3 << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << QByteArray("ABCDEFGHIJKLMNOP")
        << QStringLiteral("ABCDEFGHIJKLMNOP");
    QTest::newRow("text shorter than before")
        << 6 << QByteArray("X9") << QByteArray("X9") << QStringLiteral("X9");
    // Sent with a zero slope; the stored slope follows Om 4, OM 20, Vm 0, VM 100.
    QTest::newRow("range record, slope recomputed")
        << 123 << QByteArray("0141000000004080000041A000000000000042C8000000000000")
        << QByteArray("01413E23D70A4080000041A000000000000042C8000000000000") << QString();
}

void TestSimulatedProcessor::writes()
{
    QFETCH(int, id);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, read_back);
    QFETCH(QString, text);
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    QCOMPARE(line.transact(write_request(id, written)), write_ack(id));
    QCOMPARE(line.transact(read_request(id)), read_reply(id, read_back));
    if (!text.isNull())
        QCOMPARE(sim.item_text(id), text);
}

void TestSimulatedProcessor::read_only_writes_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("alarm block") << 137 << QByteArray("ABCDEFGH");
    QTest::newRow("block 13") << 13 << QByteArray("ZZ");
    QTest::newRow("block 141") << 141 << QByteArray("");
    QTest::newRow("menu node") << 301 << QByteArray("9|9");
    QTest::newRow("empty slot") << 16 << QByteArray("01");
    QTest::newRow("beyond the dictionary") << 999 << QByteArray("3F800000");
}

void TestSimulatedProcessor::read_only_writes()
{
    QFETCH(int, id);
    QFETCH(QByteArray, written);
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    const QByteArray before = line.transact(read_request(id));
    const QByteArray raw_before = raw_bytes(sim, id);
    const QString alarm_low = sim.item_text(290); // a field inside block 137

    QCOMPARE(line.transact(write_request(id, written)), write_ack(id));
    QCOMPARE(line.transact(read_request(id)), before);
    QCOMPARE(raw_bytes(sim, id), raw_before);
    QCOMPARE(sim.item_text(290), alarm_low);
}

void TestSimulatedProcessor::framing_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<int>("frames"); // complete frames the simulator records
    const QByteArray dmf = read_reply(179, "3F800000");
    const QByteArray req = read_request(179);
    QTest::newRow("garbage before") << QByteArrayList{"\x55\xAA\r" + req} << dmf << 1;
    QTest::newRow("broken-off frame before") << QByteArrayList{SOH + "1A", req} << dmf << 1;
    QTest::newRow("split after the third byte")
        << QByteArrayList{req.left(3), req.mid(3)} << dmf << 1;
    QByteArrayList single;
    for (char c : req)
        single << QByteArray(1, c);
    QTest::newRow("one byte at a time") << single << dmf << 1;
    QTest::newRow("two requests in one write")
        << QByteArrayList{req + read_request(1)} << dmf + read_reply(1, "01") << 2;
    QTest::newRow("other station, then ours") << QByteArrayList{SOH + "2AB30\r", req} << dmf << 2;
    QTest::newRow("unknown command, then a read")
        << QByteArrayList{SOH + "1QB30\r", req} << dmf << 2;
    QTest::newRow("bad id digits, then a read") << QByteArrayList{SOH + "1AXY0\r", req} << dmf << 2;
    QTest::newRow("overlong junk after a start byte")
        << QByteArrayList{SOH + QByteArray(400, 'x'), req} << dmf << 1;
}

void TestSimulatedProcessor::framing()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, replies);
    QFETCH(int, frames);
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    for (const QByteArray &piece : pieces) {
        QVERIFY(line.send(piece));
        QTest::qWait(5);
    }
    QByteArray got;
    while (got.size() < replies.size()) {
        const QByteArray r = line.reply();
        if (r.isEmpty())
            break;
        got += r;
    }
    QCOMPARE(got, replies);
    QCOMPARE(line.collect(50), QByteArray());
    QCOMPARE(sim.received_frames().size(), frames);
}

void TestSimulatedProcessor::random_garbage_from_the_program()
{
    // Random bytes heavy in frame characters, some of them forming requests
    // of any command, id and value: the simulator keeps serving, and the
    // next well-formed read after each burst is answered with what it holds.
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());
    std::mt19937 rng(90210);
    static const char pool[] = "\x01\x01\x01"
                               "111\r\r\rAAWW0123456789ABCDEFabc";
    for (int round = 0; round < 40; ++round) {
        QByteArray burst;
        const int length = round % 5 == 0 ? 300 + int(rng() % 900) : int(rng() % 120);
        while (burst.size() < length) {
            const uint32_t pick = rng() % 10;
            if (pick < 7)
                burst.append(pool[rng() % (sizeof pool - 1)]);
            else if (pick < 9)
                burst.append(char(rng() & 0xFF));
            else
                burst.append(QByteArray(1 + int(rng() % 300), pool[rng() % 7]));
        }
        QVERIFY(line.send(burst));
        // Item 1 is a plain byte item; the burst may have written it.
        QVERIFY(line.send(read_request(1)));
        const QByteArray wanted = SOH + "1A" + id_field(1) + " ";
        QByteArray reply;
        for (int i = 0; i < 500 && !reply.startsWith(wanted); ++i) {
            reply = line.reply();
            if (reply.isEmpty())
                break;
            // A broken-off reply to a garbage frame may run into ours.
            const int at = reply.lastIndexOf(wanted);
            if (at > 0)
                reply = reply.mid(at);
        }
        QVERIFY2(reply.startsWith(wanted), qPrintable("round " + QString::number(round)));
        QCOMPARE(value_of(reply), sim.store().wire_value(1));
        QVERIFY(sim.running());
    }
}

void TestSimulatedProcessor::live_values()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());
    auto read = [&](int id) { return float_of(value_of(line.transact(read_request(id)))); };

    const float tau = read(237);
    QVERIFY2(tau > 400 && tau < 500, qPrintable(QString::number(tau)));
    QTRY_VERIFY_WITH_TIMEOUT(read(237) != tau, 60000); // it moves by itself

    // The process values hang together.
    const double density = read(70);
    QVERIFY2(density > 0.8 && density < 1.0, qPrintable(QString::number(density)));
    const double sg = read(71);
    QVERIFY(qAbs(sg - density / 0.99904) < 2e-3);
    QVERIFY(qAbs(read(59) - (141.5 / sg - 131.5)) < 0.1);
    QVERIFY(qAbs(read(60) - 1.0e6 / read(237)) < 0.5);
    QVERIFY(qAbs(read(120) - (4.0 + (density - 0.6) * 16.0 / 0.5)) < 0.05);
    const double temp = read(65);
    QVERIFY(qAbs(read(121) - (4.0 + temp * 16.0 / 200.0)) < 0.05);

    // A new K0 moves the density by about as much.
    const float k0 = float_of(value_of(line.transact(read_request(72))));
    QCOMPARE(line.transact(write_request(72, "3F19999A")), write_ack(72)); // 0.6
    const double shift = read(70) - density;
    QVERIFY2(qAbs(shift - (0.6 - k0)) < 0.02, qPrintable(QString::number(shift)));

    // The output clamps to its range, and holds the fixed value when asked.
    QCOMPARE(read(120), 20.0f);
    QCOMPARE(line.transact(write_request(126, "01")), write_ack(126));
    QCOMPARE(read(120), 12.0f);
}

void TestSimulatedProcessor::changes_behind_the_programs_back()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    sim.set_item_text(179, QStringLiteral("1.25"));
    QCOMPARE(line.transact(read_request(179)), read_reply(179, "3FA00000"));
    sim.set_item_text(5, QStringLiteral("0123456789ABCDEFGHIJ"));
    QCOMPARE(sim.item_text(5), QStringLiteral("0123456789ABCDE"));
    sim.set_item_text(123, QStringLiteral("0146000000003F80000040000000000000003F80000000000000"));
    uint8_t en, src;
    float vm, vM, oa, om, oM;
    QCOMPARE(sim.store().get_range(123, en, src, vm, vM, oa, om, oM), 0);
    QCOMPARE(om, 1.0f);
    QCOMPARE(oM, 2.0f);
    QCOMPARE(vM, 1.0f);

    // A measured value holds where it is put, and the values computed from
    // it follow it; released, it follows the process again.
    sim.set_item_text(70, QStringLiteral("0.9"));
    QCOMPARE(line.transact(read_request(70)), read_reply(70, "3F666666"));
    QCOMPARE(sim.item_text(70), QStringLiteral("0.8999999762"));
    const float sg = float_of(value_of(line.transact(read_request(71))));
    QVERIFY(qAbs(sg - 0.9 / 0.99904) < 1e-5);
    sim.release_item(70);
    QVERIFY(sim.item_text(70) != QStringLiteral("0.8999999762"));

    // Read-only items stay so.
    const QByteArray block = raw_bytes(sim, 137);
    sim.set_item_text(137, QStringLiteral("XYZ"));
    QCOMPARE(raw_bytes(sim, 137), block);
}

// A pinned settings item answers a write as usual but keeps its value, the
// way a processor treats a value it will not take; released, it takes
// writes again.
void TestSimulatedProcessor::pinned_item_acknowledges_writes_and_keeps_its_value()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    sim.pin_item(155);
    QCOMPARE(line.transact(write_request(155, "3F800000")), write_ack(155));
    QCOMPARE(line.transact(read_request(155)), read_reply(155, "00000000"));
    // Other items are not affected.
    QCOMPARE(line.transact(write_request(73, "3F800000")), write_ack(73));
    QCOMPARE(line.transact(read_request(73)), read_reply(73, "3F800000"));

    sim.release_item(155);
    QCOMPARE(line.transact(write_request(155, "3F800000")), write_ack(155));
    QCOMPARE(line.transact(read_request(155)), read_reply(155, "3F800000"));
}

void TestSimulatedProcessor::faults_data()
{
    QTest::addColumn<SimulatedProcessor::Faults>("faults");
    QTest::addColumn<QByteArray>("expected"); // "" for no reply at all
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("tcp");
    // Every fault behaves the same on either line.
    struct Row {
        const char *name;
        SimulatedProcessor::Faults faults;
        QByteArray expected;
        bool noise;
    };
    QList<Row> rows;
    const QByteArray dmf = read_reply(179, "3F800000");
    SimulatedProcessor::Faults f;

    f = {};
    f.extra_soh = true;
    rows.append({"extra 0x01", f, SOH + dmf, false});
    f = {};
    f.station = '7';
    rows.append({"wrong station", f, read_reply(179, "3F800000", '7'), false});
    f = {};
    f.split_pieces = 5;
    rows.append({"split in 5", f, dmf, false});
    f = {};
    f.split_pieces = 1000;
    rows.append({"split in more pieces than bytes", f, dmf, false});
    f = {};
    f.baud = 9600;
    f.reply_delay_ms = 30;
    rows.append({"paced at 9600 baud, delayed", f, dmf, false});
    f = {};
    f.baud = 19200;
    f.split_pieces = 3;
    f.extra_soh = true;
    rows.append({"paced, split, extra 0x01", f, SOH + dmf, false});
    f = {};
    f.noise = true;
    rows.append({"noise before", f, dmf, true});
    f = {};
    f.silent = true;
    rows.append({"silent", f, QByteArray(), false});
    f = {};
    f.drop_share = 1.0;
    rows.append({"drop all", f, QByteArray(), false});

    for (const Row &row : rows) {
        QTest::newRow(row.name) << row.faults << row.expected << row.noise << false;
        QTest::addRow("tcp: %s", row.name) << row.faults << row.expected << row.noise << true;
    }
}

void TestSimulatedProcessor::faults()
{
    QFETCH(SimulatedProcessor::Faults, faults);
    QFETCH(QByteArray, expected);
    QFETCH(bool, noise);
    QFETCH(bool, tcp);
    SimulatedProcessor sim;
    sim.set_faults(faults);
    QVERIFY(tcp ? sim.start_tcp() : sim.start());
    Line line = tcp ? Line(Line::Tcp{sim.tcp_port()}) : Line(sim.device_path());
    QVERIFY(line.is_open());

    for (int round = 0; round < 2; ++round) {
        QVERIFY(line.send(read_request(179)));
        if (expected.isEmpty()) {
            // Heard, not answered.
            QTRY_COMPARE_WITH_TIMEOUT(sim.received_frames().size(), round + 1, 60000);
            QCOMPARE(line.collect(300), QByteArray());
            continue;
        }
        const QByteArray got = line.reply();
        if (noise) {
            QVERIFY2(got.endsWith(expected), got.toHex().constData());
            const QByteArray prefix = got.left(got.size() - expected.size());
            QVERIFY(!prefix.isEmpty());
            QVERIFY(!prefix.contains('\x01'));
        } else {
            QCOMPARE(got, expected);
        }
    }
    QCOMPARE(sim.faults().station, faults.station);
}

void TestSimulatedProcessor::emulated_line_time_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("2400") << 2400;
    QTest::newRow("9600") << 9600;
}

void TestSimulatedProcessor::emulated_line_time()
{
    // A request and its reply take their line time one after the other: an
    // emulated line is never faster than a real one.
    QFETCH(int, baud);
    SimulatedProcessor sim;
    SimulatedProcessor::Faults f;
    f.baud = baud;
    sim.set_faults(f);
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    const QByteArray request = read_request(179);
    const QByteArray expected = read_reply(179, "3F800000");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(line.transact(request), expected);
    const double line_ms = (request.size() + expected.size()) * 10 * 1000.0 / baud;
    QVERIFY2(
        clock.nsecsElapsed() / 1e6 >= line_ms * 0.98,
        qPrintable(
            QString("%1 ms for %2 ms of line time").arg(clock.nsecsElapsed() / 1e6).arg(line_ms)));
}

void TestSimulatedProcessor::only_the_first_replies_delayed()
{
    SimulatedProcessor sim;
    SimulatedProcessor::Faults f;
    f.reply_delay_ms = 150;
    f.delayed_replies = 2;
    sim.set_faults(f);
    QVERIFY(sim.start());
    Line line(sim.device_path());
    QVERIFY(line.is_open());

    for (int left = 1; left >= 0; --left) {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(line.transact(read_request(179)), read_reply(179, "3F800000"));
        QVERIFY(clock.elapsed() >= 140);
        QCOMPARE(sim.faults().delayed_replies, left);
    }
    // The delay is used up: later replies come as the line allows.
    QCOMPARE(sim.faults().reply_delay_ms, 0);
    QCOMPARE(line.transact(read_request(179)), read_reply(179, "3F800000"));
}

void TestSimulatedProcessor::close_line_hangs_up_and_restarts()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    {
        Line line(sim.device_path());
        QVERIFY(line.is_open());
        QCOMPARE(line.transact(read_request(1)), read_reply(1, "01"));
        QVERIFY(!line.hung_up());

        sim.close_line();
        QVERIFY(!sim.running());
        QTRY_VERIFY_WITH_TIMEOUT(line.hung_up(), 60000);
    }

    // A new line, same processor: what was written before is still there.
    sim.set_item_text(1, QStringLiteral("7"));
    QVERIFY(sim.start());
    QVERIFY(sim.running());
    Line line(sim.device_path());
    QVERIFY(line.is_open());
    QCOMPARE(line.transact(read_request(1)), read_reply(1, "07"));
}

void TestSimulatedProcessor::serves_again_after_the_port_reopens()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    for (int round = 0; round < 3; ++round) {
        Line line(sim.device_path());
        QVERIFY(line.is_open());
        QCOMPARE(line.transact(read_request(179)), read_reply(179, "3F800000"));
        // Half a request left behind by a port that closes belongs to that
        // session only.
        QVERIFY(line.send(SOH + "1AB"));
        line.close();
        QTest::qWait(30); // let the simulator meet the closed line
    }
}

void TestSimulatedProcessor::link_path()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("tty"));

    SimulatedProcessor first;
    QVERIFY(first.start(link));
    QCOMPARE(first.link_path(), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.device_path());
    {
        Line line(link);
        QVERIFY(line.is_open());
        QCOMPARE(line.transact(read_request(179)), read_reply(179, "3F800000"));
    }

    // A second simulator takes the link over; the first one, stopping,
    // leaves it to the second.
    SimulatedProcessor second;
    QVERIFY(second.start(link));
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.device_path());
    first.stop();
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.device_path());
    second.stop();
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

    // A regular file is somebody's data: refused and left as it was.
    const QString file = dir.filePath(QStringLiteral("notes"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    SimulatedProcessor third;
    QVERIFY(!third.start(file));
    QVERIFY(!third.running());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
}

void TestSimulatedProcessor::tcp_beside_the_pseudo_terminal()
{
    // One processor on two lines: what one line writes the other reads, and
    // each line's requests and replies stay its own.
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    QVERIFY(sim.start_tcp());
    QVERIFY(sim.tcp_port() != 0);
    Line serial(sim.device_path());
    Line tcp(Line::Tcp{sim.tcp_port()});
    QVERIFY(serial.is_open());
    QVERIFY(tcp.is_open());

    QCOMPARE(tcp.transact(write_request(1, "07")), write_ack(1));
    QCOMPARE(serial.transact(read_request(1)), read_reply(1, "07"));
    const QByteArray request = read_request(1);
    QVERIFY(serial.send(request.left(3)));
    QCOMPARE(tcp.transact(read_request(179)), read_reply(179, "3F800000"));
    QCOMPARE(serial.collect(50), QByteArray());
    QVERIFY(serial.send(request.mid(3)));
    QCOMPARE(serial.reply(), read_reply(1, "07"));
    QCOMPARE(tcp.collect(50), QByteArray());

    // Either line may go and come back while the other is served on.
    sim.close_line();
    QVERIFY(sim.running());
    QCOMPARE(tcp.transact(read_request(1)), read_reply(1, "07"));
    QVERIFY(sim.start());
    QCOMPARE(tcp.transact(read_request(1)), read_reply(1, "07"));
    Line serial_again(sim.device_path());
    QVERIFY(serial_again.is_open());
    sim.stop_tcp();
    QCOMPARE(sim.tcp_port(), quint16(0));
    QTRY_VERIFY_WITH_TIMEOUT(tcp.hung_up(), 60000);
    QCOMPARE(serial_again.transact(read_request(1)), read_reply(1, "07"));
    QCOMPARE(sim.received_frames().size(), 7);
}

void TestSimulatedProcessor::tcp_connections_end_as_a_line_does()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start_tcp());
    const quint16 port = sim.tcp_port();
    Line first(Line::Tcp{port});
    QVERIFY(first.is_open());
    QCOMPARE(first.transact(read_request(1)), read_reply(1, "01"));

    // One program at a time: a new connection replaces the one before.
    Line second(Line::Tcp{port});
    QVERIFY(second.is_open());
    QCOMPARE(second.transact(read_request(1)), read_reply(1, "01"));
    QTRY_VERIFY_WITH_TIMEOUT(first.hung_up(), 60000);

    // The simulator ends a connection (in order, or with a reset), also
    // one it has not taken up yet, and goes on listening.
    for (const bool reset : {false, true}) {
        Line line(Line::Tcp{port});
        QVERIFY(line.is_open());
        QVERIFY(sim.close_connection(reset));
        QTRY_VERIFY_WITH_TIMEOUT(line.hung_up(), 60000);
        QVERIFY(sim.running());
    }
    QTRY_VERIFY_WITH_TIMEOUT(second.hung_up(), 60000);
    QVERIFY(!sim.close_connection());

    // A port no longer served refuses; the same port is served again at
    // once, not after the system's wait for old connections.
    sim.stop_tcp();
    QVERIFY(!sim.running());
    QCOMPARE(connect_tcp(port), -1);
    QCOMPARE(errno, ECONNREFUSED);
    QVERIFY(sim.start_tcp(port));
    QCOMPARE(sim.tcp_port(), port);
    Line again(Line::Tcp{port});
    QVERIFY(again.is_open());
    QCOMPARE(again.transact(read_request(1)), read_reply(1, "01"));

    // A port that another server holds is refused with the system's reason.
    SimulatedProcessor other;
    QString why;
    QVERIFY(!other.start_tcp(port, &why));
    QCOMPARE(why, qt_error_string(EADDRINUSE));
    QVERIFY(!other.running());
}

QTEST_GUILESS_MAIN(TestSimulatedProcessor)
#include "tst_simulated_processor.moc"
