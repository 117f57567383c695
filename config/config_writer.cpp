// Saving a configuration: the first half opens the file and asks the
// processor for the settings of six tabs; the second half, run by the status
// tick once every answer is in, writes the settings from the widgets and
// commits the file.
#include "config_elements.h"
#include "configuration_snapshot.h"
#include "field_captions.h"
#include "field_provenance.h"
#include "file_dialogs.h"
#include "file_errors.h"
#include "headless_configuration.h"
#include "item_table.h"
#include "log_categories.h"
#include "mainwindow.h"
#include "plain_text.h"
#include "read_batch.h"
#include "safe_file.h"
#include "serial_command.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMessageBox>
#include <cerrno>
#include <new>

namespace {

QAction *save_action(const QWidget *window)
{
    return window->findChild<QAction *>(QStringLiteral("actionSave_Configuration"));
}

// How long the words of an incomplete save stay in the status line.
constexpr int INCOMPLETE_TICKS = 20;

// The tabs a save reads back, in the order it reads them.
constexpr int SAVE_TABS[] = {0, 3, 1, 2, 4, 6};
constexpr int METER_PROVING_TAB = 5;

// How many fields the message itself names; the rest are in its details.
constexpr int NAMED_FIELDS = 8;

// The fields the items `missing` fill, as the user knows them: "Input: Fluid
// Temperature 4mA (fluid_temp_min)", each once, in the order read.
QStringList unread_fields(const MainWindow *window, const QList<int> &missing)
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
            QString field = field_caption_with_element(window, object_name);
            const int tab = settings_tab_of_item(id);
            if (tab >= 0)
                field = settings_tab_title(tab) + QStringLiteral(": ") + field;
            if (!fields.contains(field))
                fields << field;
        }
    }
    return fields;
}

