/*
 * Keeps, for this session only, the last folder used for each kind of file, and wraps Qt's open
 * and save dialogs so that each starts in that folder and remembers the folder of the name chosen.
 */
#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace file_dialogs {

namespace {

// Kept for the session only: Settings.xml has a fixed content and is not
// the place for it.
QString folders[2];

QString &folder(Kind kind)
{
    // Configuration uses slot 0 and every other kind uses slot 1.
    return folders[kind == Kind::Configuration ? 0 : 1];
}

} // namespace

QString filters(const QString &filter)
{
    return filter + QStringLiteral(";;") + QObject::tr("All files (*)");
}

QString last_folder(Kind kind)
{
    return folder(kind);
}

void remember(Kind kind, const QString &chosen)
{
    // A cancelled dialog returns an empty name, which leaves the remembered folder as it was.
    if (!chosen.isEmpty())
        folder(kind) = QFileInfo(chosen).absolutePath();
}

QString save_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter)
{
    const QString name =
        QFileDialog::getSaveFileName(parent, caption, last_folder(kind), filters(filter));
    remember(kind, name);
    return name;
}

QString open_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter)
{
    const QString name =
        QFileDialog::getOpenFileName(parent, caption, last_folder(kind), filters(filter));
    remember(kind, name);
    return name;
}

} // namespace file_dialogs
