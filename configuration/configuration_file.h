// Reading and writing configuration files. A file is read whole before any
// of it is used, with the guards every outside document gets (size, entity
// expansion, external entities), so that a file that breaks off half way
// gives nothing; it is written whole or not at all.
#pragma once

#include "elements.h"

#include <QMap>
#include <QString>
#include <QVector>

class QIODevice;

namespace configuration {

struct Entry {
    const Element *element;
    QString text;
};

struct File {
    QString path;
    // The elements this program knows, in document order; names count in
    // any letter case and wherever they stand.
    QVector<Entry> entries;
    // By element name as this program spells it; the last of a name wins.
    QMap<QString, QString> values;

    bool has(const Element &element) const
    {
        return values.contains(QString::fromLatin1(element.name));
    }
    QString value(const Element &element) const
    {
        return values.value(QString::fromLatin1(element.name));
    }
};

// Why a file could not be read, and where the reader stopped (line 0 when
// it was refused before it was parsed).
struct ReadError {
    QString text;
    qint64 line = 0;
    qint64 column = 0;
    QString located() const;
};

// False on a parse error, a guard's refusal, or a file too large to be one;
// `entries` then holds what came before the error, `values` nothing.
// An element's text ends where it ends or where a nested element starts:
// "<k0>-1<k1>5</k1></k0>" is k0 -1 and k1 5. Comments and processing
// instructions inside a text do not cut it.
bool read(QIODevice *device, File *file, ReadError *error);
// Only a regular file is read: a FIFO or a terminal would never end.
bool read(const QString &path, File *file, ReadError *error);

// XML 1.0 cannot carry most control characters, not even as character
// references, and a writer that meets one fails the whole file. A device
// text may hold one (a tag typed on the processor's keypad); each such
// character is written as U+FFFD, which marks the loss and which a Save
// refuses should the file be loaded again, rather than a space that would
// quietly become the processor's text. A lone surrogate likewise.
QString xml_safe(QString text);

// The file for `values` (element name -> text; missing names empty).
QByteArray bytes(const QMap<QString, QString> &values);

// Writes the file whole or not at all, by the rules every file the program
// writes follows (no symbolic link written through). False with the
// system's reason otherwise; an existing file is then left as it was.
bool write(const QString &path, const QMap<QString, QString> &values, QString *error);

} // namespace configuration
