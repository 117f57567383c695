#include "file_errors.h"

#include <QFileDevice>
#include <QIODevice>

namespace file_errors {

namespace {

// What QIODevice says when nobody set an error text; compared as the
// translation in use gives it.
bool says_nothing(const QString &text)
{
    static const QString unknown = QIODevice::tr("Unknown error");
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed == unknown || trimmed == QLatin1String("Unknown error");
}

} // namespace

QString reason(const QFileDevice &file, int saved_errno)
{
    const QString qt_text = file.errorString();
    if (!says_nothing(qt_text))
        return qt_text;
    if (saved_errno != 0)
        return qt_error_string(saved_errno);
    return qt_text.trimmed().isEmpty() ? QIODevice::tr("Unknown error") : qt_text;
}

} // namespace file_errors
