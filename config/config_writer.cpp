// Saving a configuration: the first half opens the file and asks the
// processor for the settings of six tabs; the second half, run by the status
// tick once every answer is in, writes the settings from the widgets and
// commits the file.
#include "configuration_commands.h"
#include "configuration_file.h"
#include "file_dialogs.h"
#include "file_errors.h"
#include "item_table.h"
#include "log_categories.h"
#include "plain_text.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "read_batch.h"
#include "safe_file.h"
#include "settings_tabs.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

namespace {

// How long the words of an incomplete save stay in the status line.
constexpr int INCOMPLETE_TICKS = 20;

// The tabs a save reads back, in the order it reads them.
constexpr int SAVE_TABS[] = {0, 3, 1, 2, 4, 6};
constexpr int METER_PROVING_TAB = 5;

// How many fields the message itself names; the rest are in its details.
constexpr int NAMED_FIELDS = 8;

// The fields the items `missing` fill, as the user knows them: "Input: Fluid
// Temperature 4mA (fluid_temp_min)", each once, in the order read.
QStringList unread_fields(const SettingsTabs &tabs, const QList<int> &missing)
{
    QStringList fields;
    for (int id : missing) {
        const QVector<const char *> names = configuration::fields_of_item(id);
        if (names.isEmpty()) {
            fields << QObject::tr("item %1").arg(id);
            continue;
        }
        for (const char *name : names) {
            const QString object_name = QString::fromLatin1(name);
            QString field = tabs.field_caption(object_name);
            const int tab = guard::tab_of_item(id);
            if (tab >= 0)
                field = configuration::section_title(tab) + QStringLiteral(": ") + field;
            if (!fields.contains(field))
                fields << field;
        }
    }
    return fields;
}

void report_incomplete(QWidget *window, const SettingsTabs &tabs, const QList<int> &missing,
                       bool line_gone)
{
    const QStringList fields = unread_fields(tabs, missing);
    const QString why = line_gone ? QObject::tr("The line to the processor is gone.")
                                  : QObject::tr("The processor did not answer them all, "
                                                "not even when asked again.");
    QMessageBox box(QMessageBox::Warning, QObject::tr("Save Sensor Configuration"),
                    QObject::tr("The configuration was not saved: %n field(s) could not be read "
                                "from the processor. %1",
                                "", int(fields.size()))
                        .arg(why),
                    QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    QStringList named = fields.mid(0, NAMED_FIELDS);
    QString list = QObject::tr("Not read: %1").arg(named.join(QStringLiteral("; ")));
    if (fields.size() > NAMED_FIELDS)
        list += QLatin1Char(' ') + QObject::tr("and %n more (see the details).", "",
                                               int(fields.size() - NAMED_FIELDS));
    else
        list += QLatin1Char('.');
    plain_text::set_informative_text(&box, list);
    box.setDetailedText(fields.join(QLatin1Char('\n')));
    box.exec();
}

} // namespace

QList<int> ConfigurationCommands::save_read_ids() const
{
    QList<int> ids;
    auto add_tab = [&ids](int index) {
        for (const fields::ReadStep &step : fields::tab_reads(index))
            if (step.op == fields::ReadOp::Read && !ids.contains(step.id))
                ids << step.id;
    };
    for (int index : SAVE_TABS)
        add_tab(index);
    if (form_.DMF_value->text().trimmed().isEmpty())
        add_tab(METER_PROVING_TAB);
    return ids;
}

void ConfigurationCommands::enable_save(bool enabled)
{
    form_.actionSave_Configuration->setEnabled(enabled);
}

void ConfigurationCommands::save_configuration()
{
    if (save_active_)
        return; // the action is disabled meanwhile; one save at a time
    save_result_ticks_ = 0;

    // Without a line nothing can be read, and the fields hold whatever was
    // read before: no file is asked for or written.
    if (!processor_connected()) {
        const QList<int> missing = save_read_ids();
        save_result_ = QStringLiteral(". Save incomplete: %1 items not read").arg(missing.size());
        save_result_ticks_ = INCOMPLETE_TICKS;
        report_incomplete(window_, tabs_, missing, true);
        return;
    }

    const QString name =
        save_file_dialog
            ? save_file_dialog()
            : file_dialogs::save_name(window_, file_dialogs::Kind::Configuration,
                                      tr("Save Sensor Configuration"), tr(".xml Files (*.xml)"));
    if (name.isEmpty())
        return; // dialog cancelled
    file_dialogs::remember(file_dialogs::Kind::Configuration, name);

    // Refused before anything is read: a link that leads nowhere, or a
    // folder the file cannot be written to.
    QString target, refused;
    if (!safe_file::user_target(name, &target, &refused)) {
        plain_text::message(window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(name), refused));
        return;
    }
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        plain_text::message(
            window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
            tr("The configuration could not be saved to %1:\n%2")
                .arg(QDir::toNativeSeparators(name),
                     folder.isDir() ? tr("Permission denied") : tr("No such file or directory")));
        return;
    }
    save_path_ = name;

    // Main, Density, Input, Output, Sampling, LCD Display. Meter Proving is
    // written as its field shows it, so that a factor being proved can be
    // kept; but a field that was never filled would put an empty factor into
    // the file, which loads as 0.0000 and would zero the processor's density.
    // Only the answers to the save's own reads count: a value that was
    // read before, or for somebody else, may be older than the file says.
    save_item_ids_ = save_read_ids();
    delete save_batch_;
    save_batch_ = new ReadBatch(session_, this);
    const bool read_meter_factor = form_.DMF_value->text().trimmed().isEmpty();
    for (int index : SAVE_TABS)
        tabs_.read_tab(index, save_batch_);
    if (read_meter_factor)
        tabs_.read_tab(METER_PROVING_TAB, save_batch_);

    save_active_ = true;
    enable_save(false);
    start_queue_progress();
    // Each read ends answered, lost, or dropped with the line; the file is
    // written (or refused) once the last one has.
    if (save_batch_->done())
        QTimer::singleShot(0, this, &ConfigurationCommands::finish_save);
    else
        connect(save_batch_, &ReadBatch::finished, this, &ConfigurationCommands::finish_save);
}

