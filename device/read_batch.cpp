/*
 * Tracks a batch of reads handed to the session by the ticket each one returns. It records each
 * outcome as the session reports it, emits ended for each item, and emits finished once nothing
 * this batch asked for is still waiting.
 */
#include "read_batch.h"

#include "processor_session.h"

ReadBatch::ReadBatch(ProcessorSession *session, QObject *parent)
    : QObject(parent), session_(session)
{
    // Every request the session finishes arrives here; request_ended ignores tickets this batch
    // did not issue.
    connect(
        session_, &ProcessorSession::requestFinished, this,
        [this](int, quint64 ticket, RequestOutcome outcome) { request_ended(ticket, outcome); });
}

void ReadBatch::read(const QVector<int> &ids, int retries)
{
    for (int id : ids)
        read(id, retries);
}

void ReadBatch::read(int id, int retries)
{
    // Outcomes come later than this call, so the ticket is known in time.
    const quint64 ticket = session_->read(id, retries);
    ids_.append(id);
    tickets_.append(ticket);
    waiting_.insert(ticket, id);
}

void ReadBatch::request_ended(quint64 ticket, RequestOutcome outcome)
{
    auto it = waiting_.find(ticket);
    if (it == waiting_.end())
        return;
    const int id = it.value();
    waiting_.erase(it);
    // The outcome is kept after the wait entry goes, so answered() and unanswered() can sort the
    // items later.
    outcomes_.insert(ticket, outcome);
    emit ended(id, outcome);
    if (waiting_.isEmpty())
        emit finished();
}

QVector<int> ReadBatch::answered() const
{
    QVector<int> out;
    for (int i = 0; i < ids_.size(); ++i)
        if (outcomes_.value(tickets_[i], RequestOutcome::Lost) == RequestOutcome::Answered)
            out.append(ids_[i]);
    return out;
}

QVector<int> ReadBatch::unanswered() const
{
    QVector<int> out;
    for (int i = 0; i < ids_.size(); ++i)
        if (outcomes_.value(tickets_[i], RequestOutcome::Lost) != RequestOutcome::Answered)
            out.append(ids_[i]);
    return out;
}

void ReadBatch::cancel()
{
    waiting_.clear();
}
