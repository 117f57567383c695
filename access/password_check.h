// The check of a typed access-level password. The hash is slow by design
// (a large fraction of a second), so it runs on a thread of its own and the
// window stays responsive meanwhile.
#pragma once

#include "access_password.h"

#include <QObject>
#include <QString>
#include <thread>

class PasswordCheck : public QObject {
    Q_OBJECT

public:
    explicit PasswordCheck(QObject *parent = nullptr);
    ~PasswordCheck() override; // waits for a check still running

    // Where the system's administrator may override the passwords; tests
    // point it at a folder of their own.
    access_password::OverrideFile override_file;

    bool running() const { return running_; }

    // Starts checking whether `typed` opens `level` (its own password, or
    // that of a level above it); finished() follows from the event loop of
    // this object's thread. Does nothing and returns false while a check
    // runs.
    bool start(int level, const QString &typed);

signals:
    void finished(int level, bool accepted);
    // From the worker thread; queued to this object's own thread.
    void answered(int level, bool accepted);

private:
    void take_answer(int level, bool accepted);

    std::thread worker_;
    bool running_ = false;
};
