/*
 * Wraps a SerialCommand link for one processor: most calls pass straight through, while replies
 * are decoded into the session's own store and marked in a bit set of arrived items tied to the
 * link's epoch. The bit set is cleared lazily, on the first reply after the epoch changes, and
 * current_line() hides stale bits until then. Each write sets a flag that check_drained clears,
 * emitting writesDrained, once a request end or a queue drop leaves no write queued or on the
 * wire.
 */
#include "processor_session.h"

#include "line_port.h"
#include "serial_command.h"

ProcessorSession::ProcessorSession(QObject *parent)
    : QObject(parent), link_(new SerialCommand(this)), arrived_(ITEM_COUNT)
{
    connect(link_, &SerialCommand::replyArrived, this, &ProcessorSession::reply);
    connect(link_, &SerialCommand::requestEnded, this, &ProcessorSession::requestFinished);
    connect(link_, &SerialCommand::requestLost, this, &ProcessorSession::requestLost);
    connect(link_, &SerialCommand::linkStateChanged, this, &ProcessorSession::linkStateChanged);
    connect(link_, &SerialCommand::actionFinished, this, &ProcessorSession::actionFinished);
    connect(link_, &SerialCommand::queueDropped, this, &ProcessorSession::queueDropped);
    // Connected after the requestFinished forwarding, so listeners hear a write's outcome before
    // writesDrained.
    connect(link_, &SerialCommand::requestEnded, this, &ProcessorSession::check_drained);
    connect(link_, &SerialCommand::queueDropped, this, &ProcessorSession::check_drained);
}

ProcessorSession::~ProcessorSession()
{
    // The link's worker may still hand over replies while it stops; they
    // must not reach a store that is going away.
    disconnect(link_, nullptr, this, nullptr);
    // Deleted here rather than by QObject parenting, which would run only after store_ and
    // arrived_ are destroyed, so the link is stopped while they still exist.
    delete link_;
}

bool ProcessorSession::open_port(const QString &name)
{
    return link_->open_port(name);
}

void ProcessorSession::set_baud_rate(const QString &text)
{
    link_->set_baud_rate(text);
}

qint32 ProcessorSession::baud_rate_of(const QString &text)
{
    return SerialCommand::baud_rate_of(text);
}

QStringList ProcessorSession::baud_rates()
{
    return SerialCommand::baud_texts();
}

bool ProcessorSession::is_network_port(const QString &name)
{
    return PortAddress::is_tcp(name);
}

bool ProcessorSession::port_open() const
{
    return link_->port_open();
}

QString ProcessorSession::port_name() const
{
    return link_->port_name();
}

QString ProcessorSession::baud_text() const
{
    return link_->baud_text();
}

qint32 ProcessorSession::line_baud_rate() const
{
    return link_->line_baud_rate();
}

LinkState ProcessorSession::link_state() const
{
    return link_->link_state();
}

QString ProcessorSession::link_error() const
{
    return link_->link_error();
}

bool ProcessorSession::open_denied() const
{
    return link_->open_denied();
}

uint64_t ProcessorSession::epoch() const
{
    return link_->epoch();
}

quint64 ProcessorSession::read(int id, int retries)
{
    return link_->read_item(id, retries);
}

quint64 ProcessorSession::write(int id, const QString &value, int action)
{
    // Emitted before the link sees the write, so a record of intent exists before any frame can go
    // out.
    emit writeIntended(id, value, action);
    const quint64 ticket = link_->write_item(id, value, action);
    // Stays set until check_drained finds no write queued.
    writes_out_ = true;
    emit writeQueued(id, value, action, ticket);
    return ticket;
}

int ProcessorSession::begin_action(const QString &name)
{
    return link_->begin_action(name);
}

void ProcessorSession::close_action(int action)
{
    link_->close_action(action);
}

int ProcessorSession::cancel_queued(const QString &why)
{
    // An empty reason calls the link's cancel that takes no reason.
    return why.isEmpty() ? link_->cancel_queued() : link_->cancel_queued(why);
}

int ProcessorSession::queue_length() const
{
    return link_->queue_length();
}

int ProcessorSession::queued_writes() const
{
    return link_->queued_writes();
}

uint32_t ProcessorSession::processed_count() const
{
    return link_->processed_count();
}

int ProcessorSession::pending_count() const
{
    return link_->pending_count();
}

uint32_t ProcessorSession::lost_count() const
{
    return link_->lost_count();
}

void ProcessorSession::clear_lost()
{
    link_->clear_lost();
}

uint32_t ProcessorSession::stale_count() const
{
    return link_->stale_count();
}

uint32_t ProcessorSession::cancelled_count() const
{
    return link_->cancelled_count();
}

uint32_t ProcessorSession::invalid_count() const
{
    return link_->invalid_count();
}

qint64 ProcessorSession::msecs_since_reply(int id) const
{
    return link_->msecs_since_reply(id);
}

bool ProcessorSession::replied_since(int id, uint32_t mark) const
{
    return link_->replied_since(id, mark);
}

std::shared_ptr<TrafficTap> ProcessorSession::traffic_tap() const
{
    return link_->traffic_tap();
}

bool ProcessorSession::current_line() const
{
    // The arrived bits belong to arrived_epoch_; once the link changes epoch they count as none
    // until a new reply resets them.
    return arrived_epoch_ == link_->epoch();
}

bool ProcessorSession::has_value(int id) const
{
    return id >= 0 && id < arrived_.size() && current_line() && arrived_.testBit(id);
}

QSet<int> ProcessorSession::values_of_this_line() const
{
    QSet<int> ids;
    if (!current_line())
        return ids;
    for (int id = 0; id < arrived_.size(); ++id)
        if (arrived_.testBit(id))
            ids.insert(id);
    return ids;
}

void ProcessorSession::reply(int id, const QByteArray &value)
{
    // The link passes on only values the item can hold; should one not
    // decode all the same, the value stays as it was and counts as unread.
    const bool decoded = store_.decode(id, value);
    // The set is cleared before marking, so the first reply of a new line starts it afresh, even
    // when that reply fails to decode.
    if (!current_line()) {
        arrived_.fill(false);
        arrived_epoch_ = link_->epoch();
    }
    // A value that did not decode is not marked, yet itemArrived is still emitted for it.
    if (decoded && id >= 0 && id < arrived_.size())
        arrived_.setBit(id);
    emit itemArrived(id);
}

void ProcessorSession::check_drained()
{
    // Does nothing unless a write was handed out since the last drain; queued_writes also counts
    // the write on the wire.
    if (!writes_out_ || link_->queued_writes() > 0)
        return;
    writes_out_ = false;
    emit writesDrained();
}
