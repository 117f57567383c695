// The line the worker talks through: a serial device, or a raw TCP
// connection to a serial device server ("tcp://HOST:PORT"), the way plants
// reach serial instruments over Ethernet. Either one carries the same frames
// under the same time-outs; only opening, the line rate and what counts as
// the line going away differ.
//
// A port is created, opened, read, written, closed and destroyed in one
// thread only: the worker's.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QIODevice;

// What a port name stands for. A name that starts with "tcp://" (in any
// case) is a TCP address and must be exactly tcp://HOST:PORT, with an IPv6
// address in brackets (tcp://[::1]:4001) and a port from 1 to 65535;
// everything else is a device path.
struct PortAddress {
    enum Kind { Device, Tcp, Invalid };
    Kind kind = Device;
    QString host;     // Tcp: a host name or an address, without brackets
    quint16 port = 0; // Tcp
    QString error;    // Invalid: why the name is refused

    static PortAddress parse(const QString &name);
    static bool is_tcp(const QString &name);
};

class LinePort : public QObject {
    Q_OBJECT
public:
    // The port for `name`; an invalid tcp:// name gives a port whose
    // open() fails with the reason.
    static std::unique_ptr<LinePort> create(const QString &name);
    ~LinePort() override;

    // The stream the receiver reads (valid once open() succeeded).
    virtual QIODevice *device() = 0;
    // Opens the line at `baud`; false with error_text() saying why. Never
    // blocks for longer than a connection's time-out.
    virtual bool open(qint32 baud) = 0;
    // The system refused access to the device (not a busy device or a
    // held lock); valid after a failed open().
    virtual bool access_denied() const { return false; }
    // Why open() failed or the line was lost.
    virtual QString error_text() const = 0;
    // Drops whatever arrived before the line was ours.
    virtual void discard_input() = 0;
    // Writes the frame and hands it to the system now, without blocking.
    virtual void send(const QByteArray &frame) = 0;
    // The rate for the next bytes. A TCP port's serial side belongs to the
    // device server, so there it only changes line_baud_rate().
    virtual void set_baud_rate(qint32 baud) = 0;
    // A device's rate as the device reports it; a TCP port's nominal rate.
    virtual qint32 line_baud_rate() const = 0;
    virtual void close() = 0;

signals:
    // The line went away while open (adapter pulled, connection closed by
    // the peer or broken); error_text() says why. Told once.
    void lost();

protected:
    LinePort() = default;
    // Emits lost() the first time only.
    void report_lost();

private:
    bool lost_ = false;
};
