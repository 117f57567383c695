// Passwords of the Administrator and Factory access levels. They are held
// only as salted PBKDF2-HMAC-SHA256 hashes: built-in defaults compiled in
// here, which the system's administrator may override per level in
// /etc/varolux/access.ini (see the varolux-passwd tool). Nothing in a
// user's own folders counts: an override any user could write would let
// every user set the Factory password.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace access_password {

// Access levels that have a password (the values of MainWindow::access_level).
enum Level { Factory = 0, Administrator = 1 };

struct Hash {
    QByteArray salt;
    QByteArray digest;
    int iterations = 0;
    bool valid() const;
};

constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;

// A fresh random salt and the digest of `password` under it.
Hash make_hash(const QString &password, int iterations = kIterations);

// True when `typed` is the password of `hash`. The digests are compared in
// constant time; an invalid hash matches nothing. Slow by design (a large
// fraction of a second): keep it off the GUI thread.
bool verify(const Hash &hash, const QString &typed);

// The compiled-in hash of `level`.
Hash built_in(Level level);

// The hash of each level in force, and why, when it is not the one an
// administrator set.
struct Lookup {
    Hash hash;       // invalid: the level cannot be entered
    QString refusal; // empty unless the override is refused or damaged
};

// The override file. Only trusted when nobody but its owner (root) could
// have written it: the file itself and every folder above it must belong to
// root (or that owner) and be writable by nobody else, except folders with
// the sticky bit (such as /tmp), where others cannot replace an entry.
class OverrideFile {
public:
    static const char *const kSystemPath; // "/etc/varolux/access.ini"

    // `path` and `owner` differ from the defaults only in tests, which keep
    // their file in a folder of their own and name the user they run as.
    explicit OverrideFile(const QString &path = QString::fromLatin1(kSystemPath), uid_t owner = 0);

    const QString &path() const { return path_; }
    uid_t owner() const { return owner_; }

    // The hash for `level`: the override's entry if the file has one, else
    // the built-in. A refused file (see above; also a link or an unreadable
    // file) or a damaged entry gives an invalid hash and a refusal text: the
    // level stays locked, since falling back to the built-in would reopen
    // the very password the override was meant to replace. The same holds
    // when the file is absent but a folder above it is writable by others
    // (someone could have removed the administrator's file).
    Lookup hash_for(Level level) const;

    // For varolux-passwd, which runs as root: set or remove the entry of
    // `level`, keeping the other level's. The file is replaced atomically,
    // mode 0644: the program runs as an ordinary user and must read it.
    // False with `error` set when it cannot be done, also when the file or a
    // folder above it is not trusted (the program would refuse it anyway).
    bool store(Level level, const Hash &hash, QString *error) const;
    bool remove(Level level, QString *error) const;

private:
    struct Contents;
    // Empty when the file may be used (or is absent and may stay so),
    // otherwise why not.
    QString read(Contents &contents) const;
    QString check_folders() const;
    bool change(Level level, const Hash *hash, QString *error) const;

    QString path_;
    uid_t owner_;
};

// The level `typed` proves when the user asks for `wanted`: a level's
// password also opens every level below it, so `wanted`'s own password or
// that of a level above it (Factory above Administrator). Returns the level
// whose password it is, the most privileged first; -1 when it is none of
// them, with `refusal` set when a level that might have matched is locked.
int proved_level(const OverrideFile &file, Level wanted, const QString &typed,
                 QString *refusal = nullptr);

} // namespace access_password
