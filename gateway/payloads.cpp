/*
 * Builds the topic strings and compact JSON payloads the pollers publish. Processor topics take
 * the form prefix/name/kind, such as varolux/meter-a/live, and the gateway's own status sits under
 * prefix/gateway/client_id/status. Every payload is a JSON object carrying a UTC time to the
 * millisecond, written without white space by json_bytes.
 */
#include "payloads.h"

#include "config.h"
#include "live_items.h"
#include "number_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace gateway {

QString iso_time(const QDateTime &time)
{
    // Converted to UTC first, so the text ends in Z whatever zone the caller's time carries.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString topic(const QString &prefix, const QString &name, const char *kind)
{
    return prefix + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(kind);
}

QString gateway_topic(const QString &prefix, const QString &client_id)
{
    return prefix + QStringLiteral("/gateway/") + client_id + QStringLiteral("/status");
}

QByteArray json_bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray live_payload(const QDateTime &time, const QString &serial_number,
                        const QVector<LiveValue> &values, const QVector<int> &lost)
{
    QJsonObject shown;
    for (const LiveValue &v : values) {
        QJsonObject one;
        one[QStringLiteral("value")] = ::shortest_double(v.value);
        one[QStringLiteral("unit")] = processor_unit(live_trace(v.id));
        // Each value becomes {"value": ..., "unit": ...} under the item's key, such as
        // "fluid_temp"; an id given twice keeps its last value.
        shown[live_key(v.id)] = one;
    }
    QJsonObject o;
    o[QStringLiteral("time")] = iso_time(time);
    o[QStringLiteral("serial_number")] = serial_number;
    o[QStringLiteral("values")] = shown;
    // The lost key appears only when some item had no valid value.
    if (!lost.isEmpty()) {
        QJsonArray names;
        for (int id : lost)
            names.append(live_key(id));
        o[QStringLiteral("lost")] = names;
    }
    return json_bytes(o);
}

QByteArray status_payload(const QString &state, const QString &port, const QString &serial_number,
                          const QDateTime &time, const QString &reason)
{
    QJsonObject o;
    o[QStringLiteral("state")] = state;
    o[QStringLiteral("port")] = port;
    o[QStringLiteral("serial_number")] = serial_number;
    o[QStringLiteral("time")] = iso_time(time);
    // An empty reason is left out rather than sent as an empty string.
    if (!reason.isEmpty())
        o[QStringLiteral("reason")] = reason;
    return json_bytes(o);
}

QByteArray configuration_payload(const QDateTime &time, const QString &serial_number,
                                 const ConfigurationCheck &check)
{
    QJsonObject o;
    o[QStringLiteral("time")] = iso_time(time);
    o[QStringLiteral("serial_number")] = serial_number;
    o[QStringLiteral("sha256")] = check.sha256;
    // Without a comparison only time, serial number and digest are sent; after one, differences
    // and items are always present, as 0 and an empty array when nothing differs.
    if (check.compared) {
        QJsonArray items;
        for (const DriftItem &d : check.differences) {
            QJsonObject item;
            item[QStringLiteral("element")] = d.element;
            item[QStringLiteral("caption")] = d.caption;
            item[QStringLiteral("approved")] = d.approved;
            item[QStringLiteral("processor")] = d.processor;
            items.append(item);
        }
        o[QStringLiteral("differences")] = check.differences.size();
        o[QStringLiteral("items")] = items;
    }
    return json_bytes(o);
}

} // namespace gateway
