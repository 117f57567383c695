#include "serial_command.h"

#include "item_codec.h"
#include "item_table.h"
#include "port_listener.h"
#include "request_queue.h"
#include "serial_thread.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

namespace {
constexpr int WATCHDOG_MS = 2500;
}

struct SerialCommand::Private {
    PortListener *listener = nullptr;
    RequestQueue request_queue;
    bool has_port = false; // the last open_link made a port object
    SerialThread *worker = nullptr;
    uint32_t processed = 0;
    WireState wire;
    uint32_t lost = 0;
    QString port_name;
    QString baud_text = QStringLiteral("115200");
    QTimer *watchdog = nullptr;
    bool watchdog_connected = false;
    uint32_t watched_sequence = 0; // the request the watchdog runs for
    uint64_t generation = 0;       // counts links, to tell a past link's notices
};

qint32 SerialCommand::baud_rate_of(const QString &text)
{
    static const struct {
        const char *text;
        qint32 rate;
    } table[] = {
        {"115200", QSerialPort::Baud115200}, {"57600", QSerialPort::Baud57600},
        {"38400", QSerialPort::Baud38400},   {"19200", QSerialPort::Baud19200},
        {"9600", QSerialPort::Baud9600},     {"4800", QSerialPort::Baud4800},
        {"2400", QSerialPort::Baud2400},
    };
    for (const auto &row : table)
        if (text == QLatin1String(row.text))
            return row.rate;
    return QSerialPort::Baud115200;
}

SerialCommand::SerialCommand(QWidget *parent) : QWidget(parent), d(new Private)
{
    d->watchdog = new QTimer(this);
    d->watchdog->setSingleShot(false);
}

SerialCommand::~SerialCommand()
{
    close_link();
    delete d;
}

void SerialCommand::Read_Item(int id)
{
    d->request_queue.push(Request{id, Request::Read, QString()});
    if (d->worker)
        d->worker->kick();
}

void SerialCommand::Write_Item(int id, QString value)
{
    d->request_queue.push(Request{id, Request::Write, value});
    if (d->worker)
        d->worker->kick();
}

bool SerialCommand::Open_Port(QString name)
{
    d->port_name = name;
    close_link();
    return open_link();
}

int SerialCommand::Set_Baud_Rate(QString text)
{
    d->baud_text = text;
    // Without an open port the rate is used by the next open.
    if (d->worker)
        d->worker->set_baud_rate(baud_rate_of(text));
    return 0;
}

qint32 SerialCommand::line_baud_rate() const
{
    return d->worker ? d->worker->line_baud_rate() : 0;
}

void SerialCommand::close_link()
{
    if (d->worker) {
        // The worker closes and deletes the port in its own thread as it
        // ends. A request it had on the wire stays pending until the
        // watchdog counts it lost.
        d->worker->stop();
        d->worker->join();
        delete d->worker;
        d->worker = nullptr;
    }
    if (d->listener) {
        delete d->listener;
        d->listener = nullptr;
    }
    if (d->has_port) {
        d->has_port = false;
        qDebug("Closed COM port.");
    }
}

bool SerialCommand::open_link()
{
    auto *worker =
        new SerialThread(&d->request_queue, &d->wire, d->port_name, baud_rate_of(d->baud_text));
    d->has_port = true;
    worker->start(QThread::TimeCriticalPriority);
    if (!worker->wait_opened()) {
        worker->join();
        delete worker;
        return false;
    }
    d->worker = worker;
    d->listener = new PortListener(worker->port);
    const uint64_t generation = ++d->generation;

    connect(worker, &SerialThread::itemUpdated, this, &SerialCommand::Read_Item_Done);
    connect(worker, &SerialThread::portFailure, this, &SerialCommand::portFailure);
    connect(this, &SerialCommand::closing, worker, &SerialThread::stop);
    connect(worker, &SerialThread::itemUpdated, this, &SerialCommand::Timer_Stop);
    connect(worker, &SerialThread::txDone, this, &SerialCommand::Timer_Stop);
    connect(worker, &SerialThread::rxPending, this, &SerialCommand::Timer_Start);
    connect(worker, &SerialThread::txPending, this, &SerialCommand::Timer_Start);
    connect(
        worker, &SerialThread::lineLost, this,
        [this, generation] {
            if (generation == d->generation && d->worker)
                close_link();
        },
        Qt::QueuedConnection);
    if (!d->watchdog_connected) {
        connect(d->watchdog, &QTimer::timeout, this, &SerialCommand::Timer_Timeout);
        d->watchdog_connected = true;
    }

    worker->attach(d->listener->receiver(), d->listener->port_thread());
    qDebug("Opened port %s.\n", d->port_name.toLocal8Bit().constData());
    return true;
}

bool SerialCommand::end_lost_request(uint32_t sequence)
{
    {
        std::unique_lock<std::mutex> lock;
        Receiver *r = d->listener ? d->listener->receiver() : nullptr;
        if (r)
            lock = std::unique_lock<std::mutex>(r->mutex);
        if (d->wire.pending != 1 || d->wire.sequence != sequence)
            return false; // that request has ended already
        if (r && (r->reply_complete || r->write_acknowledged))
            return false; // its reply is in; the worker delivers it
        ++d->lost;
        d->wire.pending = 0;
        if (r)
            r->reset();
    }
    if (d->worker)
        d->worker->kick();
    return true;
}

QString SerialCommand::get_item_text(int id)
{
    return ::get_item_text(id);
}

QString SerialCommand::get_item_wire_text(int id)
{
    return ::get_item_wire_text(id);
}

QString SerialCommand::format_item_value(const void *storage, uint8_t type)
{
    return ::format_item_value(storage, type);
}

int SerialCommand::get_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM,
                                    float &Oa, float &Om, float &OM)
{
    return ::get_range_record(id, EN, ID, Vm, VM, Oa, Om, OM);
}

int SerialCommand::set_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM,
                                    float &Oa, float &Om, float &OM)
{
    return ::set_range_record(id, EN, ID, Vm, VM, Oa, Om, OM);
}

int SerialCommand::queue_length() const
{
    return d->request_queue.size();
}

uint32_t SerialCommand::processed_count() const
{
    return d->processed;
}

int SerialCommand::pending_count() const
{
    return d->wire.pending;
}

uint32_t SerialCommand::lost_count() const
{
    return d->lost;
}

void SerialCommand::clear_lost()
{
    d->lost = 0;
}

bool SerialCommand::port_open() const
{
    return d->listener != nullptr;
}

QString SerialCommand::port_name() const
{
    return d->port_name;
}

QString SerialCommand::baud_text() const
{
    return d->baud_text;
}

void SerialCommand::portFailure()
{
    // The request that was on the wire when the line failed is lost; a
    // notice that comes after the watchdog already ended it counts nothing.
    if (end_lost_request(d->wire.failed_sequence))
        d->watchdog->stop();
}

void SerialCommand::Pending() {}

void SerialCommand::Read_Item_Done(int id)
{
    ++d->processed;
    emit itemUpdated(id);
}

void SerialCommand::Timer_Start()
{
    d->watched_sequence = d->wire.sequence;
    d->watchdog->start(WATCHDOG_MS);
}

void SerialCommand::Timer_Stop()
{
    d->watchdog->stop();
}

void SerialCommand::Timer_Timeout()
{
    d->watchdog->stop();
    end_lost_request(d->watched_sequence);
}
