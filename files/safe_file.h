// Files that are replaced whole or not at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace safe_file {

// Puts `data` in place of `path`: it is written to a new file beside it,
// synced, and renamed over the name, so that a failed write (full disk,
// size limit) leaves the previous file as it was. The rename replaces what
// stands at `path` itself: a symbolic link there is replaced, never
// followed (callers that must leave links alone check first). The new file
// gets `mode`, or when `mode` is negative the permissions of the file it
// replaces, or 0666 less the umask for a new name. On failure `error` (if
// given) says why, with the system's reason.
bool replace(const QString &path, const QByteArray &data, QString *error = nullptr, int mode = -1);

// The file a save to a name the user chose writes. A symbolic link is
// followed to its last target, as editors do: the link stays a link and its
// target gets the new content (replaced in the target's own folder). A link
// that leads nowhere is refused rather than creating a file the user never
// named, and so is a loop; `error` then names the link and where it leads.
// Every save of a user-named file goes through this one rule.
bool user_target(const QString &path, QString *target, QString *error = nullptr);

// Writes a file the user named, by the rule of user_target(), whole or not
// at all: `fill` writes the content into the device it is given and returns
// false when it could not. A failed write, flush or commit leaves what was
// there before as it was; `error` then says why, with the system's reason.
bool write_user_file(const QString &path, const std::function<bool(QIODevice &)> &fill,
                     QString *error);

} // namespace safe_file
