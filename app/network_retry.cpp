#include "network_retry.h"

#include "line_port.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

NetworkRetry::NetworkRetry(QObject *parent)
    : QObject(parent), timer_(new QTimer(this)), probe_timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    probe_timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &NetworkRetry::probe);
    connect(probe_timer_, &QTimer::timeout, this, [this] { probe_ended(false); });
}

NetworkRetry::~NetworkRetry() = default;

void NetworkRetry::retry(const QString &port)
{
    // A new port starts over from the first wait, because stop() resets delay_ms_.
    if (port != port_) {
        stop();
        port_ = port;
    } else if (timer_->isActive() || probe_) {
        return;
    }
    // The window opened it after the last try and it failed again: the
    // next try waits longer.
    if (waiting_for_open_) {
        // Example with the defaults: 1000, then 2000, 4000, 8000, 16000, then 32000 capped to
        // 30000.
        waiting_for_open_ = false;
        delay_ms_ = std::min(delay_ms_ * 2, longest_ms_);
    }
    planned_.start();
    timer_->start(delay_ms_);
    emit trying(delay_ms_);
}

void NetworkRetry::stop()
{
    timer_->stop();
    probe_timer_->stop();
    if (probe_) {
        // Disconnected before abort() so that any error the abort raises cannot reach
        // probe_ended().
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
        probe_ = nullptr;
    }
    port_.clear();
    delay_ms_ = first_ms_;
    waiting_for_open_ = false;
}

void NetworkRetry::set_delays(int first_ms, int longest_ms)
{
    first_ms_ = std::max(1, first_ms);
    longest_ms_ = std::max(first_ms_, longest_ms);
    delay_ms_ = std::min(std::max(delay_ms_, first_ms_), longest_ms_);
    // With no try planned, the next retry() starts at the new first wait.
    if (!timer_->isActive())
        delay_ms_ = first_ms_;
}

QString NetworkRetry::words() const
{
    if (port_.isEmpty())
        return QString();
    if (probe_)
        return tr("trying to reach %1").arg(port_);
    if (timer_->isActive()) {
        // Rounded up, so 1500 ms left reads "2 s", and nothing is shown as "0 s" until the wait is
        // over.
        const qint64 left = std::max<qint64>(0, delay_ms_ - planned_.elapsed());
        return tr("next try in %n s", nullptr, int((left + 999) / 1000));
    }
    return QString();
}

void NetworkRetry::probe()
{
    const PortAddress address = PortAddress::parse(port_);
    if (address.kind != PortAddress::Tcp) {
        // Nothing to ask: the port says why when it is opened.
        waiting_for_open_ = true;
        emit reachable(port_);
        return;
    }
    probe_ = new QTcpSocket(this);
    connect(probe_, &QTcpSocket::connected, this, [this] { probe_ended(true); });
    connect(probe_, &QTcpSocket::errorOccurred, this, [this] { probe_ended(false); });
    emit trying(0);
    probe_timer_->start(PROBE_MS);
    probe_->connectToHost(address.host, address.port);
}

void NetworkRetry::probe_ended(bool connected)
{
    // The connect, the error and the time-out can all arrive, and only the first one counts.
    // Clearing probe_ makes any later one return here.
    if (!probe_)
        return;
    probe_timer_->stop();
    QTcpSocket *done = probe_;
    probe_ = nullptr;
    done->disconnect(this);
    // Closed at once: a device server may take one connection at a time.
    done->abort();
    done->deleteLater();
    if (connected) {
        waiting_for_open_ = true;
        emit reachable(port_);
        return;
    }
    // A refused or timed-out probe doubles the wait itself, without involving the window.
    delay_ms_ = std::min(delay_ms_ * 2, longest_ms_);
    planned_.start();
    timer_->start(delay_ms_);
    emit trying(delay_ms_);
}
