// SHA-256 of a line, as the history's chain names it. Where the processor
// has the SHA instructions (most x86-64 processors since 2017) they are
// used: a history of 100,000 records is hashed whole each time it is
// opened, and Qt's portable code takes several times as long for it.
#pragma once

#include <QByteArray>

namespace history {

// The digest (32 bytes) of `size` bytes at `data`.
QByteArray sha256(const char *data, int size);

} // namespace history
