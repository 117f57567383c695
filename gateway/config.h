// The gateway's configuration file: an INI file whose [mqtt] section names
// the broker and whose every other section is one processor. Each value is
// checked as it is read; a section with a bad value is reported and left
// out, and the others run.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace gateway {

struct MqttConfig {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString topic_prefix = QStringLiteral("varolux");
    QString client_id; // default varolux-gateway-<hostname>
    QString username;
    QString password_file;
    QString ca_file;
    QString cert_file;
    QString key_file;
    int keepalive_s = 30;
    // Live messages kept while the broker is away; the oldest go first.
    int queue_limit = 10000;

    bool operator==(const MqttConfig &o) const;
    bool operator!=(const MqttConfig &o) const { return !(*this == o); }
};

struct ProcessorConfig {
    QString name; // the section's name, used in topics
    QString port; // a device, "sim", or tcp://HOST:PORT, handed to the line as written
    QString baud = QStringLiteral("115200");
    QVector<int> items;     // live items, in the Display/Record tab's order
    int interval_ms = 1000; // 0: the next round as soon as one ends
    QString approved;       // "" : no drift check against a file
    int drift_check_s = 3600;

    bool operator==(const ProcessorConfig &o) const;
    bool operator!=(const ProcessorConfig &o) const { return !(*this == o); }
};

struct Config {
    MqttConfig mqtt;
    QVector<ProcessorConfig> processors;
    // One line per problem found ("[meter-a] baud: ..."), each leaving its
    // section (or, for [mqtt], the whole file) out.
    QStringList problems;
    bool usable = false; // the file was read and [mqtt] is sound
};

// Reads and checks the file at `path`.
Config read_config(const QString &path);

// The text of an INI file without its comments: a ';' or '#' that starts
// a line or follows white space, outside double quotes, ends the line's
// text. Qt's reader takes such a trailing comment into the value in some
// versions, and refuses a section header that has one.
QByteArray without_comments(const QByteArray &text);

// The live items a configuration may name (the Display/Record tab's
// values), in their order; and the item `name` stands for (a live value's
// name such as "density", "Fluid Temp", or its id), -1 for none.
QVector<int> live_items();
int live_item_of(const QString &name);
// The name topics and payloads use for live item `id` ("fluid_temp").
QString live_key(int id);

// A name that cannot stand as one level of an MQTT topic: empty, or with
// '/', '+', '#' or a NUL in it.
bool topic_level_ok(const QString &level);

} // namespace gateway
