// Loading a configuration file into the settings tabs and uploading it to
// the processor with the tabs' own Save operations.
#include "config_elements.h"
#include "mainwindow.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QXmlStreamReader>

namespace {

// Reads the file into the widgets, element by element in document order.
// Names count in any letter case and wherever they stand; the last of a
// name wins. Returns false with the reader's error text on a parse error.
bool read_configuration(QWidget *window, QIODevice *file, QString *error)
{
    QXmlStreamReader xml(file);
    xml.readNext();
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            xml.readNext();
            continue;
        }
        const ConfigElement *element = find_config_element(xml.name().toString().toLower());
        xml.readNext();
        if (!element)
            continue;
        QString text;
        while (xml.isCharacters()) {
            text += xml.text();
            xml.readNext();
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
    if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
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