void report_incomplete(MainWindow *window, const QList<int> &missing, bool line_gone)
{
    const QStringList fields = unread_fields(window, missing);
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
QString known_value(const MainWindow *window, const ConfigElement &element)
{
    if (element.kind == ConfigValueKind::MeterFactor)
        return config_element_value(window, element);
    const QList<int> ids = items_of_widget(element.widget);
    FieldProvenance *provenance = window->field_provenance;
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

QList<int> MainWindow::save_read_ids() const
{
    QList<int> ids;
    auto add_tab = [&ids](int index) {
        for (const tabs::ReadStep &step : tabs::tab_reads(index))
            if (step.op == tabs::ReadOp::Read && !ids.contains(step.id))
                ids << step.id;
    };
    for (int index : SAVE_TABS)
        add_tab(index);
    if (ui->DMF_value->text().trimmed().isEmpty())
        add_tab(METER_PROVING_TAB);
    return ids;
}

void MainWindow::saveConfiguration()
{
    if (config_save_active)
        return; // the action is disabled meanwhile; one save at a time
    save_result_ticks = 0;

    // Without a line nothing can be read, and the fields hold whatever was
    // read before: no file is asked for or written.
    if (!serial_command || !serial_command->port_open()) {
        const QList<int> missing = save_read_ids();
        save_result = QStringLiteral(". Save incomplete: %1 items not read").arg(missing.size());
        save_result_ticks = INCOMPLETE_TICKS;
        report_incomplete(this, missing, true);
        return;
    }

    const QString name =
        config_save_file_dialog
            ? config_save_file_dialog()
            : file_dialogs::save_name(this, file_dialogs::Kind::Configuration,
                                      tr("Save Sensor Configuration"), tr(".xml Files (*.xml)"));
    if (name.isEmpty())
        return; // dialog cancelled
    file_dialogs::remember(file_dialogs::Kind::Configuration, name);

    QString target, refused;
    if (!safe_file::user_target(name, &target, &refused)) {
        plain_text::message(this, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(name), refused));
        return;
    }
    config_file.setFileName(target);
    errno = 0;
    if (!config_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        plain_text::message(
            this, QMessageBox::Critical, tr("Save Sensor Configuration"),
            tr("The configuration could not be saved to %1:\n%2")
                .arg(QDir::toNativeSeparators(name), file_errors::reason(config_file, errno)));
        return;
    }

    // A QXmlStreamWriter keeps an I/O error for the rest of its life, which
    // would leave every later save empty; each save gets a fresh writer.
    config_writer.~QXmlStreamWriter();
    new (&config_writer) QXmlStreamWriter();
    config_writer.setDevice(&config_file);
    config_writer.setAutoFormatting(true);
    config_writer.writeStartDocument();
    config_writer.writeProcessingInstruction(
        QStringLiteral("xml-stylesheet"), QStringLiteral("type=\"text/xsl\" href=\"style.xsl\""));
    config_writer.writeStartElement(QStringLiteral("configuration"));

    // Main, Density, Input, Output, Sampling, LCD Display. Meter Proving is
    // written as its field shows it, so that a factor being proved can be
    // kept; but a field that was never filled would put an empty factor into
    // the file, which loads as 0.0000 and would zero the processor's density.
    // Only the answers to the save's own reads count: a value that was
    // read before, or for somebody else, may be older than the file says.
    save_item_ids = save_read_ids();
    delete save_batch;
    save_batch = new ReadBatch(session, this);
    const bool read_meter_factor = ui->DMF_value->text().trimmed().isEmpty();
    for (int index : SAVE_TABS)
        read_tab(index, save_batch);
    if (read_meter_factor)
        read_tab(METER_PROVING_TAB, save_batch);

    config_save_active = true;
    if (QAction *action = save_action(this))
        action->setEnabled(false);
    start_queue_progress();
    // Each read ends answered, lost, or dropped with the line; the status
    // tick writes the file (or refuses it) once the last one has.
}

bool MainWindow::finish_configuration_save()
{
    if (!config_save_active)
        return true;

    // Every value the save asked for must have come; a field that was
    // blanked for a read that never got its answer, or that still shows
    // what an earlier read left, is not the processor's setting. Such a
    // file is not written (the previous one, if any, stays).
    if (save_batch && !save_batch->done())
        return true; // still reading
    const QVector<int> answered = save_batch ? save_batch->answered() : QVector<int>();
    if (save_batch) {
        save_batch->deleteLater();
        save_batch = nullptr;
    }
    QList<int> missing;
    for (int id : qAsConst(save_item_ids))
        if (!answered.contains(id))
            missing << id;
    if (!missing.isEmpty()) {
        config_writer.setDevice(nullptr);
        config_file.cancelWriting();
        config_file.commit(); // discards the temporary file
        config_save_active = false;
        if (QAction *action = save_action(this))
            action->setEnabled(true);
        save_result = QStringLiteral(". Save incomplete: %1 items not read").arg(missing.size());
        save_result_ticks = INCOMPLETE_TICKS;
        qCDebug(lcConfig, "Configuration not saved: %d items not read.", int(missing.size()));
        report_incomplete(this, missing, !serial_command || !serial_command->port_open());
        return false;
    }

    for (const ConfigSection &section : config_sections()) {
        config_writer.writeStartElement(QString::fromLatin1(section.name));
        for (const ConfigElement &element : section.elements)
            config_writer.writeTextElement(QString::fromLatin1(element.name),
                                           configfile::xml_safe(known_value(this, element)));
        config_writer.writeEndElement();
    }
    config_writer.writeEndElement(); // configuration
    config_writer.writeEndDocument();

    // QSaveFile::commit() does not notice a write that fails while the
    // buffer is flushed (a full disk, a size limit) and would put a cut-off
    // file in place of the old one; the flush is therefore checked here.
    errno = 0;
    const bool flushed = config_file.flush();
    const int flush_errno = errno;
    bool written = false;
    QString error;
    if (!flushed || config_file.error() != QFileDevice::NoError || config_writer.hasError()) {
        // The writer fails on its own only for a text it cannot encode,
        // which the file's error would call "Unknown error".
        error = flushed && config_file.error() == QFileDevice::NoError
                    ? tr("a value could not be written as XML")
                    : file_errors::reason(config_file, flush_errno);
        config_file.cancelWriting();
        config_file.commit(); // discards the temporary file
    } else {
        errno = 0;
        written = config_file.commit();
        if (!written)
            error = file_errors::reason(config_file, errno);
    }
    config_writer.setDevice(nullptr);

    config_save_active = false;
    if (QAction *action = save_action(this))
        action->setEnabled(true);
    save_result = written ? QStringLiteral(". Save complete..") : QString();
    save_result_ticks = written ? 1 : 0;

    if (!written) {
        plain_text::message(this, QMessageBox::Critical, tr("Save Sensor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(config_file.fileName()), error));
    }
    return written;
}
