// The gateway's logging categories, and text from outside made fit for a
// log line.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcGateway)
Q_DECLARE_LOGGING_CATEGORY(lcBroker)
Q_DECLARE_LOGGING_CATEGORY(lcProcessor)

namespace gateway {
// Control characters as \xNN, so that a port name or a processor's text
// cannot forge a log line or drive a terminal.
QString printable(const QString &text);
} // namespace gateway
