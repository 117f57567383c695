// One processor on one port: the link to it, the values it has sent (kept
// here, on the thread that reads them, never in a store shared with the
// link's worker), and the outcome of every request made of it.
#pragma once

#include "item_store.h"
#include "request_queue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class SerialCommand;

class ProcessorSession : public QObject {
    Q_OBJECT

public:
    explicit ProcessorSession(QObject *parent = nullptr);
    ~ProcessorSession() override;

    // Port, rate, queue and counters. Requests made through it directly
    // are decoded here all the same.
    SerialCommand *link() const { return link_; }

    // The values this processor has sent (zero until then).
    ItemStore &store() { return store_; }
    QString text(int id) { return store_.text(id); }
    QByteArray wire_value(int id) { return store_.wire_value(id); }

    // Requests; each returns its ticket, and requestFinished() tells its
    // outcome once, after the call has returned.
    quint64 read(int id, int retries = 0);
    quint64 write(int id, const QString &value, int action = 0);

    // Counts the lines the link opens, loses or changes the rate of: a
    // value read under an earlier epoch may come from another processor.
    uint64_t epoch() const;

signals:
    // A write is about to be handed to the link, before its frame can go
    // out: whoever keeps a record of what was written records its intent
    // here (synchronously; the write waits for it).
    void writeIntended(int id, const QString &value, int action);
    // A reply for item `id` has been decoded into store().
    void itemArrived(int id);
    // The request numbered `ticket` for item `id` has ended.
    void requestFinished(int id, quint64 ticket, RequestOutcome outcome);
    // A write was handed to the link (before any outcome), for whoever
    // keeps a record of what was written.
    void writeQueued(int id, const QString &value, int action, quint64 ticket);

private:
    void reply(int id, const QByteArray &value);

    SerialCommand *link_;
    ItemStore store_;
};
