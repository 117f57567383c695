// The link over TCP, as to a serial device server: SerialCommand against the
// simulated processor's TCP port on loopback, with a good line and a bad
// one, and connections that end or never begin.

#include "item_codec.h"
#include "line_port.h"
#include "link_check.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "test_store.h"
#include "traffic_tap.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

Q_DECLARE_METATYPE(SimulatedProcessor::Faults)
Q_DECLARE_METATYPE(PortAddress::Kind)

namespace {

// Built from a pointer and a length so that the array holds exactly the one start byte.
const QByteArray SOH("\x01", 1);
constexpr int REPLY_MS = link_check::REPLY_MS;

// The three upper-case hex digits of the id go out with the low two first and the high one last.
// For example, 262 is 0x106, so the digits "106" are sent as "061", and the frame is SOH "1A061"
// CR.
QByteArray read_frame(int id)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return SOH + "1A" + h[1] + h[2] + h[0] + "\r";
}

// The address is ordered as in read_frame, and the value follows it as already encoded text. For
// example, write_frame(262, "40800000") gives SOH "1W061" "40800000" CR.
QByteArray write_frame(int id, const QByteArray &value)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    return SOH + "1W" + h[1] + h[2] + h[0] + value + "\r";
}

// The host goes in as given, so an IPv6 host must come with its brackets, as "[::1]". Without a
// host, the IPv4 loopback is used.
QString tcp_name(quint16 port, const char *host = "127.0.0.1")
{
    return QStringLiteral("tcp://%1:%2").arg(QLatin1String(host)).arg(port);
}

// A loopback port that takes no connection: bound, so that nobody else gets
// it, and never listening, so that every connection to it is refused.
class ClosedPort {
public:
    // The socket is made in the initialiser list. The zeroed address leaves port 0, so bind takes
    // any free loopback port, and getsockname reads the chosen one back. If the socket, bind or
    // getsockname fails, port_ stays 0, and callers treat that as "no such port here".
    explicit ClosedPort(int family) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_storage address{};
        // Set per family below; bind reads it, and getsockname rewrites it with the real length.
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            size = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&address);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *a;
        }
        // The fd check comes first, so bind never runs on a socket that was not made.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        // The port comes back in network byte order and is turned into host order.
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    }
    // Closing the descriptor gives the port back to the system.
    ~ClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would share the descriptor, and both destructors would close it.
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    quint16 port() const { return port_; }
    // Exposed so that DeafPort can start listening on the same bound socket.
    int fd() const { return fd_; }

private:
    int fd_;
    // Stays 0 when any step of the constructor failed.
    quint16 port_ = 0;
};

// A listening port whose queue of connections is full: the system drops
// every further attempt unanswered, as a host that is switched off or cut
// off does.
class DeafPort {
public:
    // Listens with a backlog of 0, then fills that queue with one connection that nothing ever
    // accepts. Listen must come before the connect, or the filler would be refused. If any step
    // fails, the constructor returns early: ready_ stays false and filler_ stays -1, so the
    // destructor closes nothing.
    DeafPort()
    {
        if (closed_.fd() < 0 || closed_.port() == 0 || ::listen(closed_.fd(), 0) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(closed_.port());
        // A blocking connect, which completes because the queue still has room for this one
        // connection.
        ready_ = filler_ >= 0 &&
                 ::connect(filler_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // The body closes the filler first; the listening socket is closed after it, when closed_ is
    // destroyed.
    ~DeafPort()
    {
        if (filler_ >= 0)
            ::close(filler_);
    }
    DeafPort(const DeafPort &) = delete;
    DeafPort &operator=(const DeafPort &) = delete;

    bool ready() const { return ready_; }
    quint16 port() const { return closed_.port(); }

private:
    // Declared first, so it is bound before the constructor body listens on it.
    ClosedPort closed_{AF_INET};
    int filler_ = -1;
    bool ready_ = false;
};

} // namespace

// Each test runs against a fresh simulated processor served over TCP on loopback, and a fresh link
// already connected to it.
class TestTcpPort : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void requests_answered_data();
    void requests_answered();
    void dropped_replies_are_asked_again();
    void silent_processor_gives_no_answer();
    void connection_ends_are_lost_data();
    void connection_ends_are_lost();
    void connections_that_never_open_data();
    void connections_that_never_open();
    void baud_change_starts_an_epoch_and_sends_nothing();

private:
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<SerialCommand> link;
    QString name;
};

void TestTcpPort::initTestCase()
{
    VAROLUX_REQUIRE_LINK();
    // Turns off the debug messages of the link's logging category for every test in this case.
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.link.debug=false"));
}

// start_tcp must succeed before tcp_port can give the address to connect to. The open is expected
// to end in Connected at once.
void TestTcpPort::init()
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start_tcp());
    link.reset(new SerialCommand);
    decode_into_test_store(link.get());
    name = tcp_name(sim->tcp_port());
    QVERIFY(link->open_port(name));
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);
    QCOMPARE(link->port_name(), name);
}

