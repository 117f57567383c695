#include "difference_upload.h"

#include "configuration_commands.h"
#include "field_provenance.h"
#include "item_validators.h"
#include "settings_tabs.h"
#include "tab_tables.h"
#include "write_guard.h"

#include <QTimer>

using namespace tabs;

namespace {

// The tabs in the order Load Configuration's upload saves them.
constexpr int UPLOAD_ORDER[] = {0, 1, 2, 3, 4, 6, 5};

bool shares_item(const CompareRow &row, const QSet<int> &items)
{
    for (int id : row.items)
        if (items.contains(id))
            return true;
    return false;
}

} // namespace

DifferenceUpload::DifferenceUpload(ConfigurationCommands &commands, QObject *parent)
    : QObject(parent), commands_(commands), reading_(commands)
{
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

void DifferenceUpload::load_into_tabs(const QVector<CompareRow> &rows, const QSet<int> &items)
{
    const QWidget *window = commands_.window();
    FieldProvenance *provenance = commands_.tabs().provenance();

    // Everything of an item that differs somewhere comes from the file: an
    // output's range record or an LCD line goes out whole, and its parts
    // belong together. The units these values are given in come first, as
    // in the file.
    QSet<QString> unit_combos;
    for (const CompareRow &row : rows)
        if (shares_item(row, items) && row.in_file)
            if (const char *combo = value_unit_combo(row.element->widget))
                unit_combos.insert(QString::fromLatin1(combo));

    for (const CompareRow &row : rows) {
        if (!row.in_file)
            continue;
        const ConfigElement &element = *row.element;
        if (is_unit_element(element)) {
            if (unit_combos.contains(QString::fromLatin1(element.widget)))
                apply_config_element(window, element, row.file_text);
            continue;
        }
        if (!shares_item(row, items))
            continue;
        // Refused, the field keeps the processor's value, which is no
        // reason to write it back.
        QString refusal;
        if (!take_config_value(window, provenance, element, row.file_text, &refusal))
            left_out_.append({QString::fromLatin1(element.widget), refusal});
    }
}

bool DifferenceUpload::start(const ConfigurationFile &file, const QVector<CompareRow> &rows,
                             const QSet<int> &known)
{
    if (running())
        return false;
    file_ = file;
    differing_.clear();
    written_.clear();
    left_out_.clear();
    results_.clear();
    known_ = known;

    QSet<int> items;
    for (const CompareRow &row : rows) {
        if (row.state != RowState::Differs || row.items.isEmpty())
            continue;
        differing_.append(row);
        for (int id : row.items)
            items.insert(id);
    }
    if (differing_.isEmpty())
        return false;

    load_into_tabs(rows, items);

    // At the level in force, as Load Configuration: what it may not
    // change is left out with its reason.
    SettingsTabs &tabs = commands_.tabs();
    const int level = tabs.user_level();
    tabs.name_next_changes(tr("Upload differences"), file.path);
    SaveReport report;
    ItemFilter filter(tabs.uploadable_items(level, &items, report));
    for (int tab : UPLOAD_ORDER) {
        bool wanted = false;
        for (int id : items)
            wanted = wanted || settings_tab_of_item(id) == tab;
        if (wanted)
            tabs.save_tab(tab, level, false, report, &filter);
    }
    tabs.record_refused(report);
    for (const auto &entry : report.entries())
        left_out_.append(entry);
    for (int id : filter.written())
        if (!written_.contains(id))
            written_.append(id);
    for (int id : written_)
        known_.remove(id);

    if (written_.isEmpty()) {
        conclude();
        return false;
    }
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
    const QMap<QString, ProcessorValue> now = processor_values(commands_, file_.values, known_);

    results_.clear();
    for (const CompareRow &row : differing_) {
        Result result;
        result.element = row.element;
        bool all_written = true;
        bool all_read = true;
        for (int id : row.items) {
            all_written = all_written && written_.contains(id);
            all_read = all_read && reading_.arrived().contains(id);
        }
        if (!all_written) {
            result.outcome = Outcome::LeftOut;
            // The reason given for this field, or for another part of the
            // same item.
            QStringList fields{QString::fromLatin1(row.element->widget)};
            for (int id : row.items)
                for (const char *name : item_field_names(id))
                    fields << QString::fromLatin1(name);
            for (const QString &field : fields) {
                for (const auto &entry : left_out_) {
                    if (entry.first != field)
                        continue;
                    const ConfigElement *element = config_element_of_widget(field);
                    result.detail = field == fields.first() || !element
                                        ? entry.second
                                        : QStringLiteral("%1: %2").arg(
                                              QString::fromLatin1(element->name), entry.second);
                    break;
                }
                if (!result.detail.isEmpty())
                    break;
            }
        } else if (!all_read) {
            result.outcome = Outcome::NoReply;
        } else {
            const ProcessorValue value = now.value(QString::fromLatin1(row.element->name));
            if (element_values_agree(*row.element, row.file_text, value)) {
                result.outcome = Outcome::Confirmed;
            } else {
                result.outcome = Outcome::NotTaken;
                result.detail = tr("the processor holds %1").arg(value.shown);
            }
        }
        results_.append(result);
    }
    if (!written_.isEmpty())
        emit finished();
}
