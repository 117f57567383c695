#include "write_guard.h"

#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "item_validators.h"
#include "log_categories.h"
#include "processor_session.h"
#include "serial_command.h"
#include "settings_page.h"
#include "tab_widgets.h"
#include "units.h"

#include <QObject>
#include <cmath>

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

WriteGuard::WriteGuard(SettingsPage *window, SaveReport *report, ItemFilter *filter)
    : w_(window), report_(report), filter_(filter)
{
}

void WriteGuard::send(int id, const QString &value)
{
    wrote(id);
    if (w_->serial_command)
        w_->session->write(id, value, report_ ? report_->action : 0);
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
        mark_refused(tab_widget<QWidget>(w_, field), reason);
    qCDebug(lcTabs, "Save leaves out %s: %s", field, qPrintable(reason));
}

bool WriteGuard::known(const char *field, int id)
{
    const QWidget *widget = tab_widget<QWidget>(w_, field);
    if (widget && w_->field_provenance && w_->field_provenance->known(widget, id))
        return true;
    leave_out(field, no_value_reason());
    return false;
}

bool WriteGuard::unchanged(const char *field) const
{
    const QWidget *widget = tab_widget<QWidget>(w_, field);
    return widget && w_->field_provenance && w_->field_provenance->unchanged(widget);
}

bool WriteGuard::typed_number(const char *field, QString *wire)
{
    QLineEdit *edit = tab_widget<QLineEdit>(w_, field);
    if (!edit) {
        leave_out(field, QObject::tr("not on the form"));
        return false;
    }
    const auto *validator = qobject_cast<const ItemValidator *>(edit->validator());
    if (!validator) {
        *wire = edit->text();
        return true;
    }
    const QString refused = validator->refusal(edit->text());
    if (!refused.isEmpty()) {
        leave_out(field, refused, true);
        return false;
    }
    clear_refusal(edit);
    *wire = validator->wire_text(edit->text());
    return true;
}

bool WriteGuard::in_base_unit(const char *field, int id, const char *unit_combo, QString *value)
{
    if (!known(field, id))
        return false;
    const QComboBox *units = tab_widget<QComboBox>(w_, unit_combo);
    // A unit list without a choice would take the number as base units.
    if (units && units->count() > 0 && units->currentIndex() < 0) {
        leave_out(field, QObject::tr("no unit chosen"));
        return false;
    }
    if (unchanged(field)) {
        *value = w_->session->text(id);
        return true;
    }
    QString typed;
    if (!typed_number(field, &typed))
        return false;
    const QString unit = units ? units->currentText() : QString();
    const QString base = ::convert_to_base_units(typed, unit);
    bool ok = false;
    const float f = base.toFloat(&ok);
    if (!ok || !std::isfinite(f)) {
        leave_out(field, too_large(QStringLiteral("%1 %2").arg(typed, unit).trimmed()), true);
        return false;
    }
    *value = base;
    return true;
}

bool WriteGuard::row_value(const SaveRow &row, QString *value)
{
    switch (row.write) {
    case Write::Text:
        if (!known(row.widget, row.id))
            return false;
        if (unchanged(row.widget)) {
            // The field may show fewer digits than the processor holds.
            *value = w_->session->text(row.id);
            return true;
        }
        return typed_number(row.widget, value);
    case Write::OneIfChecked:
        if (!known(row.widget, row.id))
            return false;
        *value = box_checked(w_, row.widget) ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case Write::InBaseUnit:
        return in_base_unit(row.widget, row.id, row.unit_combo, value);
    case Write::Date: {
        if (!known(row.widget, row.id))
            return false;
        if (unchanged(row.widget)) {
            *value = w_->session->text(row.id); // the processor's own text of the date
            return true;
        }
        const QDateEdit *edit = tab_widget<QDateEdit>(w_, row.widget);
        if (!edit || !edit->date().isValid()) {
            leave_out(row.widget, QObject::tr("no date"));
            return false;
        }
        *value = edit->date().toString(QStringLiteral("MM/dd/yyyy"));
        return true;
    }
    case Write::MeterTypeCode: {
        if (!known(row.widget, row.id))
            return false;
        const QComboBox *combo = tab_widget<QComboBox>(w_, row.widget);
        const MeterType *type = meter_type_by_name(combo_text(w_, row.widget));
        if (!combo || combo->currentIndex() < 0 || !type || type->code < 0) {
            leave_out(row.widget, no_entry_reason(combo));
            return false;
        }
        *value = QString::number(type->code);
        return true;
    }
    }
    return false;
}
