// The messages the gateway publishes: topics and JSON payloads (UTF-8,
// numbers as JSON numbers, times in ISO 8601 UTC with milliseconds).
#pragma once

#include "drift.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

namespace gateway {

QString iso_time(const QDateTime &time);

QString topic(const QString &prefix, const QString &name, const char *kind);
QString gateway_topic(const QString &prefix, const QString &client_id);

QByteArray json_bytes(const QJsonObject &object);

struct LiveValue {
    int id;
    float value;
};
// `values` in the order read; `lost` the items of the round without a
// valid value.
QByteArray live_payload(const QDateTime &time, const QString &serial_number,
                        const QVector<LiveValue> &values, const QVector<int> &lost);
QByteArray status_payload(const QString &state, const QString &port, const QString &serial_number,
                          const QDateTime &time, const QString &reason = QString());
QByteArray configuration_payload(const QDateTime &time, const QString &serial_number,
                                 const ConfigurationCheck &check);

} // namespace gateway
