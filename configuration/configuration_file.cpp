/*
 * Reads a configuration XML file into a File and writes one from a map of element name to text.
 * read by path first checks that the path is a regular file and opens it, then hands the device to
 * read by device. That function refuses oversized input, counts entity references for the guarded
 * reader and collects the text of each known element in document order, filling values only when
 * the whole read succeeds. bytes builds a document section by section from elements(), passing
 * each text through xml_safe, and write hands those bytes to safe_file.
 */
#include "configuration_file.h"

#include "file_errors.h"
#include "input_guards.h"
#include "safe_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>

namespace configuration {

// A line of zero or less means the reader never started, so the position is left out.
QString ReadError::located() const
{
    if (line <= 0)
        return text;
    return QObject::tr("%1 (line %2, column %3)").arg(text).arg(line).arg(column);
}

bool read(QIODevice *device, File *file, ReadError *error)
{
    // Cleared first, so a refusal or failure leaves nothing from an earlier read in the File.
    file->entries.clear();
    file->values.clear();
    if (device->size() > input_guards::max_xml_file_size) {
        *error = {
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size),
            0, 0};
        return false;
    }
    // Counted before the XML reader is built; each read_next_guarded call below is given this
    // count.
    const qint64 references = input_guards::count_entity_references(device);
    QXmlStreamReader xml(device);
    input_guards::read_next_guarded(xml, references);
    QVector<Entry> entries;
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            input_guards::read_next_guarded(xml, references);
            continue;
        }
        // find ignores letter case. Unknown names, such as the root and section tags, are passed
        // over, but reading goes on into their children, so a known element is found at any depth.
        const Element *element = find(xml.name().toString());
        // Moves past the start tag so the loop below sees the element's content.
        input_guards::read_next_guarded(xml, references);
        if (!element)
            continue;
        // A comment or processing instruction inside the value does not
        // end it: "12<!-- x -->34" is 1234, not 12.
        QString text;
        // An element closed at once yields an empty text, yet it is still appended, so the File
        // counts it as present.
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                text += xml.text();
            input_guards::read_next_guarded(xml, references);
        }
        if (xml.hasError())
            break;
        entries.append({element, text});
        // The token after the text (normally the end tag, possibly a nested
        // element) is examined by the next pass.
    }
    // The position comes from the reader, so located() can show where parsing stopped.
    if (xml.hasError()) {
        *error = {xml.errorString(), xml.lineNumber(), xml.columnNumber()};
        // What was read before the error tells which tabs the file would
        // have reached; nothing of it is a value to use.
        file->entries = entries;
        return false;
    }
    // Another XML file picked by mistake (the preferences, say) holds none.
    if (entries.isEmpty()) {
        *error = {QObject::tr("no configuration elements in the file"), 0, 0};
        return false;
    }
    file->entries = entries;
    // Inserted in document order, so a repeated name keeps its last text, keyed by this program's
    // spelling and not the file's letter case.
    for (const Entry &e : entries)
        file->values.insert(QString::fromLatin1(e.element->name), e.text);
    return true;
}

bool read(const QString &path, File *file, ReadError *error)
{
    // The path is kept even when reading fails.
    file->path = path;
    file->entries.clear();
    file->values.clear();
    if (!QFileInfo(path).isFile()) {
        *error = {QFileInfo::exists(path) ? QObject::tr("not a regular file")
                                          : QObject::tr("No such file or directory"),
                  0, 0};
        return false;
    }
    QFile device(path);
    // errno is cleared so the reason given reflects this open and no earlier call.
    errno = 0;
    if (!device.open(QIODevice::ReadOnly)) {
        *error = {file_errors::reason(device, errno), 0, 0};
        return false;
    }
    return read(&device, file, error);
}

// The first pass replaces characters XML 1.0 cannot carry, including U+FFFE and U+FFFF, but lets
// surrogates through. The second keeps a surrogate only as a high-low pair. For example, "A",
// U+0001, "B" becomes "A", U+FFFD, "B", and a high surrogate at the end becomes U+FFFD.
QString xml_safe(QString text)
{
    for (QChar &c : text) {
        const ushort u = c.unicode();
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0xD800) ||
                             (u >= 0xE000 && u < 0xFFFE) || c.isSurrogate();
        if (!allowed)
            c = QChar(0xFFFD);
    }
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar(0xFFFD);
    }
    return text;
}

// Every known element is written, empty where `values` lacks its name, inside its section tag in
// elements() order, with the stylesheet instruction ahead of the root.
QByteArray bytes(const QMap<QString, QString> &values)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeProcessingInstruction(QStringLiteral("xml-stylesheet"),
                                      QStringLiteral("type=\"text/xsl\" href=\"style.xsl\""));
    writer.writeStartElement(QStringLiteral("configuration"));
    const QStringList &sections = section_names();
    for (int s = 0; s < sections.size(); ++s) {
        writer.writeStartElement(sections[s]);
        for (const Element &e : elements()) {
            if (e.section != s)
                continue;
            const QString name = QString::fromLatin1(e.name);
            writer.writeTextElement(name, xml_safe(values.value(name)));
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

// The whole document is built before writing starts, and the write counts only if every byte went
// out.
bool write(const QString &path, const QMap<QString, QString> &values, QString *error)
{
    const QByteArray data = bytes(values);
    return safe_file::write_user_file(
        path, [&data](QIODevice &file) { return file.write(data) == data.size(); }, error);
}

} // namespace configuration
