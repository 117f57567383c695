/*
 * Keeps one MQTT connection to the broker alive and publishes the gateway's messages over it.
 * start() configures the libmosquitto client (will, credentials, TLS) and launches run() on a
 * worker thread, which connects, loops and backs off on failure. The static callbacks run on that
 * thread and hand changes to the object's thread as queued calls to became_connected() and
 * became_disconnected(). Publishing goes through send(), which counts unacknowledged messages in
 * unacked_. close() publishes an offline status, then finish_close() stops and joins the thread
 * once every acknowledgement is in, the broker is gone, or the wait bound runs out.
 */
#include "broker_link.h"

#include "log.h"
#include "payloads.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mosquitto.h>

namespace gateway {

namespace {

// Ceiling of the reconnect pause: pause() doubles from 1 s, so successive waits run 1, 2, 4, 8,
// 16, 30, 30 seconds.
constexpr int MAX_BACKOFF_S = 30;
// Messages on the wire unacknowledged at once; the rest wait in
// libmosquitto's queue.
constexpr int MAX_INFLIGHT = 1000;

void init_library()
{
    // A function-local static runs mosquitto_lib_init once per process, however many links are
    // built, and C++ makes its initialisation thread-safe.
    static const int once = mosquitto_lib_init();
    (void)once;
}

// Body of the retained status on the gateway topic: the given state plus the current UTC time,
// sent as online on connect and offline on close.
QByteArray gateway_status(const char *state)
{
    QJsonObject o;
    o[QStringLiteral("state")] = QLatin1String(state);
    o[QStringLiteral("time")] = iso_time(QDateTime::currentDateTimeUtc());
    return json_bytes(o);
}

} // namespace

// gateway_topic_ is derived once from the prefix and client id; the will and both statuses use it,
// so a later online status replaces the will's offline.
BrokerLink::BrokerLink(const MqttConfig &config, QObject *parent)
    : QObject(parent), config_(config),
      gateway_topic_(gateway_topic(config.topic_prefix, config.client_id))
{
    init_library();
}

// stop_ and the notify cut a pause() short. run() uses mosq_ until it returns, so the join must
// come before mosquitto_destroy.
BrokerLink::~BrokerLink()
{
    stop_ = true;
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (mosq_)
        mosquitto_destroy(mosq_);
}

bool BrokerLink::start(QString *error)
{
    // Clean session on; `this` is the user data that each static callback casts back to a
    // BrokerLink.
    mosq_ = mosquitto_new(config_.client_id.toUtf8().constData(), true, this);
    if (!mosq_) {
        *error = tr("the MQTT client cannot be made");
        return false;
    }
    // Required because send() publishes from the object's thread while run() loops on its own.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq_, MAX_INFLIGHT);
    mosquitto_connect_callback_set(mosq_, &BrokerLink::on_connect);
    mosquitto_disconnect_callback_set(mosq_, &BrokerLink::on_disconnect);
    mosquitto_publish_callback_set(mosq_, &BrokerLink::on_publish);

    // A will has no time of its own: the broker sends it when the gateway
    // is gone, however long after.
    QJsonObject will;
    will[QStringLiteral("state")] = QStringLiteral("offline");
    const QByteArray will_bytes = json_bytes(will);
    // QoS 1 and retained, so a subscriber arriving after an unclean loss still reads offline.
    int rc = mosquitto_will_set(mosq_, gateway_topic_.toUtf8().constData(), will_bytes.size(),
                                will_bytes.constData(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error =
            tr("the last will cannot be set: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }

    if (!config_.username.isEmpty()) {
        QByteArray password;
        if (!config_.password_file.isEmpty()) {
            QFile file(config_.password_file);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = tr("the password file %1 cannot be read: %2")
                             .arg(config_.password_file, file.errorString());
                return false;
            }
            // Only the first line is taken, bounded by the 4096 limit; trailing CR and LF are
            // stripped so a file ending in a newline, or written with CRLF, gives the same
            // password.
            password = file.readLine(4096);
            while (password.endsWith('\n') || password.endsWith('\r'))
                password.chop(1);
        }
        rc = mosquitto_username_pw_set(mosq_, config_.username.toUtf8().constData(),
                                       config_.password_file.isEmpty() ? nullptr
                                                                       : password.constData());
        // The local copy is overwritten once handed over. Without a password file the password
        // pointer is null and only the user name is set.
        password.fill('\0');
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = tr("the user name cannot be set: %1")
                         .arg(QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }

    // TLS is switched on by a CA file or a client certificate; a key file alone does not switch it
    // on.
    if (!config_.ca_file.isEmpty() || !config_.cert_file.isEmpty()) {
        const QByteArray ca = config_.ca_file.toLocal8Bit();
        const QByteArray cert = config_.cert_file.toLocal8Bit();
        const QByteArray key = config_.key_file.toLocal8Bit();
        // Without a CA file the system's authorities vouch for the broker.
        rc = mosquitto_tls_set(mosq_, ca.isEmpty() ? nullptr : ca.constData(),
                               ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(),
                               key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = tr("TLS cannot be set up: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }

    qCInfo(lcBroker, "connecting to %s:%d as %s", qUtf8Printable(printable(config_.host)),
           config_.port, qUtf8Printable(printable(config_.client_id)));
    // The thread starts only after every option is set, since run() connects at once.
    thread_ = std::thread(&BrokerLink::run, this);
    return true;
}

// The first attempt uses connect_async with host, port and keepalive; every later one uses
// reconnect_async with the same settings. A failed attempt or a lost connection pauses and doubles
// the wait; once the loop sees a live session the wait is back at 1 s.
void BrokerLink::run()
{
    const QByteArray host = config_.host.toUtf8();
    int backoff_s = 1;
    bool first = true;
    bool socket_up = false;
    // Waits backoff_s seconds or until stop_ is set, then doubles the next wait: at 16 it waits 16
    // s and the next is min(32, 30) = 30.
    auto pause = [&] {
        std::unique_lock<std::mutex> lock(wait_mutex_);
        wake_.wait_for(lock, std::chrono::seconds(backoff_s), [this] { return stop_.load(); });
        backoff_s = std::min(backoff_s * 2, MAX_BACKOFF_S);
    };
    while (!stop_) {
        if (!socket_up) {
            const int rc = first ? mosquitto_connect_async(mosq_, host.constData(), config_.port,
                                                           config_.keepalive_s)
                                 : mosquitto_reconnect_async(mosq_);
            first = false;
            if (rc != MOSQ_ERR_SUCCESS) {
                qCWarning(lcBroker, "cannot reach %s:%d: %s; again in %d s",
                          qUtf8Printable(printable(config_.host)), config_.port,
                          rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc),
                          backoff_s);
                pause();
                continue;
            }
            socket_up = true;
        }
        // A 100 ms timeout per pass means stop_ is checked at least that often.
        const int rc = mosquitto_loop(mosq_, 100, 1);
        if (session_up_)
            backoff_s = 1;
        if (rc != MOSQ_ERR_SUCCESS && !stop_) {
            socket_up = false;
            qCWarning(lcBroker, "connection to %s:%d: %s; again in %d s",
                      qUtf8Printable(printable(config_.host)), config_.port,
                      rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc), backoff_s);
            // exchange clears the flag and reports whether it was set, so only one of this path
            // and on_disconnect reports a given loss.
            if (session_up_.exchange(false))
                QMetaObject::invokeMethod(
                    this, [this, rc] { became_disconnected(rc); }, Qt::QueuedConnection);
            pause();
        }
    }
    if (socket_up) {
        // The DISCONNECT goes out before the socket closes, so that the
        // broker does not send the will.
        mosquitto_disconnect(mosq_);
        // Up to ten further 50 ms passes, about half a second, give the DISCONNECT time to leave;
        // the first failing pass ends them.
        for (int i = 0; i < 10 && mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {
        }
    }
}

// Runs on the loop thread. A non-zero rc is the broker's refusal; it is only logged and
// session_up_ stays false, so no connect is reported.
void BrokerLink::on_connect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<BrokerLink *>(self);
    if (rc != 0) {
        qCWarning(lcBroker, "the broker refused the connection: %s", mosquitto_connack_string(rc));
        return;
    }
    link->session_up_ = true;
    QMetaObject::invokeMethod(
        link, [link] { link->became_connected(); }, Qt::QueuedConnection);
}

void BrokerLink::on_disconnect(mosquitto *, void *self, int rc)
{
    auto *link = static_cast<BrokerLink *>(self);
    if (link->session_up_.exchange(false))
        QMetaObject::invokeMethod(
            link, [link, rc] { link->became_disconnected(rc); }, Qt::QueuedConnection);
}

// Runs on the loop thread for each acknowledged QoS 1 publish; unacked_ is atomic because send()
// changes it on the object's thread.
void BrokerLink::on_publish(mosquitto *, void *self, int)
{
    auto *link = static_cast<BrokerLink *>(self);
    // The last acknowledgement a close waits for ends it; told, not polled.
    if (--link->unacked_ == 0)
        QMetaObject::invokeMethod(
            link, [link] { link->close_when_acknowledged(); }, Qt::QueuedConnection);
}

// Called from on_publish, became_disconnected and close(): closing_ limits it to a close in
// progress, finished_ to a single finish_close().
void BrokerLink::close_when_acknowledged()
{
    if (closing_ && !finished_ && (unacked_ == 0 || !connected_))
        finish_close();
}

// Order on connect: the status, then every retained message, then queued live messages oldest
// first. Draining stops at the first failed send, so what is left stays queued in its order.
void BrokerLink::became_connected()
{
    if (connected_ || closing_)
        return;
    connected_ = true;
    qCInfo(lcBroker, "connected to %s:%d", qUtf8Printable(printable(config_.host)), config_.port);
    send(gateway_topic_, gateway_status("online"), true);
    // A broker that lost its retained messages has them again.
    for (const auto &r : retained_)
        send(r.first, r.second, true);
    const size_t waited = queue_.size();
    while (!queue_.empty() && send(queue_.front().topic, queue_.front().payload, false))
        queue_.pop_front();
    if (waited)
        qCInfo(lcBroker, "%zu live messages sent that waited for the broker",
               waited - queue_.size());
    emit connectedChanged(true);
}

// Only a link that was connected reports the loss; queued live messages stay for the next connect.
void BrokerLink::became_disconnected(int rc)
{
    if (!connected_)
        return;
    connected_ = false;
    qCWarning(lcBroker, "lost the broker (%s); live messages wait, at most %d",
              mosquitto_strerror(rc), config_.queue_limit);
    emit connectedChanged(false);
    close_when_acknowledged(); // a close waits for no acknowledgement that cannot come
}

// The count rises before publishing because the acknowledgement can reach on_publish on the loop
// thread before mosquitto_publish returns; a failed publish takes it back.
bool BrokerLink::send(const QString &topic, const QByteArray &payload, bool retain)
{
    ++unacked_;
    const int rc = mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(), payload.size(),
                                     payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        --unacked_;
        // Not connected: the loop thread knew before this one did.
        if (rc != MOSQ_ERR_NO_CONN)
            qCWarning(lcBroker, "cannot publish on %s: %s", qUtf8Printable(printable(topic)),
                      mosquitto_strerror(rc));
        return false;
    }
    ++published_;
    return true;
}

// The map keeps the newest payload of each topic only, so a reconnect replays one message per
// topic; while disconnected the message waits for became_connected().
void BrokerLink::publish_retained(const QString &topic, const QByteArray &payload)
{
    retained_[topic] = payload;
    if (connected_)
        send(topic, payload, true);
}

// A send that fails while connected_ is still true falls through to the queue. With queue_limit 0
// or less nothing is queued and the message only counts as dropped; with limit 3 and three
// waiting, the oldest is removed before the new one is appended. The warning appears only while
// dropped_ is still zero.
void BrokerLink::publish_live(const QString &topic, const QByteArray &payload)
{
    if (connected_ && send(topic, payload, false))
        return;
    if (config_.queue_limit <= 0) {
        ++dropped_;
        return;
    }
    while (int(queue_.size()) >= config_.queue_limit) {
        queue_.pop_front();
        if (dropped_++ == 0)
            qCWarning(lcBroker, "the live queue is full: the oldest messages are dropped");
    }
    queue_.push_back({topic, payload});
}

// Later calls do nothing. Without a connection or a client the close ends at once; otherwise the
// timer bounds the wait and the call below ends it at once when nothing is outstanding.
void BrokerLink::close(int wait_ms)
{
    if (closing_)
        return;
    if (connected_)
        send(gateway_topic_, gateway_status("offline"), true);
    closing_ = true;
    if (!connected_ || !mosq_) {
        finish_close();
        return;
    }
    // The broker has the statuses before the line goes: the last
    // acknowledgement ends the close, or the bound does.
    QTimer::singleShot(wait_ms, this, [this] {
        if (!closing_ || finished_)
            return;
        if (unacked_ > 0)
            qCWarning(lcBroker, "%d messages unacknowledged at the close", unacked_.load());
        finish_close();
    });
    close_when_acknowledged();
}

// The join blocks the object's thread until run() has sent its DISCONNECT and finished its short
// drain; queued live messages are only reported.
void BrokerLink::finish_close()
{
    if (finished_)
        return;
    finished_ = true;
    stop_ = true;
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    connected_ = false;
    if (!queue_.empty())
        qCWarning(lcBroker, "%zu live messages never reached the broker", queue_.size());
    emit closed();
}

} // namespace gateway
