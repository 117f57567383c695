/*
 * Guards XML reading and port opening. count_entity_references runs first on a fresh device. Its
 * count feeds read_next_guarded, which replaces QXmlStreamReader::readNext for every token and
 * caps the sum of all entity expansions at max_entity_text. is_serial_line checks a port path
 * against the kernel's tty driver table before anything opens it.
 */
#include "input_guards.h"

#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QXmlStreamReader>
#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace input_guards {

namespace {
// What all entity references of one document together may add.
constexpr qint64 max_entity_text = 4 * 1024 * 1024;
} // namespace

qint64 count_entity_references(QIODevice *file)
{
    qint64 count = 0;
    char buffer[65536];
    qint64 n;
    // Every '&' counts, including those of character references and CDATA text, so the count can
    // only overstate the number of entity references.
    while ((n = file->read(buffer, sizeof buffer)) > 0)
        count += std::count(buffer, buffer + n, '&');
    // Rewinds so that a reader built on the same device afterwards starts at the first byte.
    file->seek(0);
    return count;
}

void read_next_guarded(QXmlStreamReader &xml, qint64 references)
{
    xml.readNext();
    if (xml.isDTD()) {
        qint64 longest = 0;
        for (const QXmlStreamEntityDeclaration &entity : xml.entityDeclarations()) {
            if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty()) {
                xml.raiseError(QObject::tr("External entity '%1' is not supported.")
                                   .arg(entity.name().toString()));
                return;
            }
            // A value holding '&' may nest further references, so its size is taken as the
            // reader's per-expansion limit rather than its literal length.
            const qint64 length =
                entity.value().contains('&') ? xml.entityExpansionLimit() : entity.value().size();
            longest = std::max(longest, length);
        }
        // Dividing instead of multiplying cannot overflow: with a longest value of 1000
        // characters, 4194 references pass and 4195 raise the error.
        if (longest > 0 && references > max_entity_text / longest)
            xml.raiseError(QObject::tr("Entities would expand to more than %1 characters.")
                               .arg(max_entity_text));
    } else if (xml.isEntityReference()) {
        xml.raiseError(QObject::tr("Entity '%1' cannot be resolved.").arg(xml.name().toString()));
    }
}

bool is_serial_line(const QString &port)
{
    const QString path = port.startsWith('/') ? port : QStringLiteral("/dev/") + port;
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned device_major = major(info.st_rdev);
    const unsigned device_minor = minor(info.st_rdev);

    // Lines of "name  path  major  minor[-last]  type".
    QFile drivers(QStringLiteral("/proc/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QList<QByteArray> lines = drivers.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray type = fields.at(4);
        if (type != "serial" && type != "pty:slave")
            continue;
        bool ok = false;
        // Field 2 is the driver's major number; ok is tested as well, because a failed parse gives
        // 0.
        if (fields.at(2).toUInt(&ok) != device_major || !ok)
            continue;
        // A single minor such as "64" splits into one part, so first and last are both 64.
        const QList<QByteArray> range = fields.at(3).split('-');
        bool first_ok = false, last_ok = false;
        const unsigned first = range.first().toUInt(&first_ok);
        const unsigned last = range.last().toUInt(&last_ok);
        if (first_ok && last_ok && device_minor >= first && device_minor <= last)
            return true;
    }
    return false;
}

} // namespace input_guards