void TestTcpPort::cleanup()
{
    // The link goes first, so it closes its connection while the server is still there.
    link.reset();
    sim.reset();
}

// Rows of kind Invalid carry an empty host and port 0. Their reason is a piece of text that the
// parser's error must contain, not the whole error.
void TestTcpPort::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<PortAddress::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("reason"); // a part of the refusal's reason
    const auto tcp = PortAddress::Tcp, bad = PortAddress::Invalid;

    QTest::newRow("IPv4") << "tcp://10.1.7.20:4001" << tcp << "10.1.7.20" << 4001 << "";
    QTest::newRow("host name, scheme in capitals")
        << "TCP://Plant-GW_7.example:1" << tcp << "Plant-GW_7.example" << 1 << "";
    QTest::newRow("IPv6") << "tcp://[::1]:65535" << tcp << "::1" << 65535 << "";
    QTest::newRow("IPv6 with a zone")
        << "tcp://[fe80::1%eth0]:4001" << tcp << "fe80::1%eth0" << 4001 << "";
    QTest::newRow("device") << "/dev/ttyUSB0" << PortAddress::Device << "" << 0 << "";
    QTest::newRow("only tcp:// is TCP") << "tcp:/gw:4001" << PortAddress::Device << "" << 0 << "";

    QTest::newRow("nothing after the scheme") << "tcp://" << bad << "" << 0 << "no host";
    QTest::newRow("no host") << "tcp://:4001" << bad << "" << 0 << "no host";
    QTest::newRow("no port") << "tcp://gw" << bad << "" << 0 << "no port";
    QTest::newRow("empty port") << "tcp://gw:" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("port 0") << "tcp://gw:0" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("port 65536") << "tcp://gw:65536" << bad << "" << 0 << "1 to 65535";
    // The value would be 4001, but six digits are refused.
    QTest::newRow("port of six digits") << "tcp://gw:004001" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("signed port") << "tcp://gw:+4001" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("port and more") << "tcp://gw:4001x" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("a path behind") << "tcp://gw:4001/ttyS0" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("space in the port") << "tcp://gw: 4001" << bad << "" << 0 << "1 to 65535";
    QTest::newRow("IPv6 without brackets") << "tcp://::1:4001" << bad << "" << 0 << "brackets";
    QTest::newRow("bracket not closed") << "tcp://[::1:4001" << bad << "" << 0 << "\"]\"";
    QTest::newRow("IPv4 in brackets") << "tcp://[10.1.7.20]:4001" << bad << "" << 0 << "IPv6";
    QTest::newRow("empty brackets") << "tcp://[]:4001" << bad << "" << 0 << "IPv6";
    QTest::newRow("no colon after the brackets")
        << "tcp://[::1]4001" << bad << "" << 0 << "no port";
    QTest::newRow("brackets and no port") << "tcp://[::1]" << bad << "" << 0 << "no port";
    QTest::newRow("space in the host") << "tcp://plant gw:4001" << bad << "" << 0 << "host";
    QTest::newRow("user in front") << "tcp://op@gw:4001" << bad << "" << 0 << "host";
    QTest::newRow("control bytes") << "tcp://gw\x1b[31m:4001" << bad << "" << 0 << "host";
    QTest::newRow("leading dash") << "tcp://-gw:4001" << bad << "" << 0 << "host";
}

