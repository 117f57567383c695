// A port on the network (tcp://HOST:PORT) that was lost or did not open is
// tried again, less and less often: after 1 s, then 2, 4 … up to 30 s
// between tries. Opening such a port can hold the window up to the
// connection's time-out when the host does not answer, so each try first
// asks the host for a connection in the background (no byte is sent on
// it); only once the host has accepted one is the port opened, which then
// takes a moment.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

class NetworkRetry : public QObject {
    Q_OBJECT
public:
    static constexpr int FIRST_MS = 1000;
    static constexpr int LONGEST_MS = 30000;
    static constexpr int PROBE_MS = 3000; // as long as opening the port may take

    explicit NetworkRetry(QObject *parent = nullptr);
    ~NetworkRetry() override;

    // Tries `port` again after the present delay; the delay doubles with
    // every try that fails. Asking again while a try is planned or under
    // way changes nothing.
    void retry(const QString &port);
    // No more tries; the next retry() starts at the first delay again.
    void stop();
    bool active() const { return !port_.isEmpty(); }
    QString port() const { return port_; }
    // The wait before the next try.
    int delay_ms() const { return delay_ms_; }
    // The first and the longest wait between tries (a test keeps them short).
    void set_delays(int first_ms, int longest_ms);
    // What it does now, in words for the status bar.
    QString words() const;

signals:
    // The host took a connection: the port may be opened now.
    void reachable(const QString &port);
    // A try is planned after `delay_ms`, or under way (0).
    void trying(int delay_ms);

private:
    void probe();
    void probe_ended(bool connected);

    QTimer *timer_;
    QTcpSocket *probe_ = nullptr;
    QTimer *probe_timer_;
    QString port_;
    int first_ms_ = FIRST_MS;
    int longest_ms_ = LONGEST_MS;
    int delay_ms_ = FIRST_MS;
    bool waiting_for_open_ = false; // reachable() told; the window opens it
    QElapsedTimer planned_;         // since the next try was planned
};
