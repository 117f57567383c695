/*
 * Defines three logging categories, shown from info level up, and the escaping of log text.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcGateway, "varolux.gateway", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBroker, "varolux.gateway.mqtt", QtInfoMsg)
Q_LOGGING_CATEGORY(lcProcessor, "varolux.gateway.processor", QtInfoMsg)

namespace gateway {

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // C0 controls, DEL and C1 controls become \xNN with two hex digits; a newline becomes
        // \x0a.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
            (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace gateway
