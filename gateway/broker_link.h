// The gateway's one connection to the MQTT broker, through libmosquitto.
//
// libmosquitto's network loop runs on a thread of its own (started here,
// not by mosquitto_loop_start, so that reconnecting never gives up and
// backs off as this class says); connecting, name look-ups and the loop
// itself stay on that thread, so nothing the broker does holds up the
// processors' lines. Publishing is done from the object's own thread, which
// libmosquitto allows once told it is threaded. What libmosquitto reports
// crosses back to the object's thread as queued calls.
//
// While the broker is away, live messages wait in a bounded queue (the
// oldest dropped and counted), and the retained messages are published
// again, newest of each topic, on every connect.
#pragma once

#include "config.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace gateway {

class BrokerLink : public QObject {
    Q_OBJECT

public:
    explicit BrokerLink(const MqttConfig &config, QObject *parent = nullptr);
    ~BrokerLink() override;

    // Starts connecting (and keeps at it). False with the reason when the
    // client cannot be set up at all (a password file that cannot be read,
    // TLS files libmosquitto refuses).
    bool start(QString *error);

    // QoS 1, retained; kept and published again after every reconnect.
    void publish_retained(const QString &topic, const QByteArray &payload);
    // QoS 1; queued while the broker is away.
    void publish_live(const QString &topic, const QByteArray &payload);

    // Publishes the gateway's own status `offline`, waits until the broker
    // has acknowledged what was sent (at most `wait_ms`), disconnects and
    // stops the loop; closed() follows.
    void close(int wait_ms);

    bool connected() const { return connected_; }
    int queued() const { return int(queue_.size()); }
    quint64 dropped() const { return dropped_; }
    quint64 published() const { return published_; }
    const MqttConfig &config() const { return config_; }

signals:
    void connectedChanged(bool connected);
    void closed();

private:
    static void on_connect(mosquitto *, void *self, int rc);
    static void on_disconnect(mosquitto *, void *self, int rc);
    static void on_publish(mosquitto *, void *self, int mid);
    void run();
    void became_connected();
    void became_disconnected(int rc);
    bool send(const QString &topic, const QByteArray &payload, bool retain);
    void finish_close();
    // Ends a close once the broker has acknowledged everything sent (or is
    // gone).
    void close_when_acknowledged();

    MqttConfig config_;
    mosquitto *mosq_ = nullptr;
    std::thread thread_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<int> unacked_{0};
    std::atomic<bool> session_up_{false}; // the loop thread's view

    bool connected_ = false;
    bool closing_ = false;
    bool finished_ = false;
    std::map<QString, QByteArray> retained_;
    struct Message {
        QString topic;
        QByteArray payload;
    };
    std::deque<Message> queue_;
    quint64 dropped_ = 0;
    quint64 published_ = 0;
    QString gateway_topic_;
};

} // namespace gateway
