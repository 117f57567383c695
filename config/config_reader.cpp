// Loading a configuration file into the settings tabs and uploading it to
// the processor with the tabs' own Save operations.
#include "config_elements.h"
#include "configuration_commands.h"
#include "field_provenance.h"
#include "file_dialogs.h"
#include "item_codec.h"
#include "item_validators.h"
#include "log_categories.h"
#include "plain_text.h"
#include "processor_session.h"
#include "read_batch.h"
#include "serial_command.h"
#include "settings_tabs.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

namespace {

// Puts the file's values into the widgets, in document order. A value taken
// counts as the user's; one the widget cannot take leaves its item out of
// the upload and goes into `refused`.
void apply_configuration(const QWidget *window, FieldProvenance *provenance,
                         const QVector<ConfigFileValue> &elements, SaveReport *refused)
{
    for (const ConfigFileValue &e : elements) {
        QString refusal;
        if (!take_config_value(window, provenance, *e.element, e.text, &refusal))
            refused->leave_out(QString::fromLatin1(e.element->widget), refusal);
    }
}

// The serial number the file was saved from; empty when it names none.
QString file_serial_number(const QVector<ConfigFileValue> &elements)
{
    QString serial;
    for (const ConfigFileValue &e : elements)
        if (QLatin1String(e.element->widget) == QLatin1String("serial_number"))
            serial = e.text;
    return serial.trimmed();
}

// The serial number of the processor on the line (item 6). Taken from the
// Main tab when it shows the processor's value; otherwise read now, waiting
// until the line has answered or given up. Null when it cannot be had.
QString processor_serial_number(const ConfigurationCommands &commands)
{
    constexpr int SERIAL_ID = 6;
    ProcessorSession *session = commands.session();
    FieldProvenance *provenance = commands.tabs().provenance();
    QWidget *field = commands.form().serial_number;
    if (provenance && provenance->from_processor(field, SERIAL_ID) && !provenance->is_typed(field))
        return session->text(SERIAL_ID).trimmed();
    if (!commands.processor_connected())
        return QString();

    ReadBatch read(session);
    QEventLoop wait;
    QObject::connect(&read, &ReadBatch::finished, &wait, &QEventLoop::quit);
    read.read(SERIAL_ID);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    if (read.answered().isEmpty())
        return QString();
    return session->text(SERIAL_ID).trimmed();
}

// The sections (tabs) the file reaches, by tab index 0 Main .. 6 LCD Display.
QList<int> tabs_of(const QVector<ConfigFileValue> &elements)
{
    QList<int> tabs;
    const QVector<ConfigSection> &sections = config_sections();
    for (const ConfigFileValue &e : elements) {
        for (int index = 0; index < sections.size(); ++index) {
            const QVector<ConfigElement> &list = sections[index].elements;
            if (e.element >= list.constData() && e.element < list.constData() + list.size() &&
                !tabs.contains(index))
                tabs << index;
        }
    }
    return tabs;
}

// The name the upload's account gives a field: the file's element.
QString element_name(const QString &widget)
{
    const ConfigElement *element = config_element_of_widget(widget);
    return element ? QString::fromLatin1(element->name) : widget;
}

// Reads every written item once after the upload's writes (the queue
// keeps their order), so that the change history can tell a value the
// processor took from one it kept: the tabs' own read-backs stay off while
// the upload runs.
void read_back_upload(ProcessorSession *session, QObject *owner, const QVector<int> &written)
{
    if (written.isEmpty() || !session->link()->port_open())
        return;
    auto *batch = new ReadBatch(session, owner);
    QObject::connect(batch, &ReadBatch::finished, batch, &QObject::deleteLater);
    batch->read(written);
}

} // namespace

