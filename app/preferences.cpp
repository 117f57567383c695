#include "input_guards.h"
#include "mainwindow.h"
#include "ui_mainwindowclass.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
const char settings_file_name[] = "Settings.xml";

QString color_element(int index)
{
    return QString::asprintf("plot_color%d", index);
}

bool is_preference(const QString &name)
{
    return name == "port" || name == "rate" || name.contains("plot_color");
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
    if (file.size() > input_guards::max_xml_file_size) {
        error =
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size);
    } else {
        const qint64 references = input_guards::count_entity_references(&file);
        QXmlStreamReader reader(&file);
        input_guards::read_next_guarded(reader, references);
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.isStartElement() && is_preference(reader.name().toString())) {
                const QString name = reader.name().toString();
                input_guards::read_next_guarded(reader, references);
                values[name] = reader.isCharacters() ? reader.text().toString() : QString();
                // A nested start element must still be looked at itself.
                if (reader.isStartElement())
                    continue;
            }
            input_guards::read_next_guarded(reader, references);
        }
        if (reader.hasError())
            error = reader.errorString();
    }
    if (!error.isEmpty())
        QMessageBox::critical(this, "Varolux::parseXML", error, QMessageBox::Ok);

    if (values.contains("port")) {
        const QString port = values.value("port");
        int index = ui->serialportList->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && input_guards::is_serial_line(port))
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
