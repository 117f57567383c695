#include "port_holder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace port_holder {

namespace {

// Where serial programs (Qt's serial port, minicom, picocom, the UUCP
// tools) put their lock files.
const char *const LOCK_FOLDERS[] = {"/var/lock",        "/run/lock",        "/etc/locks",
                                    "/var/spool/locks", "/var/spool/uucp",  "/tmp",
                                    "/var/tmp",         "/var/lock/lockdev"};

bool alive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString named(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readLine(256)).trimmed();
    if (name.isEmpty())
        return QObject::tr("process %1").arg(pid);
    return QObject::tr("%1 (pid %2)").arg(name).arg(pid);
}

// The lock file names a port goes by: the path without "/dev/", slashes
// as underscores (Qt: "LCK..ttyUSB0", "LCK..pts_3", "LCK.._tmp_port").
QStringList lock_names(const QString &port)
{
    QStringList names;
    for (const QString &path : {port, QFileInfo(port).canonicalFilePath()}) {
        if (path.isEmpty())
            continue;
        QString name = path;
        if (name.startsWith(QLatin1String("/dev/")))
            name = name.mid(5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        name.prepend(QLatin1String("LCK.."));
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// The process id a lock file names: its first line, ASCII ("  1234" or
// "1234\n..."); the old binary form of four bytes as well.
qint64 lock_pid(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(128);
    bool ok = false;
    const qint64 pid = head.split('\n').value(0).trimmed().toLongLong(&ok);
    if (ok)
        return pid;
    if (head.size() == 4) {
        qint32 binary = 0;
        memcpy(&binary, head.constData(), 4);
        return binary;
    }
    return 0;
}

// A process holding a lock on the device node itself (flock or fcntl).
qint64 device_lock_pid(const QString &port)
{
    struct stat st {};
    if (::stat(QFile::encodeName(port).constData(), &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(quint64(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 2981 fe:00:10780673 0 EOF"; a blocked
    // waiter's line has "->" in its second field.
    for (int n = 0; n < 4096 && !locks.atEnd(); ++n) {
        const QStringList fields =
            QString::fromLatin1(locks.readLine(512)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 6 || fields.value(1) == QLatin1String("->"))
            continue;
        if (fields.value(5).compare(wanted, Qt::CaseInsensitive) == 0)
            return fields.value(4).toLongLong();
    }
    return 0;
}

} // namespace

QString holder(const QString &port)
{
    const QStringList names = lock_names(port);
    for (const char *folder : LOCK_FOLDERS)
        for (const QString &name : names) {
            const qint64 pid = lock_pid(QLatin1String(folder) + QLatin1Char('/') + name);
            if (alive(pid))
                return named(pid);
        }
    const QString device = QFileInfo(port).canonicalFilePath();
    const qint64 pid = device_lock_pid(device.isEmpty() ? port : device);
    return alive(pid) ? named(pid) : QString();
}

} // namespace port_holder