void ConfigurationCommands::load_configuration()
{
    const QString name =
        load_file_dialog
            ? load_file_dialog()
            : file_dialogs::open_name(window_, file_dialogs::Kind::Configuration,
                                      tr("Load Sensor Configuration"), tr(".xml Files (*.xml)"));
    file_dialogs::remember(file_dialogs::Kind::Configuration, name);
    QFile file(name);
    // Only a regular file: opening a FIFO would wait for a writer, and a
    // device such as a terminal would never end.
    if (name.isEmpty() || !QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        upload_active_ = false;
        return;
    }

    const QString shown_name = QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath());
    {
        QMessageBox confirm(QMessageBox::Warning, tr("Confirm"),
                            tr("Uploading configuration file to sensor.<br>Are you sure?"),
                            QMessageBox::Yes | QMessageBox::No, window_);
        confirm.setDefaultButton(QMessageBox::No);
        plain_text::set_informative_text(&confirm, tr("File: %1").arg(shown_name));
        if (confirm.exec() != QMessageBox::Yes) {
            upload_active_ = false;
            return;
        }
    }

    upload_active_ = true;

    QVector<ConfigFileValue> elements;
    ConfigReadError error;
    const bool parsed = read_config_values(&file, &elements, &error);
    file.close();

    if (!parsed) {
        // A file that did not read completely is not uploaded at all: half a
        // configuration in the processor is worse than the old one. Nothing
        // of it reached the tabs; those it would have reached are read again
        // all the same, so that they show what the processor holds now.
        // Without a port such reads would only wait in the queue.
        plain_text::message(window_, QMessageBox::Critical, tr("Varolux::parseXML"),
                            tr("%1\n\nNothing was uploaded to the processor.").arg(error.located()),
                            QMessageBox::Ok);
        if (processor_connected())
            for (int tab : tabs_of(elements))
                tabs_.show_processor_values(tab);
        upload_active_ = false;
        return;
    }

    // A file saved from another meter would give this processor another
    // meter's calibration.
    const QString file_serial = file_serial_number(elements);
    if (!file_serial.isEmpty()) {
        const QString serial = processor_serial_number(*this);
        if (serial != file_serial) {
            const QString text =
                serial.isNull()
                    ? tr("The file was saved from the meter with serial number %1; the serial "
                         "number of the processor on the line could not be read.")
                          .arg(file_serial.toHtmlEscaped())
                    : tr("The file was saved from the meter with serial number %1, but the "
                         "processor on the line has serial number %2.")
                          .arg(file_serial.toHtmlEscaped(), serial.toHtmlEscaped());
            QMessageBox again(QMessageBox::Warning, tr("Confirm"),
                              text + tr("<br>Upload it to this processor all the same?"),
                              QMessageBox::Yes | QMessageBox::No, window_);
            again.setDefaultButton(QMessageBox::No);
            plain_text::set_informative_text(&again, tr("File: %1").arg(shown_name));
            if (again.exec() != QMessageBox::Yes) {
                upload_active_ = false;
                return;
            }
        }
    }

    tabs_.name_next_changes(tr("Load Configuration"), name);
    SaveReport left_out;
    apply_configuration(window_, tabs_.provenance(), elements, &left_out);

    // The calculated K0 follows the loaded densities; a file without
    // densities leaves it as the processor has it.
    if (!form_.meter_density->text().isEmpty() || !form_.actual_density->text().isEmpty())
        tabs_.recalculate_k0(&left_out);
    // Every Save writes at the level in force, taken once here: a file may
    // not change what the user could not change by hand. Items of a higher
    // level that differ are left out and named in the summary.
    const int level = tabs_.user_level();
    ItemFilter allowed(tabs_.uploadable_items(level, nullptr, left_out));
    QVector<int> written;
    const QMetaObject::Connection noting =
        connect(session_, &ProcessorSession::writeQueued, this,
                [&written](int id, const QString &, int, quint64) {
                    if (!written.contains(id))
                        written.append(id);
                });
    for (int tab : {0, 1, 2, 3, 4, 6, 5}) // Main .. Sampling, LCD Display, Meter Proving
        tabs_.save_tab(tab, level, false, left_out, level == tabs::FACTORY ? nullptr : &allowed);
    disconnect(noting);
    tabs_.record_refused(left_out);
    read_back_upload(session_, this, written);
    start_queue_progress();
    if (!left_out.empty()) {
        const QString text = left_out.summary(tr("Upload"), &element_name);
        window_->statusBar()->showMessage(text, 20000);
        qCDebug(lcConfig, "%s", qPrintable(text));
    }

    upload_active_ = false;
}
