#include "write_guard.h"

#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "item_validators.h"
#include "log_categories.h"
#include "processor_session.h"

#include <QComboBox>
#include <QObject>

using namespace tabs;

// ---------------------------------------------------------------------------

void SaveReport::leave_out(const QString &field, const QString &reason)
{
    for (const auto &entry : entries_)
        if (entry.first == field)
            return;
    entries_.append({field, reason});
}

QStringList SaveReport::fields() const
{
    QStringList out;
    for (const auto &entry : entries_)
        out << entry.first;
    return out;
}

QString SaveReport::details(QString (*rename)(const QString &)) const
{
    QStringList parts;
    for (const auto &entry : entries_)
        parts << QStringLiteral("%1 (%2)").arg(rename ? rename(entry.first) : entry.first,
                                               entry.second);
    return parts.join(QStringLiteral("; "));
}

QString SaveReport::summary(const QString &what, QString (*rename)(const QString &)) const
{
    const QString count = entries_.size() == 1 ? QObject::tr("1 field")
                                               : QObject::tr("%1 fields").arg(entries_.size());
    return QObject::tr("%1 left out %2: %3").arg(what, count, details(rename));
}

QString no_value_reason()
{
    return QObject::tr("not read from this processor");
}

// ---------------------------------------------------------------------------

QString no_entry_reason(const QComboBox *combo)
{
    if (combo && !combo->placeholderText().isEmpty())
        return QObject::tr("%1 kept").arg(combo->placeholderText());
    return QObject::tr("nothing chosen");
}

WriteGuard::WriteGuard(FieldBindings &fields, SaveReport *report, ItemFilter *filter)
    : fields_(fields), report_(report), filter_(filter)
{
}

void WriteGuard::send(int id, const QString &value)
{
    wrote(id);
    if (fields_.started())
        fields_.session()->write(id, value, report_ ? report_->action : 0);
}

void WriteGuard::write(int id, const QString &value, const char *field)
{
    if (group_.isEmpty())
        send(id, value);
    else
        held_.append({id, value, field});
}

void WriteGuard::begin_group(const QString &name)
{
    end_group();
    group_ = name;
    group_failed_ = false;
}

void WriteGuard::end_group()
{
    const QVector<Held> held = held_;
    const QString group = group_;
    const bool failed = group_failed_;
    held_.clear();
    group_.clear();
    group_failed_ = false;
    for (const Held &h : held) {
        if (!failed)
            send(h.id, h.value);
        else if (report_)
            report_->leave_out(
                QString::fromLatin1(h.field),
                QObject::tr("held back: %1 is written whole or not at all").arg(group));
    }
}

void WriteGuard::keep(const char *field, const QString &reason)
{
    const bool failed = group_failed_;
    leave_out(field, reason);
    group_failed_ = failed;
}

void WriteGuard::leave_out(const char *field, const QString &reason, bool mark)
{
    if (!group_.isEmpty())
        group_failed_ = true;
    if (report_)
        report_->leave_out(QString::fromLatin1(field), reason);
    if (mark)
        mark_refused(fields_.any_widget(field), reason);
    qCDebug(lcTabs, "Save leaves out %s: %s", field, qPrintable(reason));
}

bool WriteGuard::take(FieldBinding *field, const FieldBinding::Value &value, QString *text)
{
    if (!value.ok) {
        leave_out(field->name(), value.refusal, value.mark);
        return false;
    }
    *text = value.text;
    return true;
}

bool WriteGuard::known(const char *field, int id)
{
    const FieldBinding *binding = fields_[field];
    if (binding && binding->known(id))
        return true;
    leave_out(field, no_value_reason());
    return false;
}

bool WriteGuard::unchanged(const char *field) const
{
    const FieldBinding *binding = fields_[field];
    return binding && binding->unchanged();
}

bool WriteGuard::row_value(const SaveRow &row, QString *value)
{
    FieldBinding *field = fields_[row.widget];
    if (!field) {
        leave_out(row.widget, QObject::tr("not on the form"));
        return false;
    }
    return take(field, field->to_write(row.write, row.id), value);
}

bool WriteGuard::write_row(const SaveRow &row)
{
    if (!wants(row.id))
        return false;
    QString value;
    if (!row_value(row, &value))
        return false;
    write(row.id, value, row.widget);
    return true;
}

void WriteGuard::withhold(const SaveRow &row, int needed)
{
    const FieldBinding *field = fields_[row.widget];
    if (!wants(row.id) || !field || !field->is_typed() || field->unchanged())
        return;
    leave_out(row.widget, qMin(needed, row.lowest_level) == FACTORY
                              ? QObject::tr("needs the Factory level")
                              : QObject::tr("needs the Administrator level"));
}

void WriteGuard::write_rows(Rows<SaveRow> rows, int level)
{
    const char *group = nullptr;
    for (const SaveRow &row : rows) {
        if (row.group != group) {
            end_group();
            group = row.group;
            if (group)
                begin_group(QObject::tr(group));
        }
        if (level <= row.lowest_level)
            write_row(row);
        else
            withhold(row, row.lowest_level);
    }
    end_group();
}

QSet<int> upload_items(FieldBindings &fields, int level, const QSet<int> *only, SaveReport &report)
{
    QSet<int> items;
    if (only) {
        items = *only;
    } else {
        for (int id = 0; id < ITEM_COUNT; ++id)
            items.insert(id);
    }
    if (level <= FACTORY)
        return items;

    WriteGuard guard(fields, &report);
    // Leaves out the rows of fields the level shows read-only or disabled,
    // naming those whose value differs from the processor's.
    for (const fields::Withheld &left : fields::upload_withheld(level)) {
        if (!items.contains(left.row.id))
            continue;
        items.remove(left.row.id);
        guard.withhold(left.row, left.needed);
    }
    // The outputs' records and the alarms have no rows of their own.
    for (int id : fields::upload_passed_over(level))
        items.remove(id);
    return items;
}
