// Saving a configuration: the first half opens the file and asks the
// processor for the settings of six tabs; the second half, run by the status
// tick once every answer is in, writes the settings from the widgets and
// commits the file.
#include "config_elements.h"
#include "configuration_commands.h"
#include "configuration_snapshot.h"
#include "field_provenance.h"
#include "file_dialogs.h"
#include "file_errors.h"
#include "headless_configuration.h"
#include "item_table.h"
#include "log_categories.h"
#include "plain_text.h"
#include "read_batch.h"
#include "safe_file.h"
#include "serial_command.h"
#include "settings_tabs.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <cerrno>
#include <new>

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
        const QVector<const char *> names = tabs::item_field_names(id);
        if (names.isEmpty()) {
            fields << QObject::tr("item %1").arg(id);
            continue;
        }
        for (const char *name : names) {
            const QString object_name = QString::fromLatin1(name);
            QString field = tabs.field_caption(object_name);
            const int tab = settings_tab_of_item(id);
            if (tab >= 0)
                field = settings_tab_title(tab) + QStringLiteral(": ") + field;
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

// The items whose replies fill the form widget named `widget`.
QList<int> items_of_widget(const char *widget)
{
    static const QHash<QString, QList<int>> items = [] {
        QHash<QString, QList<int>> map;
        for (int id = 0; id < ITEM_COUNT; ++id)
            for (const char *name : tabs::item_field_names(id))
                map[QString::fromLatin1(name)].append(id);
        return map;
    }();
    return items.value(QString::fromLatin1(widget));
}

// The element's text, or nothing when its widget shows a value that came
// neither from this processor nor from the user: a date edit, for one,
// keeps its old date behind a blanked text. The meter factor is written as
// the field shows it (a factor being proved); a blank field is read first.
QString known_value(const QWidget *window, const SettingsTabs &tabs, const ConfigElement &element)
{
    if (element.kind == ConfigValueKind::MeterFactor)
        return config_element_value(window, element);
    const QList<int> ids = items_of_widget(element.widget);
    FieldProvenance *provenance = tabs.provenance();
    if (provenance && !ids.isEmpty()) {
        const QWidget *widget = config_element_widget(window, element);
        bool known = false;
        for (int id : ids)
            known = known || provenance->known(widget, id);
        if (!known)
            return QString();
    }
    return config_element_value(window, element);
}

} // namespace

QList<int> ConfigurationCommands::save_read_ids() const
{
    QList<int> ids;
    auto add_tab = [&ids](int index) {
        for (const tabs::ReadStep &step : tabs::tab_reads(index))
            if (step.op == tabs::ReadOp::Read && !ids.contains(step.id))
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

    QString target, refused;
    if (!safe_file::user_target(name, &target, &refused)) {
        plain_text::message(window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(name), refused));
        return;
    }
    save_file_.setFileName(target);
    errno = 0;
    if (!save_file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        plain_text::message(
            window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
            tr("The configuration could not be saved to %1:\n%2")
                .arg(QDir::toNativeSeparators(name), file_errors::reason(save_file_, errno)));
        return;
    }

    // A QXmlStreamWriter keeps an I/O error for the rest of its life, which
    // would leave every later save empty; each save gets a fresh writer.
    save_writer_.~QXmlStreamWriter();
    new (&save_writer_) QXmlStreamWriter();
    save_writer_.setDevice(&save_file_);
    save_writer_.setAutoFormatting(true);
    save_writer_.writeStartDocument();
    save_writer_.writeProcessingInstruction(QStringLiteral("xml-stylesheet"),
                                            QStringLiteral("type=\"text/xsl\" href=\"style.xsl\""));
    save_writer_.writeStartElement(QStringLiteral("configuration"));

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
    // Each read ends answered, lost, or dropped with the line; the status
    // tick writes the file (or refuses it) once the last one has.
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
    if (!missing.isEmpty()) {
        save_writer_.setDevice(nullptr);
        save_file_.cancelWriting();
        save_file_.commit(); // discards the temporary file
        save_active_ = false;
        enable_save(true);
        save_result_ = QStringLiteral(". Save incomplete: %1 items not read").arg(missing.size());
        save_result_ticks_ = INCOMPLETE_TICKS;
        qCDebug(lcConfig, "Configuration not saved: %d items not read.", int(missing.size()));
        report_incomplete(window_, tabs_, missing, !processor_connected());
        return false;
    }

    for (const ConfigSection &section : config_sections()) {
        save_writer_.writeStartElement(QString::fromLatin1(section.name));
        for (const ConfigElement &element : section.elements)
            save_writer_.writeTextElement(
                QString::fromLatin1(element.name),
                configfile::xml_safe(known_value(window_, tabs_, element)));
        save_writer_.writeEndElement();
    }
    save_writer_.writeEndElement(); // configuration
    save_writer_.writeEndDocument();

    // QSaveFile::commit() does not notice a write that fails while the
    // buffer is flushed (a full disk, a size limit) and would put a cut-off
    // file in place of the old one; the flush is therefore checked here.
    errno = 0;
    const bool flushed = save_file_.flush();
    const int flush_errno = errno;
    bool written = false;
    QString error;
    if (!flushed || save_file_.error() != QFileDevice::NoError || save_writer_.hasError()) {
        // The writer fails on its own only for a text it cannot encode,
        // which the file's error would call "Unknown error".
        error = flushed && save_file_.error() == QFileDevice::NoError
                    ? tr("a value could not be written as XML")
                    : file_errors::reason(save_file_, flush_errno);
        save_file_.cancelWriting();
        save_file_.commit(); // discards the temporary file
    } else {
        errno = 0;
        written = save_file_.commit();
        if (!written)
            error = file_errors::reason(save_file_, errno);
    }
    save_writer_.setDevice(nullptr);

    save_active_ = false;
    enable_save(true);
    save_result_ = written ? QStringLiteral(". Save complete..") : QString();
    save_result_ticks_ = written ? 1 : 0;

    if (!written) {
        plain_text::message(window_, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(save_file_.fileName()), error));
    }
    return written;
}
