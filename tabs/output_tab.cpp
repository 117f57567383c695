// The Output tab: the analog outputs' range records and the alarms. A
// record's parts are shown in five fields and go back in one write; an
// alarm's limits are shown in the unit its source item offers.
#include "field_provenance.h"
#include "item_codec.h"
#include "processor_session.h"
#include "tab_controllers.h"
#include "tab_widgets.h"
#include "write_guard.h"

#include <cmath>

using namespace tabs;

OutputTab::OutputTab(FieldBindings &fields, const UnitLists &units, QPushButton *save_button,
                     QObject *parent)
    : TabController(fields::OUTPUT, fields, save_button, parent), units_(units)
{
    // A source item gives its unit combo the item's list; a unit shows the
    // limits again in it.
    for (const AnalogOutput &out : analog_outputs) {
        QComboBox *unit_combo = fields_.widget<QComboBox>(out.units);
        on_choice(fields_.widget<QComboBox>(out.item), this,
                  [this, &out, unit_combo](const QString &text) {
                      fill_units(text, unit_combo);
                      show_range(out);
                  });
        on_choice(unit_combo, this, [this, &out](const QString &) { show_range(out); });
    }
    for (const Alarm &alarm : alarms) {
        QComboBox *unit_combo = fields_.widget<QComboBox>(alarm.units);
        on_choice(fields_.widget<QComboBox>(alarm.item), this,
                  [this, &alarm, unit_combo](const QString &text) {
                      fill_units(text, unit_combo);
                      show_limits(alarm);
                  });
        on_choice(unit_combo, this, [this, &alarm](const QString &) { show_limits(alarm); });
    }
}

void OutputTab::fill_units(const QString &item, QComboBox *unit_combo) const
{
    if (!unit_combo)
        return;
    for (const UnitFamily &family : output_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        if (family.units)
            offer_units(unit_combo, units_.*family.units);
        else
            unit_combo->clear();
        return;
    }
}

// ---------------------------------------------------------------------------

void OutputTab::show_reply(const DisplayRow &row, const QString &text)
{
    switch (row.show) {
    case Show::OutputRecord:
        for (const AnalogOutput &out : analog_outputs)
            if (out.record_id == row.id)
                show_record(out);
        break;
    case Show::AlarmSource:
        for (const Alarm &alarm : alarms)
            if (alarm.source_id == row.id)
                show_alarm_source(alarm, text.toUInt());
        break;
    case Show::AlarmLimit:
        if (FieldBinding *limit = fields_[row.widget])
            limit->show(row.show, text);
        for (const Alarm &alarm : alarms)
            if (alarm.low_id == row.id || alarm.high_id == row.id)
                show_limits(alarm);
        break;
    default:
        break;
    }
}

