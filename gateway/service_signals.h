// SIGTERM and SIGINT (stop) and SIGHUP (reload), turned into calls in the
// event loop through a socket pair: a signal handler may do no more than
// write a byte.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace gateway {

class ServiceSignals : public QObject {
    Q_OBJECT

public:
    explicit ServiceSignals(QObject *parent = nullptr);
    ~ServiceSignals() override;
    bool installed() const { return installed_; }

signals:
    void stopRequested();
    void reloadRequested();

private:
    static void handler(int signal);
    int fds_[2] = {-1, -1};
    bool installed_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace gateway
