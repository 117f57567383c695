/*
 * Reads the gateway's INI configuration into a Config: the MQTT settings and one ProcessorConfig
 * per other section, collecting each problem as a message instead of stopping at the first.
 * read_config strips comments with without_comments, passes the text to QSettings through a
 * temporary file, then read_mqtt fills config.mqtt and decides usable, and read_processor checks
 * each remaining section. Sections with a problem or a port already taken are left out of
 * config.processors. live_items, live_item_of and topic_level_ok decide which item ids are live
 * values, in trace order, and which text forms one MQTT topic level.
 */
#include "config.h"

#include "item_names.h"
#include "item_table.h"
#include "line.h"
#include "live_items.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace gateway {

// A field left out of this comparison is ignored when two configurations are compared.
bool MqttConfig::operator==(const MqttConfig &o) const
{
    return host == o.host && port == o.port && topic_prefix == o.topic_prefix &&
           client_id == o.client_id && username == o.username && password_file == o.password_file &&
           ca_file == o.ca_file && cert_file == o.cert_file && key_file == o.key_file &&
           keepalive_s == o.keepalive_s && queue_limit == o.queue_limit;
}

bool ProcessorConfig::operator==(const ProcessorConfig &o) const
{
    return name == o.name && port == o.port && baud == o.baud && items == o.items &&
           interval_ms == o.interval_ms && approved == o.approved &&
           drift_check_s == o.drift_check_s;
}

// A ';' or '#' starts a comment only at the start of a line or after a space or tab, and never
// inside double quotes: `host = broker ; main` keeps `host = broker`, while `topic_prefix = a#b`
// stays whole. Trailing spaces, tabs and CR are removed, so CRLF files read like LF ones.
QByteArray without_comments(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QByteArray &line : text.split('\n')) {
        bool quoted = false;
        int end = line.size();
        for (int i = 0; i < line.size(); ++i) {
            const char c = line.at(i);
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ';' || c == '#') &&
                     (i == 0 || line.at(i - 1) == ' ' || line.at(i - 1) == '\t')) {
                end = i;
                break;
            }
        }
        QByteArray kept = line.left(end);
        while (!kept.isEmpty() &&
               (kept.endsWith(' ') || kept.endsWith('\t') || kept.endsWith('\r')))
            kept.chop(1);
        out.append(kept).append('\n');
    }
    return out;
}

// Ids with a non-negative live_trace, ordered by that trace value rather than by id;
// read_processor uses them as the default item list.
QVector<int> live_items()
{
    QVector<int> ids;
    for (int id = 0; id < ITEM_COUNT; ++id)
        if (live_trace(id) >= 0)
            ids.append(id);
    std::sort(ids.begin(), ids.end(), [](int a, int b) { return live_trace(a) < live_trace(b); });
    return ids;
}

// Gives -1 both for an unknown name and for a known item that is not live.
int live_item_of(const QString &name)
{
    const int id = fields::item_of_name(name);
    return id >= 0 && live_trace(id) >= 0 ? id : -1;
}

QString live_key(int id)
{
    return fields::item_name(id);
}

// One MQTT topic level: non-empty, with no separator, no wildcard and no NUL.
bool topic_level_ok(const QString &level)
{
    return !level.isEmpty() && !level.contains(QLatin1Char('/')) &&
           !level.contains(QLatin1Char('+')) && !level.contains(QLatin1Char('#')) &&
           !level.contains(QChar(0));
}

