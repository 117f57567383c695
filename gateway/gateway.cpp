/*
 * Runs the gateway's lifetime: reading the configuration, starting one BrokerLink and one
 * ProcessorPoller per usable section, passing the pollers' publish signals to the broker, and
 * keeping systemd informed through sd_notify. start comes first; reload and stop act on what it
 * built. reload keeps pollers whose section is unchanged and replaces the rest, but a changed
 * [mqtt] section removes every poller and waits for the old broker to close before building anew.
 * stop sets stopping_, which turns later reloads and pending rebuilds into no-ops, and finished is
 * emitted at most once.
 */
#include "gateway.h"

#include "broker_link.h"
#include "log.h"
#include "processor.h"

#include <systemd/sd-daemon.h>

namespace gateway {

namespace {
// What a stop may take before the process ends regardless.
constexpr int BROKER_WAIT_MS = 1000;
// Above BROKER_WAIT_MS, so the broker's close gets its full wait before the deadline forces
// finished().
constexpr int STOP_DEADLINE_MS = 1900;
} // namespace

Gateway::Gateway(const QString &config_path, QObject *parent) : QObject(parent), path_(config_path)
{
    connect(&watchdog_, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
    connect(&status_timer_, &QTimer::timeout, this, &Gateway::notify_status);
}

// Pollers go before the broker; broker_ is a QPointer, so it reads null, and the delete does
// nothing, once the link is gone.
Gateway::~Gateway()
{
    for (ProcessorPoller *p : pollers_)
        delete p;
    pollers_.clear();
    delete broker_;
}

void Gateway::report(const Config &config)
{
    for (const QString &problem : config.problems)
        qCWarning(lcGateway, "%s: %s", qUtf8Printable(printable(path_)),
                  qUtf8Printable(printable(problem)));
}

bool Gateway::start(QString *error)
{
    // Only an unusable file fails start; bad processor sections are logged by report and are
    // simply absent from config.processors.
    const Config config = read_config(path_);
    report(config);
    if (!config.usable) {
        *error = config.problems.isEmpty() ? tr("%1 cannot be used").arg(path_)
                                           : config.problems.join(QStringLiteral("; "));
        return false;
    }
    mqtt_ = config.mqtt;
    start_broker();
    // start_broker leaves broker_ null when the link refuses its settings.
    if (!broker_) {
        *error = tr("the broker's settings cannot be used");
        return false;
    }
    for (const ProcessorConfig &p : config.processors)
        add_poller(p);
    if (pollers_.isEmpty())
        qCWarning(lcGateway, "no processor to serve: %s has no usable section",
                  qUtf8Printable(printable(path_)));

    // The event loop itself tells the watchdog it runs.
    uint64_t usec = 0;
    // systemd gives the watchdog period in microseconds and the timer pings at half of it in
    // milliseconds: 30 000 000 µs gives usec / 2000 = 15 000 ms; qMax keeps a very short period
    // from becoming a 0 ms timer.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        watchdog_.start(int(qMax<uint64_t>(usec / 2000, 1)));
    sd_notify(0, "READY=1");
    notify_status();
    status_timer_.start(10000);
    return true;
}

void Gateway::start_broker()
{
    // The link is stored and wired to status updates only after it starts; otherwise it is deleted
    // here.
    auto *link = new BrokerLink(mqtt_, this);
    QString why;
    if (!link->start(&why)) {
        qCCritical(lcBroker, "%s", qUtf8Printable(printable(why)));
        delete link;
        return;
    }
    connect(link, &BrokerLink::connectedChanged, this, &Gateway::notify_status);
    broker_ = link;
}

void Gateway::add_poller(const ProcessorConfig &config)
{
    // The relays check broker_ on every message: while there is no broker, or during a reload's
    // wait, the messages are dropped.
    auto *p = new ProcessorPoller(config, mqtt_.topic_prefix, this);
    connect(p, &ProcessorPoller::publishRetained, this,
            [this](const QString &topic, const QByteArray &payload) {
                if (broker_)
                    broker_->publish_retained(topic, payload);
            });
    connect(p, &ProcessorPoller::publishLive, this,
            [this](const QString &topic, const QByteArray &payload) {
                if (broker_)
                    broker_->publish_live(topic, payload);
            });
    pollers_.insert(config.name, p);
    qCInfo(lcGateway, "[%s] on %s", qUtf8Printable(printable(config.name)),
           qUtf8Printable(printable(config.port)));
    p->start();
}

void Gateway::remove_poller(const QString &name)
{
    // take() removes the entry first, so the map never holds the pointer after its delete.
    ProcessorPoller *p = pollers_.take(name);
    if (!p)
        return;
    // stop() publishes the poller's offline status before it goes.
    p->stop();
    // Its line closes now, before a new session of the same name opens it.
    delete p;
}

void Gateway::reload()
{
    if (stopping_)
        return;
    sd_notify(0, "RELOADING=1");
    // An unusable file leaves everything running; READY=1 still follows the RELOADING=1 sent
    // above.
    const Config config = read_config(path_);
    report(config);
    if (!config.usable) {
        qCWarning(lcGateway, "%s not taken: the gateway goes on as it was",
                  qUtf8Printable(printable(path_)));
        sd_notify(0, "READY=1");
        return;
    }
    qCInfo(lcGateway, "%s read again", qUtf8Printable(printable(path_)));
    if (config.mqtt != mqtt_) {
        // Other topics, another broker or other credentials: everything
        // starts anew once the old client has said goodbye (two clients
        // with one id would throw each other off).
        for (const QString &name : pollers_.keys())
            remove_poller(name);
        BrokerLink *old = broker_;
        mqtt_ = config.mqtt;
        // `config` is captured by value because begin may run later, from the old link's closed
        // signal, after reload has returned.
        auto begin = [this, config] {
            if (stopping_)
                return;
            start_broker();
            for (const ProcessorConfig &p : config.processors)
                add_poller(p);
        };
        if (old) {
            // broker_ is cleared first, so publishes during the wait are dropped and a stop in the
            // meantime finishes at once.
            broker_ = nullptr;
            connect(old, &BrokerLink::closed, this, [old, begin] {
                old->deleteLater();
                begin();
            });
            old->close(BROKER_WAIT_MS);
        } else {
            begin();
        }
        sd_notify(0, "READY=1");
        return;
    }
    QStringList keep;
    for (const ProcessorConfig &p : config.processors) {
        // Example: with [a] and [b] running and the file now holding [a] unchanged and [c], a is
        // kept, c is added, and b, missing from keep, is removed.
        ProcessorPoller *running = pollers_.value(p.name);
        if (running && running->config() == p) {
            keep << p.name;
            continue;
        }
        // A changed section gets a new poller, which opens its line and identifies the processor
        // again.
        remove_poller(p.name);
        add_poller(p);
        keep << p.name;
    }
    for (const QString &name : pollers_.keys())
        if (!keep.contains(name))
            remove_poller(name);
    sd_notify(0, "READY=1");
    notify_status();
}

void Gateway::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    sd_notify(0, "STOPPING=1");
    qCInfo(lcGateway, "stopping");
    // The pollers publish their offline statuses before the broker is asked to close, so those
    // messages are queued ahead of the disconnect.
    for (ProcessorPoller *p : pollers_)
        p->stop();
    // finish is reached from the deadline, the closed signal or directly; done_ lets only the
    // first call act.
    auto finish = [this] {
        if (done_)
            return;
        done_ = true;
        watchdog_.stop();
        status_timer_.stop();
        emit finished();
    };
    // However the broker behaves, the process ends in time.
    QTimer::singleShot(STOP_DEADLINE_MS, this, finish);
    if (!broker_) {
        finish();
        return;
    }
    connect(broker_, &BrokerLink::closed, this, finish);
    broker_->close(BROKER_WAIT_MS);
}

void Gateway::notify_status()
{
    int online = 0;
    for (ProcessorPoller *p : pollers_)
        online += p->state() == QLatin1String("online");
    const QString text =
        QStringLiteral("STATUS=%1 of %2 processors online; broker %3; %4 live messages waiting, "
                       "%5 dropped")
            .arg(online)
            .arg(pollers_.size())
            .arg(broker_ && broker_->connected() ? QStringLiteral("connected")
                                                 : QStringLiteral("not connected"))
            .arg(broker_ ? broker_->queued() : 0)
            .arg(broker_ ? broker_->dropped() : 0);
    sd_notify(0, text.toUtf8().constData());
}

} // namespace gateway
