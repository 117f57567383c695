/*
 * Remembers, for each Kind, the folder of the last chosen file, and builds both dialogs from it.
 * folders holds one entry per Kind enumerator, indexed by its value.
 */
#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace file_dialogs {

namespace {

// Kept for the session only: Settings.xml has a fixed content and is not
// the place for it.
QString folders[5];

QString &folder(Kind kind)
{
    return folders[int(kind)];
}

} // namespace

QString filters(const QString &filter)
{
    return filter + QStringLiteral(";;") + QObject::tr("All files (*)");
}

QString default_suffix(const QString &filter)
{
    // The first "*.ext" wins: "Images (*.png *.jpg)" gives "png". A filter without one gives an
    // empty string, and then no suffix is added.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

QString last_folder(Kind kind)
{
    return folder(kind);
}

void remember(Kind kind, const QString &chosen)
{
    // An empty name, as from a cancelled dialog, keeps the folder already known.
    if (!chosen.isEmpty())
        folder(kind) = QFileInfo(chosen).absolutePath();
}

QString save_name(QWidget *parent, Kind kind, const QString &caption, const QString &filter)
{
    // A dialog object is used because the static call cannot take a default suffix.
    QFileDialog dialog(parent, caption, last_folder(kind), filters(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(default_suffix(filter));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString name = dialog.selectedFiles().value(0);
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
