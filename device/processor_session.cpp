#include "processor_session.h"

#include "serial_command.h"

ProcessorSession::ProcessorSession(QObject *parent)
    : QObject(parent), link_(new SerialCommand(this))
{
    connect(link_, &SerialCommand::replyArrived, this, &ProcessorSession::reply);
    connect(link_, &SerialCommand::requestEnded, this, &ProcessorSession::requestFinished);
}

ProcessorSession::~ProcessorSession()
{
    // The link's worker may still hand over replies while it stops; they
    // must not reach a store that is going away.
    disconnect(link_, nullptr, this, nullptr);
    delete link_;
}

quint64 ProcessorSession::read(int id, int retries)
{
    return link_->read_item(id, retries);
}

quint64 ProcessorSession::write(int id, const QString &value, int action)
{
    emit writeIntended(id, value, action);
    const quint64 ticket = link_->write_item(id, value, action);
    emit writeQueued(id, value, action, ticket);
    return ticket;
}

uint64_t ProcessorSession::epoch() const
{
    return link_->epoch();
}

void ProcessorSession::reply(int id, const QByteArray &value)
{
    // A reply that does not fit the item's type leaves the value as it was;
    // its arrival is still news (the line answered).
    store_.decode(id, value);
    emit itemArrived(id);
}
