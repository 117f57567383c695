// Loading a configuration file into the settings tabs and uploading it to
// the processor with the tabs' own Save operations.
#include "config_elements.h"
#include "input_guards.h"
#include "mainwindow.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QXmlStreamReader>

namespace {

// Reads the file into the widgets, element by element in document order.
// Names count in any letter case and wherever they stand; the last of a
// name wins. Returns false with the reader's error text on a parse error.
bool read_configuration(QWidget *window, QIODevice *file, QString *error)
{
    if (file->size() > input_guards::max_xml_file_size) {
        *error =
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size);
        return false;
    }
    const qint64 references = input_guards::count_entity_references(file);
    QXmlStreamReader xml(file);
    input_guards::read_next_guarded(xml, references);
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            input_guards::read_next_guarded(xml, references);
            continue;
        }
        const ConfigElement *element = find_config_element(xml.name().toString().toLower());
        input_guards::read_next_guarded(xml, references);
        if (!element)
            continue;
        // A comment or processing instruction inside the value does not
        // end it: "12<!-- x -->34" is 1234, not 12.
        QString text;
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                text += xml.text();
            input_guards::read_next_guarded(xml, references);
        }
        if (xml.hasError())
            break; // the value may be cut short; keep the widget as it was
        apply_config_element(window, *element, text);
        // The token after the text (normally the end tag, possibly a nested
        // element) is examined by the next pass.
    }
    if (!xml.hasError())
        return true;
    *error = xml.errorString();
    return false;
}

} // namespace

void MainWindow::loadConfiguration()
{
    const QString name = config_load_file_dialog
                             ? config_load_file_dialog()
                             : QFileDialog::getOpenFileName(this, tr("Load Sensor Configuration"),
                                                            QString(), tr(".xml Files (*.xml)"));
    QFile file(name);
    // Only a regular file: opening a FIFO would wait for a writer, and a
    // device such as a terminal would never end.
    if (name.isEmpty() || !QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        config_upload_active = false;
        return;
    }

    const auto answer = QMessageBox::warning(
        this, tr("Confirm"), tr("Uploading configuration file to sensor.<br>Are you sure?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        config_upload_active = false;
        return;
    }

    // Factory level for the saves, so that every item is written; the
    // level in force comes back once the status tick finds the queue empty.
    config_upload_active = true;
    const uint8_t level = access_level;
    access_level = 0;

    QString error;
    const bool parsed = read_configuration(this, &file, &error);
    file.close();

    if (!parsed) {
        // A file that did not read completely is not uploaded at all: half a
        // configuration in the processor is worse than the old one.
        QMessageBox::critical(this, tr("Varolux::parseXML"), error, QMessageBox::Ok);
    } else {
        on_k0_offset_calculate_clicked(); // follows the loaded densities
        on_main_save_clicked();
        on_input_save_clicked();
        on_output_save_clicked();
        on_density_save_clicked();
        on_configuration_save_clicked(); // Sampling tab
        on_lcd_display_save_clicked();
        on_meter_proving_save_clicked();
        start_queue_progress();
    }

    access_level = level;
    config_upload_active = false;
}
