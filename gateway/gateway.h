// varolux-gateway: many processors, each on its own line, served to an
// MQTT broker. Reads its configuration file, runs one ProcessorPoller per
// processor section and one BrokerLink, tells systemd how it is doing,
// re-reads the file on reload and ends with every status `offline`.
#pragma once

#include "broker_link.h"
#include "config.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace gateway {

class ProcessorPoller;

class Gateway : public QObject {
    Q_OBJECT

public:
    explicit Gateway(const QString &config_path, QObject *parent = nullptr);
    ~Gateway() override;

    // Reads the file and starts. False with the reason when the file cannot
    // be read or its [mqtt] section is bad (bad processor sections are
    // only reported).
    bool start(QString *error);
    // Reads the file again: sections that did not change keep their
    // sessions; a changed [mqtt] section starts everything anew.
    void reload();
    // Publishes every status `offline`, gives the broker time to take them
    // and disconnects; finished() follows (within 2 s).
    void stop();
    bool stopping() const { return stopping_; }

    BrokerLink *broker() const { return broker_; }
    ProcessorPoller *poller(const QString &name) const { return pollers_.value(name); }
    QStringList names() const { return pollers_.keys(); }

signals:
    void finished();

private:
    void report(const Config &config);
    void start_broker();
    void add_poller(const ProcessorConfig &config);
    void remove_poller(const QString &name);
    void notify_status();

    QString path_;
    MqttConfig mqtt_;
    QPointer<BrokerLink> broker_;
    QMap<QString, ProcessorPoller *> pollers_;
    QTimer watchdog_;
    QTimer status_timer_;
    bool stopping_ = false;
    bool done_ = false;
};

} // namespace gateway
