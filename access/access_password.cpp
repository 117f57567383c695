#include "access_password.h"

#include "safe_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace access_password {

const char *const OverrideFile::kSystemPath = "/etc/varolux/access.ini";

namespace {

// Built-in defaults, computed once with kIterations. Only the salted
// digests are kept; the passwords themselves are nowhere in the program.
const char kAdministratorSalt[] = "54dce0a871b2151df672ad016ee17d81";
const char kAdministratorDigest[] =
    "8c135d51986322c260d602a5f53e5166ba6c9ed971c8767f276f44c7422ab91e";
const char kFactorySalt[] = "06b480619bd3997c6b0638e957c4740b";
const char kFactoryDigest[] = "1dfad6acd8037d698e00901ed322ea7aa47698973f0e436f58c55dc192e2ae62";

// An override with more rounds than this is treated as malformed rather
// than freezing the password check for minutes.
constexpr int kMaxIterations = 10000000;

// Far beyond two entries; a larger file is not what varolux-passwd writes.
constexpr qint64 kMaxFileSize = 64 * 1024;

QString tr(const char *text)
{
    return QCoreApplication::translate("access_password", text);
}

QString group_of(Level level)
{
    return level == Factory ? "factory" : "administrator";
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kDigestBytes);
}

bool equal_constant_time(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Hexadecimal digits only, in pairs; anything else gives nothing, so that
// a damaged entry is seen as such (QByteArray::fromHex skips what it cannot
// read and would make a different, still well-formed hash of it).
QByteArray from_hex(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9a-fA-F]{2})+$"));
    if (!hex.match(text).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(text.toLatin1());
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString owner_name(uid_t uid)
{
    return uid == 0 ? QStringLiteral("root") : tr("user %1").arg(uid);
}

// Writable by group or others; a sticky folder only lets each owner remove
// or rename their own entries, so it is as safe as a private one.
bool others_may_write(const struct stat &info)
{
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return false;
    return !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX));
}

// The folders from `path` up to "/", as far as they exist.
QStringList existing_folders(const QString &path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    // Links resolved, so that each folder named is the one really used.
    const QString real = QFileInfo(folder).canonicalFilePath();
    QStringList folders;
    if (real.isEmpty())
        return folders;
    for (QString f = real;; f = QFileInfo(f).absolutePath()) {
        folders << f;
        if (f == QLatin1String("/"))
            break;
    }
    return folders;
}

} // namespace

// Groups ("administrator", "factory") of key=value entries.
struct OverrideFile::Contents {
    bool present = false;
    QMap<QString, QMap<QString, QString>> groups;

    void parse(const QByteArray &text)
    {
        QString group;
        for (const QByteArray &raw : text.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
                continue;
            if (line.startsWith('[') && line.endsWith(']')) {
                group = line.mid(1, line.size() - 2).trimmed();
                groups[group];
                continue;
            }
            const int equals = line.indexOf('=');
            if (equals <= 0 || group.isEmpty())
                continue;
            QString value = line.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            groups[group][line.left(equals).trimmed()] = value;
        }
    }

    QByteArray text() const
    {
        QByteArray out;
        for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
            if (!out.isEmpty())
                out += '\n';
            out += '[' + group.key().toUtf8() + "]\n";
            for (auto entry = group->cbegin(); entry != group->cend(); ++entry)
                out += entry.key().toUtf8() + '=' + entry.value().toUtf8() + '\n';
        }
        return out;
    }
};

bool Hash::valid() const
{
    return !salt.isEmpty() && digest.size() == kDigestBytes && iterations > 0 &&
           iterations <= kMaxIterations;
}

Hash make_hash(const QString &password, int iterations)
{
    Hash h;
    h.salt.resize(kSaltBytes);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()),
                                          kSaltBytes / int(sizeof(quint32)));
    h.iterations = iterations;
    h.digest = derive(password, h.salt, iterations);
    return h;
}

bool verify(const Hash &hash, const QString &typed)
{
    if (!hash.valid())
        return false;
    return equal_constant_time(derive(typed, hash.salt, hash.iterations), hash.digest);
}

Hash built_in(Level level)
{
    Hash h;
    h.salt = QByteArray::fromHex(level == Factory ? kFactorySalt : kAdministratorSalt);
    h.digest = QByteArray::fromHex(level == Factory ? kFactoryDigest : kAdministratorDigest);
    h.iterations = kIterations;
    return h;
}

OverrideFile::OverrideFile(const QString &path, uid_t owner) : path_(path), owner_(owner) {}

QString OverrideFile::check_folders() const
{
    const QStringList folders = existing_folders(path_);
    if (folders.isEmpty())
        return tr("its folder cannot be found");
    for (const QString &folder : folders) {
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
            return tr("the folder %1 cannot be examined (%2)")
                .arg(native(folder), qt_error_string(errno));
        if (info.st_uid != 0 && info.st_uid != owner_)
            return tr("the folder %1 belongs to %2").arg(native(folder), owner_name(info.st_uid));
        if (others_may_write(info))
            return tr("other users may change the folder %1").arg(native(folder));
    }
    return QString();
}

