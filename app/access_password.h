// Passwords of the Administrator and Factory access levels. They are held
// only as salted PBKDF2-HMAC-SHA256 hashes: built-in defaults compiled in
// here, which an administrator may override per level in
// <generic config dir>/Varolux/access.ini (see the varolux-passwd tool).
#pragma once

#include <QByteArray>
#include <QString>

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
// constant time; an invalid hash matches nothing.
bool verify(const Hash &hash, const QString &typed);

// The hash in force for `level`: the override from access.ini if the file
// has one for the level, otherwise the built-in default. A malformed
// override gives an invalid hash, so that level cannot be entered until an
// administrator repairs it (falling back to the default would reopen the
// password the override was meant to replace).
Hash hash_for(Level level);

// Writes `hash` as the override for `level`; false if the file could not be
// written.
bool store_override(Level level, const Hash &hash);
// Removes the override of `level`, so that the built-in default applies.
bool remove_override(Level level);

QString settings_path();

} // namespace access_password
