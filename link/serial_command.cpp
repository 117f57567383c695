#include "serial_command.h"

#include "frames.h"
#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "line_port.h"
#include "log_categories.h"
#include "port_listener.h"
#include "request_queue.h"
#include "serial_thread.h"
#include "traffic_tap.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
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

    uint32_t stale_before = 0; // stale replies of receivers already gone
    uint32_t cancelled = 0;
    LinkState state = LinkState::Closed;
    QString link_error;
    bool open_denied = false;

    // Per item: when its last reply was stored (ms on `clock`, plus one so
    // that 0 means never) and processed_count() right after it.
    QElapsedTimer clock;
    qint64 reply_at[ITEM_COUNT] = {};
    uint32_t reply_index[ITEM_COUNT] = {};

    std::shared_ptr<TrafficTap> tap = std::make_shared<TrafficTap>();

    uint64_t epoch = 0;
    uint64_t next_ticket = 0;
    // Tickets up to this one were made for an earlier line: whatever the
    // worker still hands over for them comes from a port that is closed,
    // perhaps from another processor, and their outcome is already told.
    uint64_t ticket_floor = 0;
    int next_action = 1;
    QHash<int, ActionCounts> actions;
    // How often each read still waiting for its outcome may be asked again.
    QHash<quint64, int> read_retries;
    uint32_t invalid = 0; // replies whose value the item cannot hold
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