// Valid names check host and port and stop there. Invalid ones go on to check that the link
// refuses them.
void TestTcpPort::names()
{
    QFETCH(QString, name);
    QFETCH(PortAddress::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, reason);

    const PortAddress address = PortAddress::parse(name);
    QCOMPARE(address.kind, kind);
    QCOMPARE(PortAddress::is_tcp(name), kind != PortAddress::Device);
    if (kind != PortAddress::Invalid) {
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.port), port);
        QVERIFY(address.error.isEmpty());
        return;
    }
    // On failure, the message shows the parser's actual error.
    QVERIFY2(address.error.contains(reason), qPrintable(address.error));

    // The link refuses such a name as a port that cannot be opened, with
    // the reason, and keeps the name as given; no connection is tried.
    QVERIFY(!link->open_port(name));
    QCOMPARE(link->link_state(), SerialCommand::LinkState::CannotOpen);
    QCOMPARE(link->link_error(), address.error);
    QCOMPARE(link->port_name(), name);
    QVERIFY(!link->port_open());
    QVERIFY(!link->open_denied());
    // No line was opened, so there is no rate to report.
    QCOMPARE(link->line_baud_rate(), 0);
}

void TestTcpPort::requests_answered_data()
{
    QTest::addColumn<SimulatedProcessor::Faults>("faults");

    SimulatedProcessor::Faults f;
    QTest::newRow("plain") << f;
    f.noise = true;
    QTest::newRow("noise before each reply") << f;
    f = {};
    f.split_pieces = 15;
    QTest::newRow("byte by byte") << f;
    // Not reset after the byte-by-byte row: split_pieces is set again, to 3.
    f.extra_soh = true;
    f.split_pieces = 3;
    QTest::newRow("extra start byte, three pieces") << f;
    f = {};
    f.baud = 9600;
    f.reply_delay_ms = 40;
    QTest::newRow("paced at 9600 baud behind the server, delayed") << f;
}

// Four requests end as Answered, the write included. Only the three reads emit replyArrived and
// add to processed_count, so the write's acknowledgement counts in neither.
void TestTcpPort::requests_answered()
{
    // Reads and a write, and what the traffic view and the counters see of
    // them, as on a serial line.
    QFETCH(SimulatedProcessor::Faults, faults);
    sim->set_faults(faults);
    sim->set_random_seed(7);
    sim->set_item_text(262, "1");
    decode_item_value(262, "00000000");
    std::shared_ptr<TrafficTap> tap = link->traffic_tap();
    // Listening starts before any request, so the tap sees every event of the four requests.
    tap->listen();
    QSignalSpy replies(link.get(), &SerialCommand::replyArrived);
    QSignalSpy ended(link.get(), &SerialCommand::requestEnded);

    link->read_item(262);
    link->write_item(262, "4");
    link->read_item(262);
    link->read_item(3);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 4, REPLY_MS);
    for (const auto &args : ended)
        QCOMPARE(args.at(2).value<RequestOutcome>(), RequestOutcome::Answered);
    QCOMPARE(replies.count(), 3);
    QCOMPARE(get_item_text(262), QString("4"));
    QCOMPARE(get_item_text(3), QString("QRX-M714"));
    QCOMPARE(sim->received_frames(),
             (QList<QByteArray>{read_frame(262), write_frame(262, "40800000"), read_frame(262),
                                read_frame(3)}));
    QCOMPARE(link->processed_count(), 3u);
    QCOMPARE(link->lost_count(), 0u);
    QCOMPARE(link->stale_count(), 0u);
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);

    std::vector<TrafficEvent> events;
    // Taken before unlisten, so the events gathered so far are all kept.
    tap->take(&events);
    tap->unlisten();
    QString kinds;
    for (const TrafficEvent &e : events) {
        if (e.kind == TrafficEvent::Discarded)
            continue; // noise, where the row makes some
        kinds += QStringLiteral("%1:%2 ").arg(int(e.kind)).arg(e.id);
    }
    const QString S = QString::number(TrafficEvent::Sent), R = QString::number(TrafficEvent::Reply),
                  A = QString::number(TrafficEvent::Ack);
    // The expected sequence is sent and reply for the first read, sent and ack for the write, then
    // sent and reply for the second read of 262 and for the read of 3.
    QCOMPARE(kinds,
             QStringLiteral("%1:262 %2:262 %1:262 %3:262 %1:262 %2:262 %1:3 %2:3 ").arg(S, R, A));
}

