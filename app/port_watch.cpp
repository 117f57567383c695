/*
 * Describes the host's serial ports and watches them. PortEnumerator lists them through
 * QSerialPortInfo and gives a cheap signature built from directory times. PortWatch::poll() runs
 * on timer_ and enumerates again only when the signature moved. It emits portsChanged() when the
 * new list differs from the one seen before. It then looks for the awaited port, by path or by the
 * USB serial number recorded in serials_, and emits portAvailable() once each time that port
 * appears.
 */
#include "port_watch.h"

#include "input_guards.h"

#include <QSerialPortInfo>
#include <QStringList>
#include <QTimer>
#include <sys/stat.h>

QString PortEntry::usb_id() const
{
    // Zero-padded hexadecimal, so vendor 0x403 becomes "0403".
    return usb ? QString::asprintf("%04x:%04x", vendor, product) : QString();
}

QString PortEntry::details() const
{
    // Only the parts that are present are joined with ", ". A non-USB port with no description
    // gives "".
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    if (usb)
        parts << usb_id();
    if (!serial_number.isEmpty())
        parts << QStringLiteral("S/N %1").arg(serial_number);
    return parts.join(QStringLiteral(", "));
}

bool PortEntry::operator==(const PortEntry &o) const
{
    return name == o.name && location == o.location && description == o.description &&
           manufacturer == o.manufacturer && serial_number == o.serial_number &&
           vendor == o.vendor && product == o.product && usb == o.usb;
}

QList<PortEntry> PortEnumerator::ports() const
{
    QList<PortEntry> entries;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.name = info.portName();
        e.location = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serial_number = info.serialNumber();
        // Both ids are needed. A port with only one of them counts as not on USB.
        e.usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendor = info.vendorIdentifier();
        e.product = info.productIdentifier();
        entries << e;
    }
    return entries;
}

QByteArray PortEnumerator::signature() const
{
    QByteArray signature;
    // Each directory adds "sec.nsec;", or just ";" when stat() fails, so a directory that appears
    // or vanishes also changes the signature.
    for (const char *dir : {"/dev", "/dev/serial", "/dev/serial/by-id"}) {
        struct stat st {};
        if (::stat(dir, &st) == 0)
            signature += QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                         QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
        signature += ';';
    }
    return signature;
}

bool PortEnumerator::present(const QString &port) const
{
    return input_guards::is_serial_line(port);
}

PortWatch::PortWatch(QObject *parent)
    : QObject(parent), enumerator_(new PortEnumerator), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &PortWatch::poll);
}

PortWatch::~PortWatch() = default;

void PortWatch::set_enumerator(std::unique_ptr<PortEnumerator> enumerator)
{
    enumerator_ = std::move(enumerator);
}

QList<PortEntry> PortWatch::ports()
{
    // The first call enumerates here, so poll() later compares against this list rather than
    // reporting it as a change.
    if (!looked_) {
        signature_ = enumerator_->signature();
        ports_ = enumerator_->ports();
        looked_ = true;
        remember_serials();
    }
    return ports_;
}

const PortEntry *PortWatch::find(const QString &port) const
{
    // Matches either the short name or the device path. The pointer refers to ports_ and stays
    // valid only until a later look replaces that list.
    for (const PortEntry &e : ports_)
        if (e.name == port || e.location == port)
            return &e;
    return nullptr;
}

void PortWatch::start(int interval_ms)
{
    timer_->start(interval_ms);
}

void PortWatch::poll()
{
    const QByteArray signature = enumerator_->signature();
    if (!looked_ || signature != signature_) {
        signature_ = signature;
        const QList<PortEntry> now = enumerator_->ports();
        // The first look sets a baseline and emits nothing.
        const bool changed = looked_ && now != ports_;
        ports_ = now;
        looked_ = true;
        remember_serials();
        if (changed)
            emit portsChanged();
    }

    if (awaited_.isEmpty())
        return;
    QString found;
    // The path is checked first. The serial-number search only covers ports in the last
    // enumeration and returns that entry's name.
    if (enumerator_->present(awaited_)) {
        found = awaited_;
    } else if (!awaited_serial_.isEmpty()) {
        for (const PortEntry &e : ports_) {
            if (e.serial_number == awaited_serial_) {
                found = e.name;
                break;
            }
        }
    }
    if (found.isEmpty()) {
        seen_absent_ = true;
        return;
    }
    // A port that failed to open a moment ago is tried again only once it
    // has gone and come back.
    if (tried_ && !seen_absent_)
        return;
    tried_ = true;
    seen_absent_ = false;
    emit portAvailable(found);
}

void PortWatch::await_port(const QString &port, bool just_tried)
{
    // Awaiting the same port keeps its tried/absent state instead of resetting it.
    if (port == awaited_)
        return;
    awaited_ = port;
    // This stays "" when the port was never seen with a serial number, so only its path can bring
    // it back.
    awaited_serial_ = serials_.value(port);
    tried_ = just_tried;
    seen_absent_ = false;
}

void PortWatch::stop_awaiting()
{
    awaited_.clear();
    awaited_serial_.clear();
    tried_ = false;
    seen_absent_ = false;
}

void PortWatch::remember_serials()
{
    // Kept after the port has gone: that is when it is needed.
    for (const PortEntry &e : ports_) {
        if (e.serial_number.isEmpty())
            continue;
        // Keyed by both name and path, and entries are never removed.
        serials_.insert(e.name, e.serial_number);
        serials_.insert(e.location, e.serial_number);
    }
}
