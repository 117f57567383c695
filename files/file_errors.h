// Why a file could not be read or written, in words the user can act on.
#pragma once

#include <QString>

class QFileDevice;

namespace file_errors {

// The reason `file` failed. Qt's own text when it has one; for a failed
// buffered write (QFile::flush, QTextStream, QSaveFile) Qt keeps only
// "Unknown error", and the system's reason is given instead: `saved_errno`
// as errno stood right after the failing call (clear errno before it).
QString reason(const QFileDevice &file, int saved_errno);

} // namespace file_errors