void TestTcpPort::dropped_replies_are_asked_again()
{
    // A reply lost behind the server is a request that runs out of time,
    // asked again while it has tries left; the line goes on.
    SimulatedProcessor::Faults f;
    f.drop_share = 0.3;
    sim->set_faults(f);
    sim->set_random_seed(8); // two replies dropped, none four times running
    QSignalSpy ended(link.get(), &SerialCommand::requestEnded);
    const QList<int> ids{179, 262, 1, 3, 6, 64};
    // Each read gets 3 as its second argument: the tries that the comment above refers to.
    for (int id : ids)
        link->read_item(id, 3);
    // Four reply times allow for requests that are asked again.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), ids.size(), REPLY_MS * 4);
    for (const auto &args : ended)
        QCOMPARE(args.at(2).value<RequestOutcome>(), RequestOutcome::Answered);
    QCOMPARE(link->processed_count(), uint32_t(ids.size()));
    QCOMPARE(link->lost_count(), 0u);
    // The seed drops at least one reply; each drop was one request more.
    QVERIFY(sim->received_frames().size() > ids.size());
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);
}

// A request that runs out of time sets NoAnswer but keeps the connection. The next reply over the
// same connection brings the state back to Connected.
void TestTcpPort::silent_processor_gives_no_answer()
{
    SimulatedProcessor::Faults f;
    f.silent = true;
    sim->set_faults(f);
    QSignalSpy lost(link.get(), &SerialCommand::requestLost);
    link->read_item(65);
    QTRY_COMPARE_WITH_TIMEOUT(link->link_state(), SerialCommand::LinkState::NoAnswer, REPLY_MS);
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).toInt(), 65);
    QVERIFY(link->port_open());

    // The processor answers again: so does the line, on the same connection.
    sim->set_faults({});
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(link->processed_count(), 1u, REPLY_MS);
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);
    QCOMPARE(sim->received_frames(), (QList<QByteArray>{read_frame(65), read_frame(179)}));
}

// After close or reset the server still listens, so reopening by name works. After stop it is
// gone, and the reopen is refused.
void TestTcpPort::connection_ends_are_lost_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("closed by the server") << "close" << true;
    QTest::newRow("reset by the server") << "reset" << true;
    QTest::newRow("server gone") << "stop" << false;
}

void TestTcpPort::connection_ends_are_lost()
{
    // Ends like a pulled adapter: the write on the wire is lost, those
    // queued behind it are not sent, and the name may be opened again.
    QFETCH(QString, how);
    QFETCH(bool, reconnects);
    SimulatedProcessor::Faults f;
    f.silent = true;
    // A silent processor leaves the first write on the wire when the connection ends.
    sim->set_faults(f);
    // Read before the loss, so the check below shows the loss started a new epoch.
    const uint64_t epoch = link->epoch();
    QSignalSpy finished(link.get(), &SerialCommand::actionFinished);
    const int action = link->begin_action("Input Save");
    link->write_item(262, "4", action);
    link->write_item(1, "12", action);
    link->write_item(179, "1.5", action);
    link->close_action(action);
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);

    if (how == "stop")
        sim->stop_tcp();
    else
        QVERIFY(sim->close_connection(how == "reset"));
    QTRY_COMPARE_WITH_TIMEOUT(link->link_state(), SerialCommand::LinkState::Lost, REPLY_MS);
    QVERIFY(!link->port_open());
    QVERIFY(!link->link_error().isEmpty());
    QVERIFY(link->epoch() > epoch);
    QCOMPARE(link->lost_count(), 1u);
    QCOMPARE(link->queue_length(), 0);
    QCOMPARE(link->pending_count(), 0);
    // The action finishes only once all three writes have ended: 1 lost plus 2 not sent makes the
    // 3 queued.
    QCOMPARE(finished.count(), 1);
    const auto counts = finished.at(0).at(1).value<SerialCommand::ActionCounts>();
    QCOMPARE(counts.queued, 3);
    QCOMPARE(counts.lost, 1);
    QCOMPARE(counts.not_sent, 2);
    QCOMPARE(counts.why_not_sent, QString("port lost"));
    QCOMPARE(sim->received_frames().size(), 1);

    // The faces retry by name.
    sim->set_faults({});
    if (!reconnects) {
        // The listener was stopped, so nothing takes the connection and the system refuses it.
        QVERIFY(!link->open_port(name));
        QCOMPARE(link->link_state(), SerialCommand::LinkState::CannotOpen);
        QCOMPARE(link->link_error(), QString("Connection refused"));
        return;
    }
    QVERIFY(link->open_port(name));
    QSignalSpy replies(link.get(), &SerialCommand::replyArrived);
    link->read_item(179);
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, REPLY_MS);
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);
}

