// Loading a configuration file into the settings tabs and uploading it to
// the processor with the tabs' own Save operations.
#include "config_elements.h"
#include "field_provenance.h"
#include "input_guards.h"
#include "item_validators.h"
#include "k0_offset.h"
#include "mainwindow.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QXmlStreamReader>

namespace {

// Reads the file into the widgets, element by element in document order.
// Names count in any letter case and wherever they stand; the last of a
// name wins. A value taken counts as the user's; one the widget cannot take
// leaves its item out of the upload and goes into `refused`. Returns false
// with the reader's error text on a parse error.
bool read_configuration(MainWindow *window, QIODevice *file, QString *error, SaveReport *refused)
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
        QWidget *widget = config_element_widget(window, *element);
        QString refusal;
        FieldProvenance *provenance = window->field_provenance;
        if (apply_config_element(window, *element, text, &refusal)) {
            if (provenance)
                provenance->typed(widget);
            clear_refusal(widget);
        } else {
            if (provenance)
                provenance->forget(widget);
            mark_refused(widget, refusal);
            refused->leave_out(QString::fromLatin1(element->widget), refusal);
        }
        // The token after the text (normally the end tag, possibly a nested
        // element) is examined by the next pass.
    }
    if (!xml.hasError())
        return true;
    *error = xml.errorString();
    return false;
}

// The name the upload's account gives a field: the file's element.
QString element_name(const QString &widget)
{
    const ConfigElement *element = config_element_of_widget(widget);
    return element ? QString::fromLatin1(element->name) : widget;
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

    config_upload_active = true;

    SaveReport left_out;
    QString error;
    const bool parsed = read_configuration(this, &file, &error, &left_out);
    file.close();

    if (!parsed) {
        // A file that did not read completely is not uploaded at all: half a
        // configuration in the processor is worse than the old one.
        QMessageBox::critical(this, tr("Varolux::parseXML"), error, QMessageBox::Ok);
    } else {
        // The calculated K0 follows the loaded densities; a file without
        // densities leaves it as the processor has it.
        if (!ui->meter_density->text().isEmpty() || !ui->actual_density->text().isEmpty())
            calculate_k0_offset(this, &left_out);
        // Every Save writes at the Factory level, so that every item of the
        // file goes out. The level is an argument of the Saves only: the
        // level in force and what the window offers never change, whatever
        // the status tick or a message box does meanwhile.
        for (int tab : {0, 1, 2, 3, 4, 6, 5}) // Main .. Sampling, LCD Display, Meter Proving
            save_tab(tab, tabs::FACTORY, false, left_out);
        start_queue_progress();
        if (!left_out.empty()) {
            const QString text = left_out.summary(tr("Upload"), &element_name);
            statusBar()->showMessage(text, 20000);
            qDebug("%s", qPrintable(text));
        }
    }

    config_upload_active = false;
}
