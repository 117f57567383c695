// The open and save dialogs of every file the program reads or writes: each
// offers "All files (*)" beside its own filter and starts in the folder last
// used for its kind of file in this session. A save dialog adds its filter's
// extension to a name typed without one, so that the file shows again under
// that filter; a name with an extension of its own is kept as typed.
#pragma once

#include <QString>

class QWidget;

namespace file_dialogs {

enum class Kind { Configuration, Recording, Picture, Traffic, Sheet };

// "<filter>;;All files (*)".
QString filters(const QString &filter);
// The extension a save under `filter` adds: "xml" for ".xml Files (*.xml)".
QString default_suffix(const QString &filter);
// The folder the next dialog of `kind` starts in; empty before the first.
QString last_folder(Kind kind);
// Remembers the folder of `chosen` (a name from any source) for `kind`.
void remember(Kind kind, const QString &chosen);

QString save_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter);
QString open_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter);

} // namespace file_dialogs
