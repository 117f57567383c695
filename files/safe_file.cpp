/*
 * Writes files so that a failure leaves the old content in place. replace writes a temporary file
 * beside the target, syncs it and renames it over the name. write_user_file resolves the name with
 * user_target and lets QSaveFile do the same work, checking each step because commit alone misses
 * failed buffered writes. Errors come back as translated text carrying the system's reason.
 */
#include "safe_file.h"

#include "file_errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

namespace {

QString failure(const QString &path, int error_number)
{
    return QCoreApplication::translate("safe_file", "Cannot write %1: %2")
        .arg(QDir::toNativeSeparators(path), qt_error_string(error_number));
}

// Loops because write may store fewer bytes than asked. EINTR retries the rest, and any other
// error leaves errno set for the caller.
bool write_all(int fd, const QByteArray &data)
{
    const char *next = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += n;
        left -= n;
    }
    return true;
}

} // namespace

bool user_target(const QString &path, QString *target, QString *error)
{
    QFileInfo info(path);
    if (!info.isSymLink()) {
        *target = path;
        return true;
    }
    // Follows one link per step until a non-link is reached; after 40 hops the chain is treated as
    // a loop and gets the ELOOP text.
    for (int depth = 0; info.isSymLink(); ++depth) {
        if (depth >= 40) {
            if (error)
                *error = QCoreApplication::translate("safe_file", "%1: %2")
                             .arg(QDir::toNativeSeparators(path), qt_error_string(ELOOP));
            return false;
        }
        info.setFile(info.symLinkTarget());
    }
    if (!info.exists()) {
        if (error)
            *error = QCoreApplication::translate(
                         "safe_file", "%1 is a symbolic link to %2, which does not exist")
                         .arg(QDir::toNativeSeparators(path),
                              QDir::toNativeSeparators(info.absoluteFilePath()));
        return false;
    }
    *target = info.absoluteFilePath();
    return true;
}

bool replace(const QString &path, const QByteArray &data, QString *error, int mode)
{
    const QFileInfo target(path);
    const QByteArray final_name = QFile::encodeName(target.absoluteFilePath());
    // Hidden and beside the target: the rename must not cross file systems.
    const QByteArray stem =
        QFile::encodeName(target.absolutePath() + "/." + target.fileName() + ".tmp-");

    // Created with O_EXCL under a fresh name, so nothing prepared in
    // advance (a link, a FIFO) is opened; 0666 lets the umask decide.
    QByteArray temp_name;
    int fd = -1;
    // Up to 16 random names are tried. Only EEXIST, a name already taken, tries again; any other
    // error stops the loop at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp_name = stem + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temp_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = failure(target.absoluteFilePath(), errno);
        return false;
    }

    struct stat existing {};
    bool ok = true;
    // An explicit mode wins; otherwise only an existing regular file lends its bits, and 07777
    // keeps setuid, setgid and sticky.
    if (mode >= 0)
        ok = ::fchmod(fd, mode_t(mode)) == 0;
    else if (::lstat(final_name.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    // The fsync comes before the rename, so that the name never points at data not yet on disk.
    ok = ok && write_all(fd, data) && ::fsync(fd) == 0;
    // Taken at once, since close and unlink below may change errno.
    int saved_errno = errno;
    // A close error counts only when nothing failed earlier, so the first reason is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved_errno = errno;
    }
    if (ok && ::rename(temp_name.constData(), final_name.constData()) != 0) {
        ok = false;
        saved_errno = errno;
    }
    // The temporary file is removed on every failure; after a successful rename it no longer
    // exists under its own name.
    if (!ok) {
        ::unlink(temp_name.constData());
        if (error)
            *error = failure(target.absoluteFilePath(), saved_errno);
    }
    return ok;
}

bool write_user_file(const QString &path, const std::function<bool(QIODevice &)> &fill,
                     QString *error)
{
    QString target;
    if (!user_target(path, &target, error))
        return false;
    QSaveFile file(target);
    // Cleared before each call, so file_errors::reason sees only an errno that this call set.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    // QSaveFile::commit() does not notice a write that fails while the
    // buffer is flushed (a full disk, a size limit); each step is checked.
    errno = 0;
    const bool filled = fill(file) && file.flush();
    const int saved = errno;
    // A flush can fail and leave the device with an error even though fill returned true, hence
    // both tests.
    if (!filled || file.error() != QFileDevice::NoError) {
        *error = file.error() != QFileDevice::NoError || saved != 0
                     ? file_errors::reason(file, saved)
                     : QCoreApplication::translate("safe_file", "the content could not be made");
        file.cancelWriting();
        // After cancelWriting, commit removes the temporary file and leaves the target untouched.
        file.commit(); // discards the temporary file
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    return true;
}

} // namespace safe_file