QString OverrideFile::read(Contents &contents) const
{
    contents = Contents();
    // The checks look at the file actually opened, so that nothing can be
    // swapped in between looking and reading. O_NONBLOCK: a FIFO put there
    // must not hold the prompt.
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return check_folders();
        if (errno == ELOOP)
            return tr("it is a symbolic link");
        return tr("it cannot be read (%1)").arg(qt_error_string(errno));
    }
    QString refusal;
    struct stat info {};
    QByteArray text;
    if (::fstat(fd, &info) != 0) {
        refusal = tr("it cannot be examined (%1)").arg(qt_error_string(errno));
    } else if (!S_ISREG(info.st_mode)) {
        refusal = tr("it is not a regular file");
    } else if (info.st_uid != owner_) {
        refusal =
            tr("it belongs to %1, not to %2").arg(owner_name(info.st_uid), owner_name(owner_));
    } else if (others_may_write(info)) {
        refusal = tr("other users may change it (mode %1)")
                      .arg(QString::number(info.st_mode & 07777, 8).rightJustified(4, '0'));
    } else if (info.st_size > kMaxFileSize) {
        refusal = tr("it is larger than %1 bytes").arg(kMaxFileSize);
    } else {
        text.resize(int(info.st_size));
        qint64 got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got != text.size())
            refusal = tr("it cannot be read (%1)").arg(qt_error_string(errno));
    }
    ::close(fd);
    if (refusal.isEmpty())
        refusal = check_folders();
    if (refusal.isEmpty()) {
        contents.present = true;
        contents.parse(text);
    }
    return refusal;
}

Lookup OverrideFile::hash_for(Level level) const
{
    Lookup lookup;
    Contents contents;
    const QString refusal = read(contents);
    if (!refusal.isEmpty()) {
        lookup.refusal = tr("The password file %1 is not used: %2. The Administrator and "
                            "Factory levels stay locked until the system's administrator "
                            "repairs it (sudo varolux-passwd).")
                             .arg(native(path_), refusal);
        return lookup;
    }
    const QString group = group_of(level);
    if (!contents.groups.contains(group)) {
        lookup.hash = built_in(level);
        return lookup;
    }
    const QMap<QString, QString> &entry = contents.groups[group];
    lookup.hash.salt = from_hex(entry.value("salt"));
    lookup.hash.digest = from_hex(entry.value("hash"));
    bool ok = false;
    lookup.hash.iterations = entry.value("iterations").toInt(&ok);
    if (!ok)
        lookup.hash.iterations = 0;
    if (!lookup.hash.valid())
        lookup.refusal = tr("The %1 entry of %2 is damaged. That level stays locked until the "
                            "system's administrator sets it again (sudo varolux-passwd %1).")
                             .arg(group, native(path_));
    return lookup;
}

bool OverrideFile::change(Level level, const Hash *hash, QString *error) const
{
    // The folders are made as root makes them, whatever the umask: a folder
    // others may write would make the program refuse the file.
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QFileInfo::exists(folder)) {
        QString made;
        for (const QString &part : folder.split('/', Qt::SkipEmptyParts)) {
            made += '/' + part;
            const QByteArray name = QFile::encodeName(made);
            if (::mkdir(name.constData(), 0755) == 0) {
                ::chmod(name.constData(), 0755);
            } else if (errno != EEXIST) {
                *error =
                    tr("Cannot create the folder %1: %2").arg(native(made), qt_error_string(errno));
                return false;
            }
        }
    }

    Contents contents;
    const QString refusal = read(contents);
    if (!refusal.isEmpty()) {
        *error = tr("%1 is not trusted: %2. Remove it or repair its folder first; "
                    "nothing was changed.")
                     .arg(native(path_), refusal);
        return false;
    }
    const QString group = group_of(level);
    if (hash) {
        QMap<QString, QString> &entry = contents.groups[group];
        entry.clear();
        entry["salt"] = QString::fromLatin1(hash->salt.toHex());
        entry["hash"] = QString::fromLatin1(hash->digest.toHex());
        entry["iterations"] = QString::number(hash->iterations);
    } else {
        if (!contents.groups.remove(group))
            return true; // the built-in is in force already
    }
    if (contents.groups.isEmpty()) {
        if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT) {
            *error = tr("Cannot remove %1: %2").arg(native(path_), qt_error_string(errno));
            return false;
        }
        return true;
    }
    // Readable by everyone: the program runs as an ordinary user. Only the
    // salted, slow hashes are in it.
    return safe_file::replace(path_, contents.text(), error, 0644);
}

bool OverrideFile::store(Level level, const Hash &hash, QString *error) const
{
    if (!hash.valid()) {
        *error = tr("The new password could not be hashed.");
        return false;
    }
    return change(level, &hash, error);
}

bool OverrideFile::remove(Level level, QString *error) const
{
    return change(level, nullptr, error);
}

int proved_level(const OverrideFile &file, Level wanted, const QString &typed, QString *refusal)
{
    // The level asked for first: it is what almost every prompt is given.
    QVector<Level> levels{wanted};
    for (int level = Factory; level < int(wanted); ++level)
        levels.append(Level(level));
    int proved = -1;
    for (Level level : levels) {
        const Lookup lookup = file.hash_for(level);
        if (!lookup.hash.valid()) {
            if (refusal && level == wanted)
                *refusal = lookup.refusal;
            continue;
        }
        if (verify(lookup.hash, typed))
            proved = proved < 0 ? int(level) : std::min(proved, int(level));
        if (proved >= 0 && level == wanted)
            break; // a level above gives no more than was asked for
    }
    return proved;
}

} // namespace access_password
