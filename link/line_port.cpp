#include "line_port.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Opening never holds the caller longer than this, also for a host that
// does not answer at all or a name server that does not.
constexpr int CONNECT_TIMEOUT_MS = 3000;

// A connection idle this long is probed; one whose probes or data go
// unanswered this long is given up and reported lost, so that a cut
// network cable ends as a lost port (and the faces reconnect by name)
// rather than as a line that stays silent for hours.
constexpr int KEEPALIVE_IDLE_S = 5;
// With Linux keep-alive, a silent peer is noticed after 5 s of idleness plus 3 unanswered probes
// sent 2 s apart, which is about 11 s in all.
constexpr int KEEPALIVE_INTERVAL_S = 2;
constexpr int KEEPALIVE_PROBES = 3;
// Sent data that stays unacknowledged for 10 s ends the connection, even when the keep-alive
// probes would not yet have run.
constexpr unsigned UNACKNOWLEDGED_MS = 10000;

// The rate the device itself is set to, read back rather than trusted.
qint32 device_baud_rate(QSerialPort *serial)
{
#ifdef Q_OS_UNIX
    termios t;
    if (serial->handle() >= 0 && ::tcgetattr(int(serial->handle()), &t) == 0) {
        // Only the listed speeds are mapped. Any other speed, an unopened device, a failed
        // tcgetattr or a non-Unix system falls back to the rate last given to Qt.
        switch (cfgetospeed(&t)) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            break;
        }
    }
#endif
    return serial->baudRate();
}

class SerialLinePort : public LinePort {
public:
    explicit SerialLinePort(const QString &name) : serial_(new QSerialPort(name, this)) {}

    QIODevice *device() override { return serial_; }

    bool open(qint32 baud) override
    {
        serial_->setBaudRate(baud);
        serial_->setFlowControl(QSerialPort::NoFlowControl);
        serial_->setParity(QSerialPort::NoParity);
        serial_->setDataBits(QSerialPort::Data8);
        serial_->setStopBits(QSerialPort::OneStop);
        if (serial_->open(QIODevice::ReadWrite)) {
            // Connected only after a successful open, so the errors of a failed open never report
            // the line lost.
            connect(serial_, &QSerialPort::errorOccurred, this,
                    [this](QSerialPort::SerialPortError e) {
                        switch (e) {
                        case QSerialPort::ResourceError:
                        case QSerialPort::DeviceNotFoundError:
                        case QSerialPort::ReadError:
                        case QSerialPort::WriteError:
                            report_lost();
                            break;
                        default:
                            break; // the line itself is still there
                        }
                    });
            return true;
        }
        // denied_ is written only here, on a failed open; access_denied() reads it.
        const QString reason = serial_->errorString();
        // PermissionError also stands for a busy device or a held lock;
        // only the system's own refusal is a matter of access rights.
        denied_ = serial_->error() == QSerialPort::PermissionError &&
                  (reason == qt_error_string(EACCES) || reason == qt_error_string(EPERM));
        return false;
    }

    bool access_denied() const override { return denied_; }
    QString error_text() const override { return serial_->errorString(); }
    void discard_input() override { serial_->clear(QSerialPort::Input); }

    void send(const QByteArray &frame) override
    {
        serial_->write(frame);
        // Hands the frame to the system now (without blocking) instead of
        // at the event loop's next turn.
        serial_->flush();
    }

    void set_baud_rate(qint32 baud) override { serial_->setBaudRate(baud); }
    qint32 line_baud_rate() const override { return device_baud_rate(serial_); }

    void close() override
    {
        if (serial_->isOpen())
            serial_->close();
    }

private:
    QSerialPort *serial_;
    bool denied_ = false;
};

class TcpLinePort : public LinePort {
public:
    explicit TcpLinePort(const PortAddress &address)
        : address_(address), socket_(new QTcpSocket(this))
    {
    }

    QIODevice *device() override { return socket_; }

