/*
 * Runs the File menu's configuration commands other than the save itself: it wires Save and Load
 * Configuration to their slots and adds Compare, Print and Export PDF after Load Configuration.
 * Compare reads a chosen file and hands it to a dialog. Print and Export PDF first gather a
 * sheet's content, either from the processor through a cancellable read of every setting or from a
 * file, then print it or write it as a PDF. The hook functions, when set, stand in for the file
 * dialogs and the port's name, so these paths can run without user input.
 */
#include "configuration_commands.h"

#include "compare_dialog.h"
#include "configuration_file.h"
#include "configuration_sheet.h"
#include "file_dialogs.h"
#include "item_codec.h"
#include "plain_text.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "settings_tabs.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>

namespace {

// The item whose text goes on the sheet as firmware, taken only if that item answered.
constexpr int FIRMWARE_ID = 20;
// How long the status bar shows where a PDF went, in milliseconds (10 seconds).
constexpr int STATUS_MESSAGE_MS = 10000;

// The File menu and the entry the new ones follow.
QMenu *file_menu(QAction *load, QAction **after)
{
    // Null when there is no Load action or it sits in no menu; the first QMenu among its widgets
    // wins, and `after` is set only then.
    if (!load)
        return nullptr;
    for (QWidget *widget : load->associatedWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            *after = load;
            return menu;
        }
    }
    return nullptr;
}

} // namespace

// Parented to the window, so the window deletes these commands and the actions they own.
ConfigurationCommands::ConfigurationCommands(QMainWindow *window, Ui::MainWindowClass &form,
                                             ProcessorSession *session, SettingsTabs &tabs)
    : QObject(window), window_(window), form_(form), session_(session), tabs_(tabs)
{
    setObjectName(QStringLiteral("configuration_commands"));
    connect(form_.actionSave_Configuration, &QAction::triggered, this,
            &ConfigurationCommands::save_configuration);
    connect(form_.actionLoad_Configuration, &QAction::triggered, this,
            &ConfigurationCommands::load_configuration);

    compare_action = new QAction(tr("&Compare with Configuration…"), this);
    compare_action->setObjectName(QStringLiteral("actionCompare_Configuration"));
    print_action = new QAction(tr("&Print Configuration…"), this);
    print_action->setObjectName(QStringLiteral("actionPrint_Configuration"));
    pdf_action = new QAction(tr("Export P&DF…"), this);
    pdf_action->setObjectName(QStringLiteral("actionExport_PDF"));

    // With a menu of Save, Load, Exit: Load is at 1 and `before` is Exit, so the three go between
    // Load and Exit and a separator follows them. If Load is last, `before` is null, so they are
    // appended with no separator.
    QAction *after = nullptr;
    if (QMenu *menu = file_menu(form_.actionLoad_Configuration, &after)) {
        const QList<QAction *> actions = menu->actions();
        const int at = actions.indexOf(after);
        QAction *before = at >= 0 ? actions.value(at + 1, nullptr) : nullptr;
        menu->insertActions(before, {compare_action, print_action, pdf_action});
        if (before)
            menu->insertSeparator(before);
    }

    // The actions are connected even when no File menu was found, so they can still be triggered
    // from elsewhere.
    connect(compare_action, &QAction::triggered, this,
            &ConfigurationCommands::compare_with_configuration);
    connect(print_action, &QAction::triggered, this, &ConfigurationCommands::print_configuration);
    connect(pdf_action, &QAction::triggered, this, &ConfigurationCommands::export_pdf);
}

QWidget *ConfigurationCommands::window() const
{
    return window_;
}

bool ConfigurationCommands::processor_connected() const
{
    // False without a session as well as when its port is closed.
    return session_ && session_->port_open();
}

QString ConfigurationCommands::port_text() const
{
    if (!session_)
        return QString();
    const QString device = session_->port_name();
    // Empty without a session; otherwise the hook's name for the device, or the device itself.
    return port_name ? port_name(device) : device;
}

QString ConfigurationCommands::ask_configuration_file(const QString &title)
{
    // An empty path from either source means the user cancelled, and callers simply return.
    return open_file_dialog ? open_file_dialog()
                            : file_dialogs::open_name(window_, file_dialogs::Kind::Configuration,
                                                      title, tr(".xml Files (*.xml)"));
}

void ConfigurationCommands::compare_with_configuration()
{
    const QString title = tr("Compare with Configuration");
    const QString path = ask_configuration_file(title);
    if (path.isEmpty())
        return;
    configuration::File file;
    configuration::ReadError error;
    if (!configuration::read(path, &file, &error)) {
        plain_text::message(window_, QMessageBox::Critical, title,
                            tr("The configuration %1 could not be read:\n%2")
                                .arg(QDir::toNativeSeparators(path), error.located()));
        return;
    }
    // start() runs before exec(), so whatever it begins is under way when the dialog shows.
    CompareDialog dialog(*this, file, window_);
    dialog.start();
    dialog.exec();
}

ConfigurationCommands::Source ConfigurationCommands::choose_source(const QString &title)
{
    // Without a line there is nothing to ask, so the file path is taken at once.
    if (!processor_connected())
        return Source::File;
    QMessageBox box(
        QMessageBox::Question, title,
        tr("Make the sheet of the processor on %1, or of a configuration file?").arg(port_text()),
        QMessageBox::Cancel, window_);
    QPushButton *processor = box.addButton(tr("Processor"), QMessageBox::AcceptRole);
    QPushButton *file = box.addButton(tr("File…"), QMessageBox::ActionRole);
    box.setTextFormat(Qt::PlainText); // the port's name
    box.setDefaultButton(processor);
    box.exec();
    if (box.clickedButton() == processor)
        return Source::Processor;
    if (box.clickedButton() == file)
        return Source::File;
    // Escape, the Cancel button or closing the box all end here.
    return Source::Cancelled;
}