void TestTcpPort::connections_that_never_open_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << "refused"
                             << "Connection refused";
    QTest::newRow("refused on IPv6") << "refused6"
                                     << "Connection refused";
    QTest::newRow("refused, by host name") << "localhost"
                                           << "Connection refused";
    // Costs the 3 s the link waits for a connection.
    QTest::newRow("no answer") << "deaf" << qt_error_string(ETIMEDOUT);
}

void TestTcpPort::connections_that_never_open()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Both helpers are made for every row, but only the one that fits the row is used. An IPv6
    // port is bound only for the IPv6 row.
    ClosedPort closed(kind == "refused6" ? AF_INET6 : AF_INET);
    DeafPort deaf;
    QString target;
    if (kind == "deaf") {
        QVERIFY(deaf.ready());
        target = tcp_name(deaf.port());
    } else {
        // A failed bind, for example with no IPv6 loopback, leaves port 0.
        if (closed.port() == 0)
            QSKIP("No loopback port of this kind here.");
        target = kind == "refused6"    ? tcp_name(closed.port(), "[::1]")
                 : kind == "localhost" ? tcp_name(closed.port(), "localhost")
                                       : tcp_name(closed.port());
    }

    // The failed open keeps the name, so a later retry can use it.
    QVERIFY(!link->open_port(target));
    QCOMPARE(link->link_state(), SerialCommand::LinkState::CannotOpen);
    QCOMPARE(link->link_error(), reason);
    QCOMPARE(link->port_name(), target);
    QVERIFY(!link->open_denied());
    QVERIFY(!link->port_open());
    // Nothing is queued for a line that is not there.
    QSignalSpy finished(link.get(), &SerialCommand::actionFinished);
    const int action = link->begin_action("Main Save");
    link->write_item(1, "7", action);
    link->close_action(action);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).value<SerialCommand::ActionCounts>().not_sent, 1);
    QCOMPARE(link->queue_length(), 0);
}

void TestTcpPort::baud_change_starts_an_epoch_and_sends_nothing()
{
    // The server owns the serial side: a rate change goes nowhere, yet what
    // was asked at the old rate is not asked at the new one.
    QCOMPARE(link->line_baud_rate(), 115200);
    SimulatedProcessor::Faults f;
    f.reply_delay_ms = 300;
    f.delayed_replies = 1;
    sim->set_faults(f);
    QSignalSpy replies(link.get(), &SerialCommand::replyArrived);
    link->read_item(65);
    // Waiting here ensures that 65 is on the wire before 179 is queued behind it.
    QTRY_COMPARE_WITH_TIMEOUT(sim->received_frames().size(), 1, REPLY_MS);
    link->read_item(179);
    const uint64_t epoch = link->epoch();
    // Raises the epoch by exactly one and drops the queue, so 179 never goes out.
    link->set_baud_rate("9600");
    QCOMPARE(link->epoch(), epoch + 1);
    QCOMPARE(link->queue_length(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(link->line_baud_rate(), 9600, REPLY_MS);

    link->read_item(6);
    // The wait is for the reply to 6, whether or not the held-back reply to 65 was reported first.
    QTRY_VERIFY_WITH_TIMEOUT(!replies.isEmpty() && replies.last().at(0).toInt() == 6, REPLY_MS);
    // Only 65 and 6 reached the processor: no frame was sent for the rate change or for 179.
    QCOMPARE(sim->received_frames(), (QList<QByteArray>{read_frame(65), read_frame(6)}));
    QVERIFY(link->port_open());
    QCOMPARE(link->link_state(), SerialCommand::LinkState::Connected);
    // The rate holds for the next connection.
    QVERIFY(link->open_port(name));
    QCOMPARE(link->line_baud_rate(), 9600);
}

// Supplies main, which creates the application object and runs every slot. The moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestTcpPort)
#include "tst_tcp_port.moc"