bool ConfigurationCommands::finish_save()
{
    if (!save_active_)
        return true;

    // Every value the save asked for must have come; a field that was
    // blanked for a read that never got its answer, or that still shows
    // what an earlier read left, is not the processor's setting. Such a
    // file is not written (the previous one, if any, stays).
    if (save_batch_ && !save_batch_->done())
        return true; // still reading
    const QVector<int> answered = save_batch_ ? save_batch_->answered() : QVector<int>();
    if (save_batch_) {
        save_batch_->deleteLater();
        save_batch_ = nullptr;
    }
    QList<int> missing;
    for (int id : qAsConst(save_item_ids_))
        if (!answered.contains(id))
            missing << id;
    save_active_ = false;
    enable_save(true);
    if (!missing.isEmpty()) {
        save_result_ = QStringLiteral(". Save incomplete: %1 items not read").arg(missing.size());
        save_result_ticks_ = INCOMPLETE_TICKS;
        qCDebug(lcConfig, "Configuration not saved: %d items not read.", int(missing.size()));
        emit saveFinished();
        report_incomplete(window_, tabs_, missing, !processor_connected());
        return false;
    }

    // The fields as the tabs show them now that every read-back is in, in
    // the units they show them in. A field that shows nothing of this
    // processor (a date edit keeps its old date behind a blanked text) gets
    // an empty element; the meter factor is written as its field shows it,
    // so that a factor being proved can be kept. A field that holds an
    // unsaved edit gives the processor's value, which its read brought: the
    // file is the processor's configuration, not the edits on view.
    const guard::FormState form = tabs_.form_state();
    const QMap<QString, configuration::ProcessorValue> processor = configuration::processor_values(
        session_->store(), form_texts(form), QSet<int>(answered.begin(), answered.end()));
    QMap<QString, QString> values;
    for (const configuration::Element &element : configuration::elements()) {
        const QString name = QString::fromLatin1(element.name);
        const guard::FieldValue v = form.value(element.field);
        const bool factor = element.kind == configuration::ConfigValueKind::MeterFactor;
        if (v.typed && !v.unchanged && !factor && !element.items.isEmpty()) {
            const configuration::ProcessorValue held = processor.value(name);
            QString text = held.held && held.answered ? held.file_text : QString();
            // A date the field could not show is none.
            if (element.kind == configuration::ConfigValueKind::Date &&
                !QDate::fromString(text, QStringLiteral("MM/dd/yyyy")).isValid())
                text.clear();
            values.insert(name, text);
            continue;
        }
        bool shown = factor || element.items.isEmpty();
        for (int id : element.items)
            shown = shown || v.known(id);
        values.insert(name, shown ? v.text : QString());
    }
    QString error;
    const bool written = configuration::write(save_path_, values, &error);
    save_result_ = written ? QStringLiteral(". Save complete..") : QString();
    save_result_ticks_ = written ? 1 : 0;
    emit saveFinished();
    if (!written)
        plain_text::message(window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(save_path_), error));
    return written;
}