QStringList SerialCommand::baud_texts()
{
    return {QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

SerialCommand::SerialCommand(QObject *parent) : QObject(parent), d(new Private)
{
    qRegisterMetaType<ActionCounts>();
    qRegisterMetaType<RequestOutcome>();
    d->watchdog = new QTimer(this);
    d->watchdog->setSingleShot(false);
    // A coarse timer may fire up to 5 % early; a request gets its full time.
    d->watchdog->setTimerType(Qt::PreciseTimer);
    d->clock.start();
    // A request's tries are forgotten with its outcome, however it ends.
    connect(this, &SerialCommand::requestEnded, this,
            [this](int, quint64 ticket, RequestOutcome) { d->read_retries.remove(ticket); });
}

SerialCommand::~SerialCommand()
{
    close_link();
    delete d;
}

quint64 SerialCommand::read_item(int id, int retries)
{
    const quint64 ticket = ++d->next_ticket;
    // Without a port the read waits in the queue, where the counters show
    // it; the next line that opens drops it (Cancelled), as it drops
    // everything asked of the line before.
    d->request_queue.push(
        Request{id, Request::Read, QString(), d->epoch, qMax(0, retries), 0, ticket});
    if (retries > 0)
        d->read_retries.insert(ticket, retries);
    if (d->worker)
        d->worker->kick();
    return ticket;
}

quint64 SerialCommand::write_item(int id, QString value, int action)
{
    const quint64 ticket = ++d->next_ticket;
    if (action != 0 && d->actions.contains(action))
        ++d->actions[action].queued;
    if (!d->worker) {
        QString why = tr("no port open");
        if (d->state == LinkState::Lost)
            why = tr("port lost");
        else if (d->state == LinkState::CannotOpen)
            why = tr("port cannot be opened");
        qCDebug(lcLink, "Write of item %d not queued: %s.", id, qPrintable(why));
        ++d->cancelled;
        count_write(action, &ActionCounts::not_sent, why);
        refuse_later(id, ticket);
        return ticket;
    }
    d->request_queue.push(Request{id, Request::Write, value, d->epoch, 0, action, ticket});
    d->worker->kick();
    return ticket;
}

void SerialCommand::refuse_later(int id, quint64 ticket)
{
    QMetaObject::invokeMethod(
        this, [this, id, ticket] { emit requestEnded(id, ticket, RequestOutcome::Refused); },
        Qt::QueuedConnection);
}

int SerialCommand::begin_action(const QString &name)
{
    const int action = d->next_action++;
    if (d->next_action <= 0)
        d->next_action = 1;
    ActionCounts counts;
    counts.name = name;
    d->actions.insert(action, counts);
    return action;
}

void SerialCommand::close_action(int action)
{
    auto it = d->actions.find(action);
    if (it == d->actions.end())
        return;
    it->closed = true;
    count_write(action, nullptr);
}

void SerialCommand::count_write(int action, int ActionCounts::*outcome, const QString &why)
{
    auto it = d->actions.find(action);
    if (it == d->actions.end())
        return;
    if (outcome)
        ++((*it).*outcome);
    if (!why.isEmpty() && it->why_not_sent.isEmpty())
        it->why_not_sent = why;
    if (!it->finished())
        return;
    const ActionCounts counts = *it;
    d->actions.erase(it);
    emit actionFinished(action, counts);
}

uint64_t SerialCommand::epoch() const
{
    return d->epoch;
}

void SerialCommand::new_epoch(const QString &why)
{
    ++d->epoch;
    d->wire.epoch = d->epoch;
    drop_queue(why);
}

int SerialCommand::drop_queue(const QString &why)
{
    // The request on the wire is not asked again either.
    d->wire.wire_retries = 0;
    const std::deque<Request> dropped = d->request_queue.take_all();
    if (dropped.empty())
        return 0;
    d->cancelled += uint32_t(dropped.size());
    qCDebug(lcLink, "Dropped %d queued requests: %s (cancelled=%u).", int(dropped.size()),
            qPrintable(why), d->cancelled);
    for (const Request &request : dropped)
        if (request.kind == Request::Write)
            count_write(request.action, &ActionCounts::not_sent, why);
    emit queueDropped(int(dropped.size()), why);
    for (const Request &request : dropped)
        emit requestEnded(request.id, request.ticket, RequestOutcome::Cancelled);
    return int(dropped.size());
}

bool SerialCommand::open_port(QString name)
{
    d->port_name = name;
    close_link();
    d->ticket_floor = d->next_ticket;
    // Whatever was queued was meant for the line just closed.
    new_epoch(tr("port changed"));
    // A request left on the line just closed can never be answered on the
    // next one. It is lost now, as when a line fails, rather than holding
    // the new line for the watchdog's time and showing it as silent.
    if (end_lost_request(d->wire.sequence))
        d->watchdog->stop();
    return open_link();
}

int SerialCommand::set_baud_rate(QString text)
{
    if (text != d->baud_text)
        new_epoch(tr("baud rate changed"));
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

QString SerialCommand::close_link()
{
    QString lost_reason;
    if (d->worker) {
        // The worker closes and deletes the port in its own thread as it
        // ends. A request it had on the wire stays pending: a port change
        // ends it at once, a failed line through its failure notice.
        d->worker->stop();
        d->worker->join();
        lost_reason = d->worker->lost_error_text();
        delete d->worker;
        d->worker = nullptr;
    }
    if (d->listener) {
        {
            Receiver *r = d->listener->receiver();
            std::lock_guard<std::mutex> guard(r->mutex);
            d->stale_before += r->stale;
        }
        delete d->listener;
        d->listener = nullptr;
    }
    if (d->has_port) {
        d->has_port = false;
        qCDebug(lcLink, "Closed COM port.");
    }
    return lost_reason;
}

bool SerialCommand::open_link()
{
    auto *worker =
        new SerialThread(&d->request_queue, &d->wire, d->port_name, baud_rate_of(d->baud_text));
    d->has_port = true;
    worker->tap = d->tap.get();
    worker->start(QThread::TimeCriticalPriority);
    if (!worker->wait_opened()) {
        worker->join();
        const QString reason = worker->open_error_text();
        d->open_denied = worker->open_denied();
        delete worker;
        qCDebug(lcLink, "Cannot open port %s: %s", d->port_name.toLocal8Bit().constData(),
                reason.toLocal8Bit().constData());
        set_state(LinkState::CannotOpen, reason);
        return false;
    }
    d->open_denied = false;
    d->worker = worker;
    d->listener = new PortListener(worker->port.load()->device());
    d->listener->receiver()->tap = d->tap.get();
    const uint64_t generation = ++d->generation;

    connect(worker, &SerialThread::replied, this,
            [this, box = worker->replies()](int id, quint64 ticket) {
                reply_arrived(id, box->take(ticket), ticket);
            });
    connect(worker, &SerialThread::portFailure, this, &SerialCommand::portFailure);
    connect(worker, &SerialThread::replied, this, &SerialCommand::stop_watchdog);
    connect(worker, &SerialThread::txDone, this, &SerialCommand::stop_watchdog);
    connect(worker, &SerialThread::rxPending, this, &SerialCommand::start_watchdog);
    connect(worker, &SerialThread::txPending, this, &SerialCommand::start_watchdog);
    connect(worker, &SerialThread::txDone, this, &SerialCommand::answered);
    connect(worker, &SerialThread::writeAcknowledged, this,
            [this](int id, int action, quint64 ticket) {
                if (ticket <= d->ticket_floor)
                    return;
                count_write(action, &ActionCounts::acknowledged);
                emit requestEnded(id, ticket, RequestOutcome::Answered);
            });
    connect(worker, &SerialThread::notSent, this,
            [this](int id, int action, bool old_line, quint64 ticket) {
                count_write(action, &ActionCounts::not_sent,
                            old_line ? tr("port changed") : tr("value cannot be sent"));
                emit requestEnded(id, ticket, RequestOutcome::Refused);
            });
    connect(
        worker, &SerialThread::lineLost, this,
        [this, generation] {
            if (generation == d->generation && d->worker) {
                const QString reason = close_link();
                d->ticket_floor = d->next_ticket;
                new_epoch(tr("port lost"));
                qCDebug(lcLink, "Lost port %s: %s", d->port_name.toLocal8Bit().constData(),
                        reason.toLocal8Bit().constData());
                set_state(LinkState::Lost, reason);
            }
        },
        Qt::QueuedConnection);
    if (!d->watchdog_connected) {
        connect(d->watchdog, &QTimer::timeout, this, &SerialCommand::watchdog_expired);
        d->watchdog_connected = true;
    }

    worker->attach(d->listener->receiver(), d->listener->reader());
    qCDebug(lcLink, "Opened port %s.\n", d->port_name.toLocal8Bit().constData());
    set_state(LinkState::Connected);
    return true;
}

bool SerialCommand::end_lost_request(uint32_t sequence)
{
    int id = -1;
    int action = 0;
    quint64 ticket = 0;
    char letter = 0;
    bool ask_again = false;
    {
        std::unique_lock<std::mutex> lock;
        Receiver *r = d->listener ? d->listener->receiver() : nullptr;
        if (r)
            lock = std::unique_lock<std::mutex>(r->mutex);
        if (d->wire.pending != 1 || d->wire.sequence != sequence)
            return false; // that request has ended already
        if (r && (r->reply_complete || r->write_acknowledged))
            return false; // its reply is in; the worker delivers it
        id = d->wire.wire_id;
        action = d->wire.wire_action;
        ticket = d->wire.wire_ticket;
        letter = d->wire.wire_letter;
        d->tap->record(TrafficEvent::TimedOut, id, letter, nullptr, 0);
        // A read is asked again while it has tries left and the line is the
        // one it was made for; it goes first, so replies keep their order.
        const int retries = d->wire.wire_retries;
        ask_again = letter == frames::READ_COMMAND && retries > 0 && d->worker &&
                    d->wire.wire_epoch == d->epoch;
        if (ask_again) {
            d->request_queue.push_front(
                Request{id, Request::Read, QString(), d->epoch, retries - 1, action, ticket});
            d->read_retries.insert(ticket, retries - 1);
        } else
            ++d->lost;
        d->wire.pending = 0;
        if (r)
            r->reset();
    }
    if (d->worker) {
        set_state(LinkState::NoAnswer);
        d->worker->kick();
    }
    if (ask_again)
        return true;
    // The letter as taken under the lock: once the wire is free the worker
    // may already be sending the next request, and its letter would count
    // a lost read as a write or miss a lost write (an action never ending).
    if (letter == frames::WRITE_COMMAND)
        count_write(action, &ActionCounts::lost);
    emit requestLost(id);
    emit requestEnded(id, ticket, RequestOutcome::Lost);
    return true;
}

int SerialCommand::queue_length() const
{
    return d->request_queue.size();
}

int SerialCommand::queued_writes() const
{
    const bool on_wire = d->wire.pending == 1 && d->wire.wire_letter == 'W';
    return d->request_queue.writes() + (on_wire ? 1 : 0);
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

void SerialCommand::reply_arrived(int id, const QByteArray &value, quint64 ticket)
{
    if (ticket <= d->ticket_floor) {
        qCDebug(lcLink, "Reply for item %d from a closed line dropped.", id);
        return;
    }
    // An empty value, or one the item's type cannot hold (noise that kept
    // the frame's shape), is no reading: it is asked again like a reply
    // that never came, and counted lost when no tries are left. Storing it
    // would show, save and compare a value the processor never had.
    if (!ItemStore::fits(id, value)) {
        ++d->invalid;
        const int retries = d->read_retries.value(ticket, 0);
        qCDebug(lcLink, "Reply for item %d holds no value the item can take (\"%s\")%s.", id,
                value.toHex().constData(), retries > 0 ? ", asked again" : "");
        if (retries > 0 && d->worker) {
            d->read_retries.insert(ticket, retries - 1);
            d->request_queue.push_front(
                Request{id, Request::Read, QString(), d->epoch, retries - 1, 0, ticket});
            d->worker->kick();
            return;
        }
        ++d->lost;
        emit requestLost(id);
        emit requestEnded(id, ticket, RequestOutcome::Lost);
        return;
    }
    ++d->processed;
    if (id >= 0 && id < ITEM_COUNT) {
        d->reply_at[id] = d->clock.elapsed() + 1;
        d->reply_index[id] = d->processed;
    }
    answered();
    emit replyArrived(id, value, ticket);
    emit requestEnded(id, ticket, RequestOutcome::Answered);
}

void SerialCommand::answered()
{
    if (d->worker)
        set_state(LinkState::Connected);
}

void SerialCommand::set_state(LinkState state, const QString &error)
{
    if (state == d->state && error == d->link_error)
        return;
    d->state = state;
    d->link_error = error;
    emit linkStateChanged();
}

uint32_t SerialCommand::invalid_count() const
{
    return d->invalid;
}

uint32_t SerialCommand::stale_count() const
{
    uint32_t current = 0;
    if (d->listener) {
        Receiver *r = d->listener->receiver();
        std::lock_guard<std::mutex> guard(r->mutex);
        current = r->stale;
    }
    return d->stale_before + current;
}

uint32_t SerialCommand::cancelled_count() const
{
    return d->cancelled;
}

int SerialCommand::cancel_queued()
{
    return drop_queue(tr("cancelled"));
}

int SerialCommand::cancel_queued(const QString &why)
{
    return drop_queue(why);
}

SerialCommand::LinkState SerialCommand::link_state() const
{
    return d->state;
}

QString SerialCommand::link_error() const
{
    return d->link_error;
}

bool SerialCommand::open_denied() const
{
    return d->state == LinkState::CannotOpen && d->open_denied;
}

std::shared_ptr<TrafficTap> SerialCommand::traffic_tap() const
{
    return d->tap;
}

qint64 SerialCommand::msecs_since_reply(int id) const
{
    if (id < 0 || id >= ITEM_COUNT || d->reply_at[id] == 0)
        return -1;
    return d->clock.elapsed() + 1 - d->reply_at[id];
}

bool SerialCommand::replied_since(int id, uint32_t processed_mark) const
{
    return id >= 0 && id < ITEM_COUNT && d->reply_at[id] != 0 &&
           d->reply_index[id] > processed_mark;
}

void SerialCommand::start_watchdog()
{
    d->watched_sequence = d->wire.sequence;
    d->watchdog->start(WATCHDOG_MS);
}

void SerialCommand::stop_watchdog()
{
    d->watchdog->stop();
}

void SerialCommand::watchdog_expired()
{
    d->watchdog->stop();
    end_lost_request(d->watched_sequence);
}