    bool open(qint32 baud) override
    {
        // The rate is stored even when opening fails, because line_baud_rate() of a TCP port only
        // reports it back.
        baud_ = baud;
        if (address_.kind != PortAddress::Tcp) {
            error_ = address_.error;
            return false;
        }
        // Waited for in an event loop of its own rather than with
        // waitForConnected(), which looks a host name up without any limit.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        bool settled = false;
        auto settle = [&] {
            settled = true;
            loop.quit();
        };
        // These connections use loop as their context, so they are removed when loop goes out of
        // scope and settle's captured references never outlive this call.
        connect(socket_, &QAbstractSocket::connected, &loop, settle);
        connect(socket_, &QAbstractSocket::errorOccurred, &loop, settle);
        connect(&limit, &QTimer::timeout, &loop, settle);
        socket_->connectToHost(address_.host, address_.port);
        // connectToHost() can fail or connect at once, before exec() could run. Entering the loop
        // then would wait for a signal that already came, and the timer is started only inside
        // this branch.
        if (!settled && socket_->state() != QAbstractSocket::ConnectedState &&
            socket_->state() != QAbstractSocket::UnconnectedState) {
            limit.start(CONNECT_TIMEOUT_MS);
            loop.exec();
        }
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            // No socket error after the wait means the timer ended it, so the message is the
            // system's own text for a time-out.
            error_ = socket_->error() == QAbstractSocket::UnknownSocketError
                         ? qt_error_string(ETIMEDOUT)
                         : socket_->errorString();
            // Drops a connection attempt still in progress, so that it does not go on after false
            // is returned.
            socket_->abort();
            return false;
        }
        // LowDelayOption turns off Nagle's algorithm, so short frames go out at once instead of
        // being held for more data.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
        const int fd = int(socket_->socketDescriptor());
        const int idle = KEEPALIVE_IDLE_S, interval = KEEPALIVE_INTERVAL_S,
                  probes = KEEPALIVE_PROBES;
        const unsigned unacknowledged = UNACKNOWLEDGED_MS;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
#endif
        connect(socket_, &QAbstractSocket::errorOccurred, this,
                [this](QAbstractSocket::SocketError e) {
                    // Temporary and time-out errors leave the connection usable, so they do not
                    // count as a lost line.
                    if (e == QAbstractSocket::TemporaryError ||
                        e == QAbstractSocket::SocketTimeoutError)
                        return;
                    error_ = socket_->errorString();
                    report_lost();
                });
        // A peer that closes cleanly says so with an error first; this
        // catches a close that comes without one.
        connect(socket_, &QAbstractSocket::disconnected, this, [this] {
            // Keeps the reason an earlier error already recorded, if there is one.
            if (error_.isEmpty())
                error_ = socket_->errorString();
            report_lost();
        });
        return true;
    }

    QString error_text() const override
    {
        return error_;
    }
    void discard_input() override
    {
        // Throws away only what is buffered now; bytes still on their way stay in the stream.
        socket_->readAll();
    }

    void send(const QByteArray &frame) override
    {
        socket_->write(frame);
        socket_->flush();
    }

    void set_baud_rate(qint32 baud) override
    {
        baud_ = baud;
    }
    qint32 line_baud_rate() const override
    {
        return baud_;
    }

    void close() override
    {
        // Closing is ours: nothing of it is a lost line.
        disconnect(socket_, nullptr, this, nullptr);
        // Without the disconnect above, the disconnected() that abort() can emit would run the
        // handler and report the port lost.
        socket_->abort();
    }

private:
    PortAddress address_;
    QTcpSocket *socket_;
    QString error_;
    qint32 baud_ = 0;
};

// Only letters, digits, hyphen, dot and underscore are accepted, so spaces, slashes and extra
// colons make a host name invalid.
bool host_character(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('.') || c == QLatin1Char('_');
}

} // namespace

bool PortAddress::is_tcp(const QString &name)
{
    return name.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

PortAddress PortAddress::parse(const QString &name)
{
    PortAddress a;
    if (!is_tcp(name))
        return a;
    a.kind = Invalid;
    const QString rest = name.mid(6);
    QString host, port;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            a.error = QObject::tr("an IPv6 address in brackets lacks its \"]\"");
            return a;
        }
        host = rest.mid(1, close - 1);
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol) {
            a.error = QObject::tr("no IPv6 address in the brackets");
            return a;
        }
        // A close at the last position means nothing follows the bracket.
        if (rest.size() == close + 1 || rest.at(close + 1) != QLatin1Char(':')) {
            a.error = QObject::tr("no port after the host (tcp://HOST:PORT)");
            return a;
        }
        port = rest.mid(close + 2);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            a.error = rest.isEmpty() ? QObject::tr("no host (tcp://HOST:PORT)")
                                     : QObject::tr("no port after the host (tcp://HOST:PORT)");
            return a;
        }
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(QLatin1Char(':'))) {
            a.error = QObject::tr("an IPv6 address goes in brackets (tcp://[ADDRESS]:PORT)");
            return a;
        }
        if (host.isEmpty()) {
            a.error = QObject::tr("no host (tcp://HOST:PORT)");
            return a;
        }
        // 253 characters is the longest host name allowed; a name that starts with a dot or a
        // hyphen is refused as well.
        if (host.size() > 253 || !std::all_of(host.begin(), host.end(), host_character) ||
            host.startsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-'))) {
            a.error = QObject::tr("not a host name or address");
            return a;
        }
    }
    // Allowing at most five digits keeps toInt() far from overflow. Then 0, 65536 and 99999 fail
    // the range check, while signs and spaces fail the digit test.
    bool digits = !port.isEmpty() && port.size() <= 5;
    for (const QChar c : port)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int number = digits ? port.toInt() : 0;
    if (number < 1 || number > 65535) {
        a.error = QObject::tr("the port must be a number from 1 to 65535");
        return a;
    }
    a.kind = Tcp;
    a.host = host;
    a.port = quint16(number);
    return a;
}

std::unique_ptr<LinePort> LinePort::create(const QString &name)
{
    if (PortAddress::is_tcp(name))
        return std::make_unique<TcpLinePort>(PortAddress::parse(name));
    return std::make_unique<SerialLinePort>(name);
}

LinePort::~LinePort() = default;

void LinePort::report_lost()
{
    // lost_ is never cleared, so a port emits lost() once in its lifetime, however many errors
    // follow.
    if (lost_)
        return;
    lost_ = true;
    emit lost();
}
