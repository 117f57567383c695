// Which processor the tabs show. After a lost line comes back, the
// processor is asked for its serial number before anything else: the same
// processor keeps what the tabs show and what the user typed; another one,
// or one that does not say, gets its tabs read afresh, and the user is told
// how many unsaved edits that dropped.
#pragma once

#include "request_queue.h"

#include <QObject>
#include <QString>
#include <cstdint>

class MainWindow;

class ProcessorIdentity : public QObject {
    Q_OBJECT

public:
    // The window's one instance, made on first use.
    static ProcessorIdentity *of(MainWindow *window);

    // The serial number the processor on the line gave, "" while unknown.
    QString serial() const { return serial_; }
    // Nothing shown is known to come from any processor now.
    void forget() { serial_.clear(); }
    // The line came back after it was lost.
    void reconnected();
    bool identifying() const { return identifying_; }

signals:
    // The processor on the line after a reconnect was identified (`same`:
    // the one the tabs show).
    void identified(bool same);

private:
    explicit ProcessorIdentity(MainWindow *window);
    void item_arrived(int id);
    void request_ended(quint64 ticket, RequestOutcome outcome);
    void conclude(bool answered);

    MainWindow *w_;
    QString serial_;
    QString expected_;
    bool identifying_ = false;
    quint64 ticket_ = 0; // the identifying read
};
