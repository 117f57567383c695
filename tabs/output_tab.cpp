// The Output tab: the analog outputs' range records and the alarms. A
// record's parts are shown in five fields and go back in one write; an
// alarm's limits are shown in the unit its source item offers.
#include "field_provenance.h"
#include "processor_session.h"
#include "tab_controllers.h"
#include "tab_widgets.h"

using namespace fields;
using namespace tabs;

// For every analog output and every alarm, a new source item refills that entry's unit combo and
// shows the range or limits again. A new unit reshows them too. The lambdas hold references to
// entries of analog_outputs and alarms, which must therefore outlive this controller's
// connections.
OutputTab::OutputTab(FieldBindings &fields, const UnitLists &units, QPushButton *save_button,
                     QObject *parent)
    : TabController(fields::OUTPUT, fields, save_button, parent), units_(units)
{
    // A source item gives its unit combo the item's list; a unit shows the
    // limits again in it.
    for (const AnalogOutput &out : analog_outputs) {
        // The unit combo may be null when no widget carries that name; fill_units() then does
        // nothing and only the range is shown again.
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
    // Only the first family whose item name equals `item` is used. A family with no unit list
    // clears the combo. An item that no family names leaves the combo as it was.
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
    // Records and alarm sources are matched to their table entries by item id; every entry that
    // matches is shown, not just the first.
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
        // The limit field takes the reply text first. Then every alarm using this id as its low or
        // high limit shows both limits again from the session's text.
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
    // The record's parts are read straight from the store. Only EN, ID and Oa are shown here,
    // while Vm and VM go through show_range() and Om and OM are not used.
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    // A nonzero return means no record is in the store, and the fields keep what they show.
    if (fields_.session()->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    // An ID with no known source fills the units as for "off" but shows the item as unknown.
    const SourceItem *source = source_by_code(ID);
    FieldBinding *item = fields_[out.item];
    // A source the user chose keeps its unit list (and the unit in it).
    if (item && !item->is_typed())
        fill_units(QString::fromLatin1(source ? source->name : "off"),
                   fields_.widget<QComboBox>(out.units));
    // Any nonzero EN checks the enable box.
    if (FieldBinding *enable = fields_[out.enable])
        enable->present_checked(EN != 0);
    // A source the combo does not offer shows as unknown rather than as a
    // wrong one.
    if (item) {
        if (!source)
            item->present_unknown(ID);
        else
            item->present_index(source->output_index);
    }
    // Six significant digits: a stored 4.000001 shows as "4" and 20.5 shows as "20.5".
    if (FieldBinding *fixed = fields_[out.fixed])
        fixed->present_text(QString::number(double(Oa), 'g', 6));
    show_range(out);
}

void OutputTab::show_alarm_source(const Alarm &alarm, uint code)
{
    // A code that names a known source takes precedence, even code 0.
    const SourceItem *source = source_by_code(int(code));
    FieldBinding *item = fields_[alarm.item];
    if (!item)
        return;
    // The unit list is refilled only when the user has not picked the source, so a user's unit
    // choice survives a reply.
    if (!item->is_typed())
        fill_units(QString::fromLatin1(source ? source->name : "off"),
                   fields_.widget<QComboBox>(alarm.units));
    if (source)
        item->present_index(source->alarm_index);
    else if (code == 0)
        item->present_index(0); // "none"
    else
        item->present_unknown(code);
}

void OutputTab::show_range(const AnalogOutput &out)
{
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    // The record is fetched again each time, so the zero and full fields follow the store and not
    // whatever the fields last showed.
    if (fields_.session()->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    // show_stored gets the record id along with the text; Vm feeds the zero field and VM the full
    // field.
    if (FieldBinding *zero = fields_[out.zero])
        zero->show_stored(out.record_id, QString::number(double(Vm), 'g', 6));
    if (FieldBinding *full = fields_[out.full])
        full->show_stored(out.record_id, QString::number(double(VM), 'g', 6));
}

void OutputTab::show_limits(const Alarm &alarm)
{
    // Both limits are taken from the session's current text for their own item ids, even when only
    // one of them arrived.
    if (FieldBinding *low = fields_[alarm.low])
        low->show_stored(alarm.low_id, fields_.session()->text(alarm.low_id));
    if (FieldBinding *high = fields_[alarm.high])
        high->show_stored(alarm.high_id, fields_.session()->text(alarm.high_id));
}
