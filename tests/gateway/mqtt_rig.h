// A real mosquitto broker on a free loopback port, with a configuration of
// its own in a temporary folder (no persistence, anonymous clients), and a
// subscriber that keeps every message it receives.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVector>
#include <QtTest>
#include <atomic>
#include <mosquitto.h>
#include <mutex>

namespace mqtt_rig {

// Searches only the listed system folders, not PATH. It gives an empty string when none of them
// holds mosquitto; need_rig treats that as "not installed" and skips the tests.
inline QString broker_program()
{
    return QStandardPaths::findExecutable(
        QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                      QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
}

// Listening on port 0 lets the system pick a free loopback port. The probe server closes when it
// leaves scope, so the port is only reported, not held. Gives -1 when listening fails.
inline int free_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return -1;
    return probe.serverPort();
}

// Runs mosquitto as a child process. The destructor stops it, so a Broker member ends with its
// owner.
class Broker {
public:
    ~Broker() { stop(); }

    bool start(const QString &dir, int port)
    {
        port_ = port;
        const QString conf = dir + QStringLiteral("/mosquitto.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                  "persistence false\nlog_dest stderr\n")
                       .arg(port)
                       .toUtf8());
        file.close();
        // The broker's stderr, where the configuration sends its log, shows in the test output.
        // Its stdout is discarded.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(broker_program(), {QStringLiteral("-c"), conf});
        if (!process_.waitForStarted(5000))
            return false;
        // Ready once it takes a connection.
        return QTest::qWaitFor(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port_));
                return s.waitForConnected(100);
            },
            10000);
    }

    // Sends SIGTERM and waits up to 5 s, then kills the process. A broker that is not running
    // returns at once, so a second call or the destructor after stop() does nothing.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    int port() const { return port_; }

private:
    QProcess process_;
    // Stays -1 until start() is called.
    int port_ = -1;
};

// One message as it arrived, stamped with the receiving time in UTC. json() gives an empty object
// when the payload is not a JSON object.
struct Message {
    QString topic;
    QByteArray payload;
    bool retained;
    QDateTime at;
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

// The mosquitto callbacks run on the library's own network thread started by mosquitto_loop_start.
// That is why messages_ is guarded by mutex_ and subscribed_ is atomic: the test thread reads
// both.
class Subscriber {
public:
    ~Subscriber() { stop(); }

    // Connects and subscribes to `filter`; true once the broker took the
    // subscription.
    bool start(int port, const QString &filter)
    {
        mosquitto_lib_init();
        filter_ = filter.toUtf8();
        // With a null client id the library needs a clean session and makes up an id. `this`
        // reaches every callback as `self`, so the Subscriber must stay where it is while
        // connected.
        mosq_ = mosquitto_new(nullptr, true, this);
        // Subscribing on each successful CONNACK at QoS 1 means a reconnect made by the loop
        // subscribes again.
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr,
                                    static_cast<Subscriber *>(self)->filter_.constData(), 1);
        });
        // Any SUBACK counts; the granted QoS is not checked.
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<Subscriber *>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self,
                                                 const mosquitto_message *m) {
            auto *sub = static_cast<Subscriber *>(self);
            std::lock_guard<std::mutex> lock(sub->mutex_);
            // The payload is copied into a QByteArray because libmosquitto frees the message once
            // the callback returns.
            sub->messages_.append({QString::fromUtf8(m->topic),
                                   QByteArray(static_cast<const char *>(m->payload), m->payloadlen),
                                   m->retain, QDateTime::currentDateTimeUtc()});
        });
        // The connect is blocking, with a 30 s keepalive. On failure mosq_ stays allocated and
        // stop() frees it.
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_loop_start(mosq_);
        return QTest::qWaitFor([this] { return subscribed_.load(); }, 10000);
    }

    // Disconnects first so that mosquitto_loop_stop without force can let the thread end, then
    // frees the client. Kept messages survive; clear() empties them. subscribed_ is reset so the
    // next start() waits for a fresh SUBACK.
    void stop()
    {
        if (!mosq_)
            return;
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        subscribed_ = false;
    }

    // Copies, under the lock, the messages whose topic equals `topic` exactly, in arrival order.
    // Wildcards are not matched.
    QVector<Message> on(const QString &topic) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QVector<Message> out;
        for (const Message &m : messages_)
            if (m.topic == topic)
                out.append(m);
        return out;
    }
    int count(const QString &topic) const { return on(topic).size(); }
    // The last message on `topic` as JSON ({} when none came).
    QJsonObject last(const QString &topic) const
    {
        const QVector<Message> all = on(topic);
        return all.isEmpty() ? QJsonObject() : all.last().json();
    }
    // The "state" string of the last JSON message on `topic`, or an empty string when none came or
    // it has no string "state".
    QString state(const QString &topic) const
    {
        return last(topic).value(QStringLiteral("state")).toString();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    mosquitto *mosq_ = nullptr;
    QByteArray filter_;
    std::atomic<bool> subscribed_{false};
    mutable std::mutex mutex_;
    QVector<Message> messages_;
};

} // namespace mqtt_rig
