/*
 * Writes to the processor only the items of rows a comparison found differing, then reads those
 * items back and grades each differing row. start() loads the file's values into the settings
 * tabs, lets the write guard plan an upload limited to the differing items at the user level in
 * force, sends that plan and hands the written ids to a ProcessorReading. conclude() runs when
 * that reading finishes, or directly when nothing was written, and builds one Result per differing
 * row. known_ drops each written item in start() and takes back each item that arrives in
 * conclude().
 */
#include "difference_upload.h"

#include "configuration_commands.h"
#include "file_upload.h"
#include "processor_session.h"
#include "settings_tabs.h"
#include "write_guard.h"

#include <QTimer>

using configuration::CompareRow;
using configuration::RowState;

DifferenceUpload::DifferenceUpload(ConfigurationCommands &commands, QObject *parent)
    : QObject(parent), commands_(commands), reading_(commands)
{
    // The reading's finished signal is one way into conclude; start() also calls it directly or
    // through a zero-delay timer.
    connect(&reading_, &ProcessorReading::finished, this, &DifferenceUpload::conclude);
}

QString DifferenceUpload::outcome_text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Confirmed:
        return tr("confirmed");
    case Outcome::NotTaken:
        return tr("not taken");
    case Outcome::LeftOut:
        return tr("not written");
    case Outcome::NoReply:
        return tr("no reply to the read-back");
    }
    return QString();
}

bool DifferenceUpload::start(const configuration::File &file, const QVector<CompareRow> &rows,
                             const QSet<int> &known)
{
    // A second start during a read-back is refused, so the first run's state is not overwritten.
    if (running())
        return false;
    file_ = file;
    differing_.clear();
    written_.clear();
    left_out_.clear();
    results_.clear();
    known_ = known;

    // A row that differs but has no items cannot be written, so it is not kept; when no row is
    // kept, nothing is loaded or sent and the results stay empty.
    for (const CompareRow &row : rows)
        if (row.state == RowState::Differs && !row.items.isEmpty())
            differing_.append(row);
    if (differing_.isEmpty())
        return false;
    const QSet<int> items = configuration::differing_items(rows);

    // At the level in force, as Load Configuration: what it may not
    // change is left out with its reason.
    SettingsTabs &tabs = commands_.tabs();
    const int level = tabs.user_level();
    tabs.name_next_changes(tr("Upload differences"), file.path);
    SaveReport report;
    tabs.load_values(file, &items, &report);
    ProcessorSession *session = commands_.session();
    QVector<guard::LeftOut> refused;
    // Fields the file form refuses are collected here and added to the report with their reasons,
    // beside what the plan itself leaves out.
    const guard::FormState form = configuration::file_form(file, session->store(), known, &refused);
    const guard::Plan plan = guard::plan_upload(form, session->store(), level, &items);
    for (const guard::LeftOut &l : refused)
        report.leave_out(l.field, l.reason);
    written_ = tabs.send(plan, report);
    tabs.record_refused(report);
    for (const auto &entry : report.entries())
        left_out_.append(entry);
    // A written item is no longer known until its read-back arrives, since the processor may not
    // have taken it.
    for (int id : written_)
        known_.remove(id);

    // With nothing written, conclude grades every row as LeftOut, and it emits no finished, which
    // matches the false return.
    if (written_.isEmpty()) {
        conclude();
        return false;
    }
    // Called after send, so the bar's total counts the writes just queued.
    commands_.start_queue_progress();
    // A line gone meanwhile reads nothing back: every write is unconfirmed.
    if (!reading_.start_items(written_))
        QTimer::singleShot(0, this, &DifferenceUpload::conclude);
    return true;
}

void DifferenceUpload::conclude()
{
    for (int id : reading_.arrived())
        known_.insert(id);
    const QMap<QString, configuration::ProcessorValue> now =
        window_processor_values(commands_, file_.values, known_);

    results_.clear();
    for (const CompareRow &row : differing_) {
        Result result;
        result.element = row.element;
        // A row counts as written or read only if every item it comes from is; a row over items 12
        // and 13 with only 12 written is LeftOut.
        bool all_written = true;
        bool all_read = true;
        for (int id : row.items) {
            all_written = all_written && written_.contains(id);
            all_read = all_read && reading_.arrived().contains(id);
        }
        // LeftOut takes precedence over NoReply, and only rows that were fully written and read
        // are compared.
        if (!all_written) {
            result.outcome = Outcome::LeftOut;
            // The reason given for this field, or for another part of the
            // same item.
            QStringList fields{QString::fromLatin1(row.element->field)};
            // The row's own field is searched first, then the fields of each of its items; a
            // reason found for another field is prefixed with that field's element name.
            for (int id : row.items)
                for (const char *name : configuration::fields_of_item(id))
                    fields << QString::fromLatin1(name);
            for (const QString &field : fields) {
                for (const auto &entry : left_out_) {
                    if (entry.first != field)
                        continue;
                    const configuration::Element *element = configuration::of_field(field);
                    result.detail = field == fields.first() || !element
                                        ? entry.second
                                        : QStringLiteral("%1: %2").arg(
                                              QString::fromLatin1(element->name), entry.second);
                    break;
                }
                // The first reason found wins; when none matches, the detail stays empty.
                if (!result.detail.isEmpty())
                    break;
            }
        } else if (!all_read) {
            result.outcome = Outcome::NoReply;
        } else {
            const configuration::ProcessorValue value =
                now.value(QString::fromLatin1(row.element->name));
            if (configuration::values_agree(*row.element, row.file_text, value)) {
                result.outcome = Outcome::Confirmed;
            } else {
                result.outcome = Outcome::NotTaken;
                result.detail = tr("the processor holds %1").arg(value.shown);
            }
        }
        results_.append(result);
    }
    // finished is emitted only when something was written, so the direct call from start() stays
    // silent.
    if (!written_.isEmpty())
        emit finished();
}