void OutputTab::show_record(const AnalogOutput &out)
{
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    if (fields_.session()->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    const SourceItem *source = source_by_code(ID);
    fill_units(QString::fromLatin1(source ? source->name : "off"),
               fields_.widget<QComboBox>(out.units));
    if (FieldBinding *enable = fields_[out.enable])
        enable->set_checked(EN != 0);
    // A source the combo does not offer shows as unknown rather than as a
    // wrong one.
    QComboBox *item = fields_.widget<QComboBox>(out.item);
    if (!source)
        show_unknown_code(item, ID);
    else if (item)
        item->setCurrentIndex(source->output_index);
    if (FieldBinding *fixed = fields_[out.fixed])
        fixed->set_text(QString::number(double(Oa), 'g', 6));
    show_range(out);
}

void OutputTab::show_alarm_source(const Alarm &alarm, uint code)
{
    const SourceItem *source = source_by_code(int(code));
    fill_units(QString::fromLatin1(source ? source->name : "off"),
               fields_.widget<QComboBox>(alarm.units));
    QComboBox *item = fields_.widget<QComboBox>(alarm.item);
    if (!item)
        return;
    if (source)
        item->setCurrentIndex(source->alarm_index);
    else if (code == 0)
        item->setCurrentIndex(0); // "none"
    else
        show_unknown_code(item, code);
}

void OutputTab::show_range(const AnalogOutput &out)
{
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    if (fields_.session()->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    if (FieldBinding *zero = fields_[out.zero])
        zero->show_stored(out.record_id, QString::number(double(Vm), 'g', 6));
    if (FieldBinding *full = fields_[out.full])
        full->show_stored(out.record_id, QString::number(double(VM), 'g', 6));
}

void OutputTab::show_limits(const Alarm &alarm)
{
    if (FieldBinding *low = fields_[alarm.low])
        low->show_stored(alarm.low_id, fields_.session()->text(alarm.low_id));
    if (FieldBinding *high = fields_[alarm.high])
        high->show_stored(alarm.high_id, fields_.session()->text(alarm.high_id));
}

// ---------------------------------------------------------------------------

// One end of an output's value range in base units: the stored value when
// the field still shows it, else the typed number converted.
bool OutputTab::range_end(WriteGuard &guard, const AnalogOutput &out, const char *field,
                          float stored, float *value)
{
    FieldBinding *end = fields_[field];
    if (!end)
        return false;
    if (end->unchanged()) {
        *value = stored;
        return true;
    }
    QString base;
    if (!guard.take(end, end->in_base_unit(out.record_id), &base))
        return false;
    *value = base.toFloat();
    return true;
}

// Builds and queues an output's range record. Every part of the record
// goes out in one write, so one part that may not be written keeps the
// whole record as the processor has it. Returns false when the record
// cannot be encoded at all, which ends the Save.
bool OutputTab::write_record(WriteGuard &guard, const AnalogOutput &out)
{
    if (!guard.wants(out.record_id))
        return true;
    bool ok = true;
    for (const char *part : {out.enable, out.item, out.zero, out.full, out.fixed})
        ok = guard.known(part, out.record_id) && ok;
    if (!ok)
        return true;

    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    const bool stored =
        fields_.session()->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) == 0;

    const FieldBinding *enable = fields_[out.enable];
    EN = enable && enable->checked() ? 1 : 0;
    const QComboBox *item = fields_.widget<QComboBox>(out.item);
    if (const SourceItem *source = source_by_name(item ? item->currentText() : QString())) {
        ID = uint8_t(source->code);
    } else if (!(stored && item && item->currentIndex() < 0 && guard.unchanged(out.item))) {
        // Only the processor's own source, shown as "unknown (n)", may
        // stay what it is without an entry to show it.
        guard.leave_out(out.item, no_entry_reason(item));
        return true;
    }

    ok = range_end(guard, out, out.zero, Vm, &Vm);
    ok = range_end(guard, out, out.full, VM, &VM) && ok;
    if (!(stored && guard.unchanged(out.fixed))) { // else Oa as the processor holds it
        FieldBinding *fixed = fields_[out.fixed];
        QString typed;
        if (fixed && guard.take(fixed, fixed->typed_number(), &typed)) // 4 .. 20 mA
            Oa = typed.toFloat();
        else
            ok = false;
    }
    if (!ok)
        return true;

    // A range of zero width has no finite slope: the processor would
    // divide by zero.
    if (!std::isfinite(Vm) || !std::isfinite(VM) || Vm == VM) {
        guard.leave_out(out.zero, QObject::tr("zero and full span no range"), true);
        guard.leave_out(out.full, QObject::tr("zero and full span no range"), true);
        return true;
    }
    Om = OUTPUT_LOW_MA;
    OM = OUTPUT_HIGH_MA;
    if (!stored)
        return false;
    // Encoded from these values, not through the store: a reply decoded
    // into the store meanwhile must not replace the user's record.
    guard.write(out.record_id, range_record_wire_text(EN, ID, Vm, VM, Oa, Om, OM), out.zero);
    return true;
}

void OutputTab::write_alarm_source(WriteGuard &guard, const Alarm &alarm)
{
    if (!guard.wants(alarm.source_id) || !guard.known(alarm.item, alarm.source_id))
        return;
    const QComboBox *item = fields_.widget<QComboBox>(alarm.item);
    const SourceItem *source = source_by_name(item ? item->currentText() : QString());
    if (item && item->currentIndex() == 0) // "none"
        guard.write(alarm.source_id, QStringLiteral("0"), alarm.item);
    else if (source)
        guard.write(alarm.source_id, QString::number(source->code), alarm.item);
    else if (item && item->currentIndex() < 0 && guard.unchanged(alarm.item))
        guard.keep(alarm.item, no_entry_reason(item)); // "unknown (n)" stays
    else
        guard.leave_out(alarm.item, no_entry_reason(item));
}

bool OutputTab::write(WriteGuard &guard, int)
{
    int number = 0;
    for (const AnalogOutput &out : analog_outputs) {
        // The fixed-mode switch without its record would hold the loop at
        // the old fixed current.
        guard.begin_group(QObject::tr("Output %1").arg(++number));
        if (!write_record(guard, out))
            return false;
        guard.write_row({out.fixed_enable_id, out.fixed_enable, Write::OneIfChecked});
        guard.end_group();
    }

    for (const PlainItem &corr : output_corrections())
        guard.write_row({corr.id, corr.widget, Write::Text});

    number = 0;
    for (const Alarm &alarm : alarms) {
        // Switching an alarm off is safe whatever else is refused; switching
        // it on goes with its item and limits, or it would watch the old ones.
        const FieldBinding *enable = fields_[alarm.enable];
        const bool switched_on = enable && enable->checked();
        if (!switched_on)
            guard.write_row({alarm.enable_id, alarm.enable, Write::OneIfChecked});
        guard.begin_group(QObject::tr("Alarm %1").arg(++number));
        if (switched_on)
            guard.write_row({alarm.enable_id, alarm.enable, Write::OneIfChecked});
        write_alarm_source(guard, alarm);
        guard.write_row({alarm.low_id, alarm.low, Write::InBaseUnit, alarm.units});
        guard.write_row({alarm.high_id, alarm.high, Write::InBaseUnit, alarm.units});
        guard.end_group();
    }
    return true;
}
