// Reads a set of items and tells when every one of them has an outcome:
// what a configuration save, a comparison, a tab's read-back or a sample
// round waits for. It counts its own requests by ticket, so a reply that
// somebody else asked for, or a queue that happens to be empty, never ends
// it early.
#pragma once

#include "request_queue.h"

#include <QHash>
#include <QObject>
#include <QVector>

class ProcessorSession;

class ReadBatch : public QObject {
    Q_OBJECT

public:
    explicit ReadBatch(ProcessorSession *session, QObject *parent = nullptr);

    // Adds reads to the batch (asked again `retries` times before lost).
    void read(const QVector<int> &ids, int retries = 0);
    void read(int id, int retries = 0);

    // Every read asked for has an outcome (also when none was asked).
    bool done() const { return waiting_.isEmpty(); }
    int pending() const { return waiting_.size(); }
    int size() const { return ids_.size(); }
    // Items, in the order asked, whose read was answered / was not
    // (lost, cancelled, refused, or still pending).
    QVector<int> answered() const;
    QVector<int> unanswered() const;
    // Stops waiting: finished() will not come for this batch.
    void cancel();

signals:
    // The read of item `id` has ended.
    void ended(int id, RequestOutcome outcome);
    // The last outstanding read has ended; emitted once per read() that
    // left something to wait for.
    void finished();

private:
    void request_ended(quint64 ticket, RequestOutcome outcome);

    ProcessorSession *session_;
    QVector<int> ids_;
    QVector<quint64> tickets_;
    QHash<quint64, RequestOutcome> outcomes_;
    QHash<quint64, int> waiting_; // ticket -> item id
};
