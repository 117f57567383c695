#include "mainwindow.h"
#include "ui_mainwindowclass.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
const char settings_file_name[] = "Settings.xml";

// The file holds a few hundred bytes; a huge one would only cost memory and
// start-up time, as the reader holds a whole text in memory.
constexpr qint64 max_file_size = 16 * 1024 * 1024;
// What all entity references together may add. The reader caps each
// expansion but not their sum, so "&a;" repeated can ask for gigabytes.
constexpr qint64 max_entity_text = 4 * 1024 * 1024;

qint64 count_references(QIODevice *file)
{
    qint64 count = 0;
    char buffer[65536];
    qint64 n;
    while ((n = file->read(buffer, sizeof buffer)) > 0)
        count += std::count(buffer, buffer + n, '&');
    file->seek(0);
    return count;
}

// Reads the next token; at the document type, refuses entities whose
// references could expand beyond max_entity_text.
void next_token(QXmlStreamReader &reader, qint64 references)
{
    reader.readNext();
    if (!reader.isDTD())
        return;
    qint64 longest = 0;
    for (const QXmlStreamEntityDeclaration &entity : reader.entityDeclarations()) {
        const qint64 length =
            entity.value().contains('&') ? reader.entityExpansionLimit() : entity.value().size();
        longest = std::max(longest, length);
    }
    if (longest > 0 && references > max_entity_text / longest)
        reader.raiseError(
            QObject::tr("Entities would expand to more than %1 characters.").arg(max_entity_text));
}

QString color_element(int index)
{
    return QString::asprintf("plot_color%d", index);
}

bool is_preference(const QString &name)
{
    return name == "port" || name == "rate" || name.contains("plot_color");
}

// A stored port is opened at start without anyone asking, so it must be a
// serial line: a character device that the kernel's tty drivers list as a
// serial port or a pseudo-terminal. Anything else (/dev/zero, a FIFO, the
// console, a watchdog that would arm itself on opening) is never opened.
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
        if (fields.at(2).toUInt(&ok) != device_major || !ok)
            continue;
        const QList<QByteArray> range = fields.at(3).split('-');
        bool first_ok = false, last_ok = false;
        const unsigned first = range.first().toUInt(&first_ok);
        const unsigned last = range.last().toUInt(&last_ok);
        if (first_ok && last_ok && device_minor >= first && device_minor <= last)
            return true;
    }
    return false;
}
} // namespace

void MainWindow::read_preferences()
{
    QFile file(settings_file_name);
    // Only a regular file: a FIFO or a device put in its place would hold
    // the start up for ever.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return;

    // Only element names count, wherever they stand; a later element of the
    // same name replaces an earlier one.
    QMap<QString, QString> values;
    QString error;
    if (file.size() > max_file_size) {
        error = QObject::tr("The file is larger than %1 bytes.").arg(max_file_size);
    } else {
        const qint64 references = count_references(&file);
        QXmlStreamReader reader(&file);
        next_token(reader, references);
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.isStartElement() && is_preference(reader.name().toString())) {
                const QString name = reader.name().toString();
                next_token(reader, references);
                values[name] = reader.isCharacters() ? reader.text().toString() : QString();
                // A nested start element must still be looked at itself.
                if (reader.isStartElement())
                    continue;
            }
            next_token(reader, references);
        }
        if (reader.hasError())
            error = reader.errorString();
    }
    if (!error.isEmpty())
        QMessageBox::critical(this, "Varolux::parseXML", error, QMessageBox::Ok);

    if (values.contains("port")) {
        const QString port = values.value("port");
        int index = ui->serialportList->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && is_serial_line(port))
            index = add_device_port(port);
        if (index >= 0)
            ui->serialportList->setCurrentIndex(index);
    }
    if (values.contains("rate")) {
        const int index = ui->baudrateList->findText(values.value("rate"),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui->baudrateList->setCurrentIndex(index);
    }
    // A missing or unreadable colour keeps the trace's default rather than
    // leaving the trace without a usable colour.
    for (int i = 0; i < TRACE_COUNT; ++i) {
        const QString name = color_element(i);
        if (!values.contains(name))
            continue;
        QColor color;
        color.setNamedColor(values.value(name));
        if (color.isValid())
            set_color_picker_color(i, color);
    }
}

void MainWindow::write_preferences()
{
    // Something other than a file in its place (a FIFO, a link to a device)
    // is left alone: the save would put a file where the link points.
    const QFileInfo existing(settings_file_name);
    if (existing.exists() && !existing.isFile()) {
        qWarning("Not writing %s: it is not a regular file", settings_file_name);
        return;
    }
    // Written whole or not at all: a failed write leaves the previous file.
    QSaveFile file(settings_file_name);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Cannot write %s: %s", settings_file_name, qPrintable(file.errorString()));
        return;
    }
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("preferences");
    writer.writeStartElement("comm");
    writer.writeTextElement("port", selected_port());
    writer.writeTextElement("rate", ui->baudrateList->currentText());
    writer.writeEndElement();
    writer.writeStartElement("plot");
    for (int i = 0; i < TRACE_COUNT; ++i)
        writer.writeTextElement(color_element(i), traces[i].color.name());
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    // QSaveFile::commit() misses an error of its final buffer flush and
    // would put a cut-off file in place, so flush and check here first.
    if (writer.hasError() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        qWarning("Cannot write %s", settings_file_name);
        return;
    }
    if (!file.commit())
        qWarning("Cannot write %s: %s", settings_file_name, qPrintable(file.errorString()));
}
