// Which serial ports the host has, looked at once a second: tells when the
// list changes (an adapter plugged in or pulled out) and when a port the
// program waits for is back, by its path or by its USB serial number.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QTimer;

// One port as the system describes it.
struct PortEntry {
    QString name;        // what the port list shows and Settings.xml keeps ("ttyUSB0")
    QString location;    // the device path ("/dev/ttyUSB0")
    QString description; // "FT232R USB UART"
    QString manufacturer;
    QString serial_number; // USB serial number, "" when none
    quint16 vendor = 0;
    quint16 product = 0;
    bool usb = false; // vendor and product are known

    // "0403:6001", "" for a port that is not on USB.
    QString usb_id() const;
    // Description, USB ids and serial number in one line, for people.
    QString details() const;
    bool operator==(const PortEntry &o) const;
};

// Where the port list comes from. The default asks QSerialPortInfo; tests
// put a list of their own in its place.
class PortEnumerator {
public:
    virtual ~PortEnumerator() = default;
    virtual QList<PortEntry> ports() const;
    // Changes whenever the port list may have changed. Asking
    // QSerialPortInfo costs milliseconds (it reads every tty of the
    // system); this costs a few stat() calls: the times /dev, /dev/serial
    // and /dev/serial/by-id were last changed, which a device node that
    // comes or goes (and the names udev gives it) always changes.
    virtual QByteArray signature() const;
    // True when `port` (a name or a path) is a serial line that is there
    // now; also covers paths the enumeration does not list (links, ptys).
    virtual bool present(const QString &port) const;
};

class PortWatch : public QObject {
    Q_OBJECT
public:
    explicit PortWatch(QObject *parent = nullptr);
    ~PortWatch() override;

    void set_enumerator(std::unique_ptr<PortEnumerator> enumerator);
    const PortEnumerator &enumerator() const { return *enumerator_; }

    // The ports as last seen (enumerated now if they never were).
    QList<PortEntry> ports();
    // The entry for a port name or device path, if the last look saw it.
    const PortEntry *find(const QString &port) const;

    // Starts looking once every `interval_ms`.
    void start(int interval_ms = 1000);
    // Looks now (the timer calls it; tests may too).
    void poll();

    // Waits for `port` to be there: portAvailable() follows when it is
    // present, or when a port with the USB serial number it had shows up
    // (under whatever name). With `just_tried` the port was opened a moment
    // ago and failed, so it must go and come back first. Asking again for
    // the port already awaited changes nothing.
    void await_port(const QString &port, bool just_tried);
    void stop_awaiting();
    QString awaited_port() const { return awaited_; }

signals:
    void portsChanged();
    // The awaited port, or the port that now carries its serial number.
    void portAvailable(const QString &port);

private:
    void remember_serials();

    std::unique_ptr<PortEnumerator> enumerator_;
    QTimer *timer_;
    QList<PortEntry> ports_;
    QByteArray signature_;
    bool looked_ = false;
    QHash<QString, QString> serials_; // port name or path -> USB serial number, as last seen

    QString awaited_;
    QString awaited_serial_;
    bool tried_ = false;
    bool seen_absent_ = false;
};
