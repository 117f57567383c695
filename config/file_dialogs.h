// The open and save dialogs of configuration files and recordings: each
// offers "All files (*)" beside its own filter, starts in the folder last
// used for its kind of file in this session, and returns the name exactly as
// chosen or typed (no suffix is added).
#pragma once

#include <QString>

class QWidget;

namespace file_dialogs {

enum class Kind { Configuration, Recording };

// "<filter>;;All files (*)".
QString filters(const QString &filter);
// The folder the next dialog of `kind` starts in; empty before the first.
QString last_folder(Kind kind);
// Remembers the folder of `chosen` (a name from any source) for `kind`.
void remember(Kind kind, const QString &chosen);

QString save_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter);
QString open_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter);

} // namespace file_dialogs
