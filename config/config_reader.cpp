// Loading a configuration file: its values are shown in the settings tabs
// as the user's, and the write guard decides what an upload at the level in
// force writes, as it does for every face.
#include "configuration_commands.h"
#include "configuration_file.h"
#include "field_provenance.h"
#include "file_dialogs.h"
#include "file_upload.h"
#include "log_categories.h"
#include "plain_text.h"
#include "processor_session.h"
#include "read_batch.h"
#include "settings_tabs.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>

namespace {

constexpr int SERIAL_ID = 6;

// The serial number of the processor on the line (item 6). Taken from what
// arrived on this line when the Main tab shows it; otherwise read now,
// waiting until the line has answered or given up. Null when it cannot be
// had.
QString processor_serial_number(const ConfigurationCommands &commands)
{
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

// The tabs the file reaches, by tab index 0 Main .. 6 LCD Display.
QList<int> tabs_of(const configuration::File &file)
{
    QList<int> tabs;
    for (const configuration::Entry &e : file.entries)
        if (!tabs.contains(e.element->section))
            tabs << e.element->section;
    return tabs;
}

// The name the upload's account gives a field: the file's element.
QString element_name(const QString &field)
{
    const configuration::Element *element = configuration::of_field(field);
    return element ? QString::fromLatin1(element->name) : field;
}

// Reads every written item once after the upload's writes (the queue
// keeps their order), so that the change history can tell a value the
// processor took from one it kept: the tabs' own read-backs stay off while
// the upload runs. The file's values of those items went out: what is read
// back takes their place on view, as after a Save.
void read_back_upload(const ConfigurationCommands &commands, QObject *owner,
                      const QVector<int> &written)
{
    ProcessorSession *session = commands.session();
    if (written.isEmpty() || !session->port_open())
        return;
    if (FieldProvenance *provenance = commands.tabs().provenance())
        for (int id : written)
            for (const char *name : configuration::fields_of_item(id))
                provenance->sent(commands.tabs().field(name));
    auto *batch = new ReadBatch(session, owner);
    QObject::connect(batch, &ReadBatch::finished, batch, &QObject::deleteLater);
    batch->read(written);
}

} // namespace

bool ConfigurationCommands::confirm_other_meter(const configuration::File &file,
                                                const QString &shown_name)
{
    // A file saved from another meter would give this processor another
    // meter's calibration.
    const QString file_serial = configuration::file_serial(file);
    if (file_serial.isEmpty())
        return true;
    const QString serial = processor_serial_number(*this);
    if (!serial.isNull() && !configuration::other_meter(file, serial))
        return true;
    const QString text =
        serial.isNull() ? tr("The file was saved from the meter with serial number %1; the serial "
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
    return again.exec() == QMessageBox::Yes;
}

void ConfigurationCommands::load_configuration()
{
    const QString name =
        load_file_dialog
            ? load_file_dialog()
            : file_dialogs::open_name(window_, file_dialogs::Kind::Configuration,
                                      tr("Load Sensor Configuration"), tr(".xml Files (*.xml)"));
    file_dialogs::remember(file_dialogs::Kind::Configuration, name);
    // Only a regular file: opening a FIFO would wait for a writer, and a
    // device such as a terminal would never end.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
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

    configuration::File file;
    configuration::ReadError error;
    if (!configuration::read(name, &file, &error)) {
        // A file that did not read completely is not uploaded at all: half a
        // configuration in the processor is worse than the old one. Nothing
        // of it reached the tabs; those it would have reached are read again
        // all the same, so that they show what the processor holds now.
        // Without a port such reads would only wait in the queue.
        plain_text::message(window_, QMessageBox::Critical, tr("Varolux::parseXML"),
                            tr("%1\n\nNothing was uploaded to the processor.").arg(error.located()),
                            QMessageBox::Ok);
        if (processor_connected())
            for (int tab : tabs_of(file))
                tabs_.show_processor_values(tab);
        upload_active_ = false;
        return;
    }

    // What the processor holds now decides what the file changes, what a
    // level leaves out and whether the file is another meter's; without
    // every value of it nothing is uploaded, as a backup writes no file.
    QSet<int> arrived;
    if (processor_connected()) {
        if (!read_all(tr("Load Sensor Configuration"), &arrived)) {
            upload_active_ = false;
            return;
        }
        QStringList unread;
        for (int id : configuration::save_items())
            if (!arrived.contains(id))
                unread << QString::number(id);
        if (!unread.isEmpty()) {
            plain_text::message(
                window_, QMessageBox::Critical, tr("Load Sensor Configuration"),
                tr("%n setting(s) could not be read from the processor.\n\nNothing was "
                   "uploaded to the processor.",
                   "", int(unread.size())));
            upload_active_ = false;
            return;
        }
    }

    if (!confirm_other_meter(file, shown_name)) {
        upload_active_ = false;
        return;
    }

    tabs_.name_next_changes(tr("Load Configuration"), name);
    SaveReport left_out;
    // On view first: the user sees what goes to the processor.
    tabs_.load_values(file, nullptr, &left_out);
    // Every write at the level in force, taken once here: a file may not
    // change what the user could not change by hand. Items of a higher
    // level that differ are left out and named in the summary.
    const int level = tabs_.user_level();
    const configuration::Upload upload =
        configuration::plan_file(file, session_->store(), arrived, level, false);
    const QVector<int> written = tabs_.send(upload.plan, left_out);
    tabs_.record_refused(left_out);
    read_back_upload(*this, this, written);
    start_queue_progress();
    if (!left_out.empty()) {
        const QString text = left_out.summary(tr("Upload"), &element_name);
        window_->statusBar()->showMessage(text, 20000);
        qCDebug(lcConfig, "%s", qPrintable(text));
    }

    upload_active_ = false;
}