namespace {

// A value as QSettings hands it back: a text with a comma comes as a list.
QString text_of(const QVariant &value)
{
    // QSettings turns an unquoted value with a comma into a list; joining with ',' gives the text
    // back, untrimmed.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString().trimmed();
}

// Only an int within [low, high] is stored; otherwise *out keeps its default.
bool whole_number(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    *out = n;
    return true;
}

// The file is opened only to test that it can be read, and closes when it leaves scope.
bool readable_file(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// Checks a port as written: a device path or name, "sim", or
// tcp://HOST:PORT. The device need not exist yet: it is retried.
bool port_ok(const QString &port, QString *why)
{
    if (port.isEmpty()) {
        *why = QObject::tr("no port given");
        return false;
    }
    if (port.startsWith(QLatin1String("tcp://"))) {
        const QUrl url(port, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || url.port() < 1 ||
            (!url.path().isEmpty() && url.path() != QLatin1String("/"))) {
            *why = QObject::tr("not tcp://HOST:PORT");
            return false;
        }
        return true;
    }
    // Any other scheme is refused; a value without one is taken as a device or "sim".
    if (port.contains(QLatin1String("://"))) {
        *why = QObject::tr("unknown kind of port");
        return false;
    }
    return true;
}

// Every key of [mqtt] is checked and unknown keys count as problems. Values are stored even when
// refused, and any problem here makes the whole configuration unusable.
void read_mqtt(QSettings &s, Config *config)
{
    MqttConfig &m = config->mqtt;
    auto problem = [config](const QString &key, const QString &why) {
        config->problems << QStringLiteral("[mqtt] %1: %2").arg(key, why);
    };
    s.beginGroup(QStringLiteral("mqtt"));
    const QStringList keys = s.childKeys();
    bool ok = true;
    for (const QString &key : keys) {
        const QString v = text_of(s.value(key));
        if (key == QLatin1String("host")) {
            if (v.isEmpty()) {
                problem(key, QObject::tr("empty"));
                ok = false;
            }
            m.host = v;
        } else if (key == QLatin1String("port")) {
            if (!whole_number(v, 1, 65535, &m.port)) {
                problem(key, QObject::tr("not a port number (1 to 65535)"));
                ok = false;
            }
        } else if (key == QLatin1String("topic_prefix")) {
            // Levels of its own are allowed; empty levels and wildcards not.
            const QStringList levels = v.split(QLatin1Char('/'));
            if (std::any_of(levels.begin(), levels.end(),
                            [](const QString &l) { return !topic_level_ok(l); })) {
                problem(key, QObject::tr("not a topic without wildcards"));
                ok = false;
            }
            m.topic_prefix = v;
        } else if (key == QLatin1String("client_id")) {
            if (!topic_level_ok(v)) {
                problem(key, QObject::tr("empty, or holds '/', '+' or '#'"));
                ok = false;
            }
            m.client_id = v;
        } else if (key == QLatin1String("username")) {
            m.username = v;
        } else if (key == QLatin1String("password_file") || key == QLatin1String("ca_file") ||
                   key == QLatin1String("cert_file") || key == QLatin1String("key_file")) {
            QString why;
            if (!readable_file(v, &why)) {
                problem(key, QObject::tr("%1 cannot be read: %2").arg(v, why));
                ok = false;
            }
            if (key == QLatin1String("password_file"))
                m.password_file = v;
            else if (key == QLatin1String("ca_file"))
                m.ca_file = v;
            else if (key == QLatin1String("cert_file"))
                m.cert_file = v;
            else
                m.key_file = v;
        } else if (key == QLatin1String("keepalive")) {
            if (!whole_number(v, 5, 65535, &m.keepalive_s)) {
                problem(key, QObject::tr("not a number of seconds (5 to 65535)"));
                ok = false;
            }
        } else if (key == QLatin1String("queue_limit")) {
            if (!whole_number(v, 0, 10000000, &m.queue_limit)) {
                problem(key, QObject::tr("not a number of messages (0 to 10000000)"));
                ok = false;
            }
        } else {
            problem(key, QObject::tr("unknown setting"));
            ok = false;
        }
    }
    s.endGroup();
    // Pairs are checked after the loop, since the keys can come in any order.
    if (m.cert_file.isEmpty() != m.key_file.isEmpty()) {
        problem(QStringLiteral("cert_file"), QObject::tr("cert_file and key_file go together"));
        ok = false;
    }
    if (!m.password_file.isEmpty() && m.username.isEmpty()) {
        problem(QStringLiteral("password_file"), QObject::tr("a password needs a username"));
        ok = false;
    }
    // The default id comes from the host name with '/', '+' and '#' removed; the fixed prefix
    // keeps it non-empty if the host name is empty.
    if (m.client_id.isEmpty()) {
        QString host = QHostInfo::localHostName();
        host.remove(QLatin1Char('/')).remove(QLatin1Char('+')).remove(QLatin1Char('#'));
        m.client_id = QStringLiteral("varolux-gateway-") + host;
    }
    config->usable = ok;
}

// p starts with all live items, so a section without an items key publishes every live value; the
// result is false after any problem.
bool read_processor(QSettings &s, const QString &name, ProcessorConfig *p, QStringList *problems)
{
    p->name = name;
    p->items = live_items();
    bool ok = true;
    auto problem = [&](const QString &key, const QString &why) {
        *problems << QStringLiteral("[%1] %2: %3").arg(name, key, why);
        ok = false;
    };
    // The section name becomes a topic level, and "gateway" is refused as one.
    if (!topic_level_ok(name) || name == QLatin1String("gateway"))
        problem(QStringLiteral("name"),
                QObject::tr("a section name is one topic level, not \"gateway\", without '/', "
                            "'+' or '#'"));
    s.beginGroup(name);
    const QStringList keys = s.childKeys();
    // Checked apart from the loop, which never meets a key that is absent.
    if (!keys.contains(QStringLiteral("port")))
        problem(QStringLiteral("port"), QObject::tr("no port given"));
    for (const QString &key : keys) {
        const QString v = text_of(s.value(key));
        QString why;
        if (key == QLatin1String("port")) {
            p->port = v;
            if (!port_ok(v, &why))
                problem(key, why);
        } else if (key == QLatin1String("baud")) {
            p->baud = v;
            if (!known_baud(v))
                problem(key, QObject::tr("not a rate of the line (%1)")
                                 .arg(baud_rates().join(QStringLiteral(", "))));
        } else if (key == QLatin1String("items")) {
            QVector<int> ids;
            // SkipEmptyParts drops the empty pieces of "a,,b" or a trailing comma; "items =" or
            // "," names nothing and is reported. Repeated names are kept once, and the list is put
            // in trace order like live_items().
            const QStringList names = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &item : names) {
                const int id = live_item_of(item);
                if (id < 0)
                    problem(key, QObject::tr("%1 is not a live value").arg(item.trimmed()));
                else if (!ids.contains(id))
                    ids.append(id);
            }
            if (names.isEmpty())
                problem(key, QObject::tr("no item named"));
            std::sort(ids.begin(), ids.end(),
                      [](int a, int b) { return live_trace(a) < live_trace(b); });
            p->items = ids;
        } else if (key == QLatin1String("interval")) {
            bool number = false;
            // Fractions are allowed: 0.25 becomes 250 ms; the 86400 limit gives 86400000 ms, which
            // fits an int.
            const double seconds = v.toDouble(&number);
            if (!number || !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
                problem(key, QObject::tr("not a number of seconds (0 to 86400)"));
            else
                p->interval_ms = int(std::lround(seconds * 1000));
        } else if (key == QLatin1String("approved")) {
            p->approved = v;
            if (!readable_file(v, &why))
                problem(key, QObject::tr("%1 cannot be read: %2").arg(v, why));
        } else if (key == QLatin1String("drift_check")) {
            if (!whole_number(v, 1, 100000000, &p->drift_check_s))
                problem(key, QObject::tr("not a number of seconds (1 or more)"));
        } else {
            problem(key, QObject::tr("unknown setting"));
        }
    }
    s.endGroup();
    return ok;
}

} // namespace

// Always returns a Config; an unreadable or malformed file leaves problems filled and usable
// false.
Config read_config(const QString &path)
{
    Config config;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        config.problems << QObject::tr("%1 cannot be read: %2").arg(path, file.errorString());
        return config;
    }
    // Qt reads INI from a file only: the text without its comments goes
    // through a private copy.
    QTemporaryFile clean;
    if (!clean.open() || clean.write(without_comments(file.readAll())) < 0 || !clean.flush()) {
        config.problems << QObject::tr("%1 cannot be read: %2").arg(path, clean.errorString());
        return config;
    }
    QSettings s(clean.fileName(), QSettings::IniFormat);
    s.setAtomicSyncRequired(false);
    if (s.status() != QSettings::NoError) {
        config.problems << QObject::tr("%1 is not an INI file").arg(path);
        return config;
    }
    // Keys outside any section are reported but do not make the configuration unusable.
    if (!s.childKeys().isEmpty())
        config.problems << QObject::tr("settings outside a section are not read: %1")
                               .arg(s.childKeys().join(QStringLiteral(", ")));
    read_mqtt(s, &config);
    QStringList ports;
    // A section with problems is skipped and the next one still read.
    for (const QString &group : s.childGroups()) {
        if (group == QLatin1String("mqtt"))
            continue;
        ProcessorConfig p;
        if (!read_processor(s, group, &p, &config.problems))
            continue;
        // Two sessions on one line would answer each other's requests.
        if (p.port != QLatin1String("sim") && ports.contains(p.port)) {
            config.problems << QStringLiteral("[%1] port: %2")
                                   .arg(group,
                                        QObject::tr("%1 is another section's port").arg(p.port));
            continue;
        }
        ports << p.port;
        config.processors.append(p);
    }
    return config;
}

} // namespace gateway
