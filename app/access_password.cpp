/*
 * Holds the Administrator and Factory passwords as salted PBKDF2-HMAC-SHA256 hashes and checks
 * typed text against them. hash_for reads a per-level group from an INI file in the user's generic
 * config folder, or falls back to the compiled-in salt and digest when no such group exists.
 * store_override and remove_override write or delete that group through QSettings, with make_hash
 * supplying a fresh salt and digest. A hash that fails valid() matches nothing, so the level it
 * guards stays locked.
 */
#include "access_password.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

namespace access_password {

namespace {

// Built-in defaults, computed once with kIterations. Only the salted
// digests are kept; the passwords themselves are nowhere in the program.
const char kAdministratorSalt[] = "54dce0a871b2151df672ad016ee17d81";
const char kAdministratorDigest[] =
    "8c135d51986322c260d602a5f53e5166ba6c9ed971c8767f276f44c7422ab91e";
const char kFactorySalt[] = "06b480619bd3997c6b0638e957c4740b";
const char kFactoryDigest[] = "1dfad6acd8037d698e00901ed322ea7aa47698973f0e436f58c55dc192e2ae62";

// An override with more rounds than this is treated as malformed rather
// than freezing the password prompt for minutes.
constexpr int kMaxIterations = 10000000;

QString group_of(Level level)
{
    return level == Factory ? "factory" : "administrator";
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kDigestBytes);
}

// Every byte pair is combined before the result is read, so the time taken does not show how many
// leading bytes matched; only a length mismatch returns early.
bool equal_constant_time(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

bool Hash::valid() const
{
    // An empty salt, a digest that is not exactly kDigestBytes long, or a round count of zero,
    // below zero or over kMaxIterations makes the hash invalid.
    return !salt.isEmpty() && digest.size() == kDigestBytes && iterations > 0 &&
           iterations <= kMaxIterations;
}

Hash make_hash(const QString &password, int iterations)
{
    Hash h;
    h.salt.resize(kSaltBytes);
    // Fills kSaltBytes / 4 = 4 words of 32 bits, which is the whole 16-byte salt; kSaltBytes must
    // stay a multiple of 4.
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
    // The typed text is derived with the stored salt and round count, so an override made with
    // other rounds is checked with its own.
    return equal_constant_time(derive(typed, hash.salt, hash.iterations), hash.digest);
}

QString settings_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Varolux/access.ini";
}

Hash hash_for(Level level)
{
    Hash h;
    QSettings ini(settings_path(), QSettings::IniFormat);
    const QString group = group_of(level);
    // A group in the file decides alone, even when damaged: the built-in is not used then, so a
    // broken entry locks the level instead of reopening the default.
    if (ini.childGroups().contains(group)) {
        ini.beginGroup(group);
        h.salt = QByteArray::fromHex(ini.value("salt").toByteArray());
        h.digest = QByteArray::fromHex(ini.value("hash").toByteArray());
        bool ok = false;
        h.iterations = ini.value("iterations").toInt(&ok);
        // A missing or non-numeric value leaves ok false; zero rounds then makes valid() fail.
        if (!ok)
            h.iterations = 0;
        if (!h.valid())
            qWarning("Malformed %s password entry in %s; that level stays locked.",
                     qPrintable(group), qPrintable(settings_path()));
        return h;
    }
    h.salt = QByteArray::fromHex(level == Factory ? kFactorySalt : kAdministratorSalt);
    h.digest = QByteArray::fromHex(level == Factory ? kFactoryDigest : kAdministratorDigest);
    h.iterations = kIterations;
    return h;
}

bool store_override(Level level, const Hash &hash)
{
    if (!hash.valid())
        return false;
    QDir().mkpath(QFileInfo(settings_path()).absolutePath());
    QSettings ini(settings_path(), QSettings::IniFormat);
    ini.beginGroup(group_of(level));
    ini.setValue("salt", QString::fromLatin1(hash.salt.toHex()));
    ini.setValue("hash", QString::fromLatin1(hash.digest.toHex()));
    ini.setValue("iterations", hash.iterations);
    ini.endGroup();
    // Writing now lets status() report a failed write before the permissions are narrowed.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        return false;
    // Salted digests still invite guessing; keep them to their owner.
    QFile::setPermissions(settings_path(), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

bool remove_override(Level level)
{
    QSettings ini(settings_path(), QSettings::IniFormat);
    // Removing a group the file lacks changes nothing and still succeeds; either way hash_for then
    // gives the built-in for that level.
    ini.remove(group_of(level));
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace access_password