bool ConfigurationCommands::read_all(const QString &title, QSet<int> *arrived)
{
    ProcessorReading reading(*this);
    QProgressDialog progress(tr("Reading the processor…"), tr("Cancel"), 0, 1, window_);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Without this the dialog would reset itself when the value reaches the maximum, before the
    // reading has said it finished.
    progress.setAutoReset(false);
    QEventLoop loop;
    connect(&reading, &ProcessorReading::finished, &loop, &QEventLoop::quit);
    connect(&progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    connect(&reading, &ProcessorReading::progress, &progress, [&progress](int done, int all) {
        progress.setMaximum(all);
        progress.setValue(done);
    });
    // A reading that does not start leaves the loop unrun and reports false.
    if (!reading.start())
        return false;
    // A reading that ended within start() needs no loop, since `finished` has already been
    // emitted.
    if (reading.running())
        loop.exec();
    // The loop quit while the reading still runs only through Cancel; returning destroys the
    // reading and the dialog with it.
    if (reading.running())
        return false; // cancelled
    progress.hide();
    *arrived = reading.arrived();
    return true;
}

bool ConfigurationCommands::read_processor(const QString &title, SheetContent *content)
{
    QSet<int> arrived;
    if (!read_all(title, &arrived))
        return false;
    const QString port = port_text();
    // No answers at all is treated as a processor that did not answer, not as a sheet of blanks.
    if (arrived.isEmpty()) {
        plain_text::message(window_, QMessageBox::Critical, title,
                            tr("The processor on %1 did not answer.").arg(port));
        return false;
    }
    content->source = tr("Processor on %1").arg(port);
    // Shown in the units the tabs show now.
    const QMap<QString, configuration::ProcessorValue> values =
        window_processor_values(*this, form_texts(tabs_.form_state()), arrived);
    int unanswered = 0;
    // Three cases per value: answered gives its shown text, held but unanswered gives "(no reply)"
    // and counts, and not held gives an empty entry. Two unanswered values yield the note "2
    // settings were not read".
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QString text;
        if (it->held && it->answered) {
            text = it->shown;
        } else if (it->held) {
            text = tr("(no reply)");
            ++unanswered;
        }
        content->values.insert(it.key(), text);
    }
    if (arrived.contains(FIRMWARE_ID))
        content->firmware = session_->text(FIRMWARE_ID);
    if (unanswered > 0)
        content->notes
            << tr("%1 settings were not read: the processor did not answer.").arg(unanswered);
    return true;
}

bool ConfigurationCommands::collect_sheet(const QString &title, SheetContent *content)
{
    switch (choose_source(title)) {
    case Source::Cancelled:
        return false;
    case Source::Processor:
        return read_processor(title, content);
    // Falls out of the switch into the file path below.
    case Source::File:
        break;
    }
    const QString path = ask_configuration_file(title);
    if (path.isEmpty())
        return false;
    configuration::File file;
    configuration::ReadError error;
    if (!configuration::read(path, &file, &error)) {
        plain_text::message(window_, QMessageBox::Critical, title,
                            tr("The configuration %1 could not be read:\n%2")
                                .arg(QDir::toNativeSeparators(path), error.located()));
        return false;
    }
    content->source = tr("File %1").arg(QDir::toNativeSeparators(path));
    content->values = file.values;
    // Every known element absent from the file is counted once; 5 absent gives "5 settings are not
    // in the file."
    int missing = 0;
    for (const configuration::Element &element : configuration::elements())
        if (!file.has(element))
            ++missing;
    if (missing > 0)
        content->notes << tr("%1 settings are not in the file.").arg(missing);
    return true;
}

void ConfigurationCommands::print_configuration()
{
    const QString title = tr("Print Configuration");
    SheetContent content;
    if (!collect_sheet(title, &content))
        return;
    // A file without a Serial_Number entry passes an empty string here.
    content.history_head =
        sheet_history_head(session_, content.values.value(QStringLiteral("Serial_Number")));
    // The sheet is built before the print dialog, so cancelling the dialog discards it unprinted.
    const auto sheet = configuration_sheet(content, QDateTime::currentDateTime());
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tr("Configuration Sheet"));
    printer.setCreator(program_version_text());
    QPrintDialog dialog(&printer, window_);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return;
    print_sheet(sheet.get(), &printer);
}

void ConfigurationCommands::export_pdf()
{
    const QString title = tr("Export PDF");
    SheetContent content;
    if (!collect_sheet(title, &content))
        return;
    content.history_head =
        sheet_history_head(session_, content.values.value(QStringLiteral("Serial_Number")));
    QString path = pdf_file_dialog ? pdf_file_dialog()
                                   : file_dialogs::save_name(window_, file_dialogs::Kind::Sheet,
                                                             title, tr("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    // Only a name with no suffix gets one: "report" becomes "report.pdf", while "report.txt" stays
    // as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    const auto sheet = configuration_sheet(content, QDateTime::currentDateTime());
    QString error;
    if (!write_sheet_pdf(sheet.get(), path, &error)) {
        plain_text::message(window_, QMessageBox::Critical, title,
                            tr("The configuration sheet could not be written to %1:\n%2")
                                .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    // Success is told only in the status bar; a failure above gets a message box instead.
    window_->statusBar()->showMessage(
        tr("Configuration sheet written to %1").arg(QDir::toNativeSeparators(path)),
        STATUS_MESSAGE_MS);
}
