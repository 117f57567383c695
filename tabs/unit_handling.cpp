// Units on the Input and Output tabs: the unit lists that fit a source
// item, and limits re-rendered from item storage in the chosen unit.
#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "processor_session.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "units.h"

using namespace tabs;

namespace {

// Gives `units` the list unless it holds it already, so that a unit the
// user picked survives a repeated call.
void fill_units(QComboBox *units, const QStringList &list)
{
    if (units->count() > 0 && units->itemText(0) == list.value(0))
        return;
    units->clear();
    units->addItems(list);
}

// Shows a limit from item storage in the display unit. Storage holds what
// the processor last reported, possibly another processor before a port
// change or a value whose read-back is still out: a field that has not
// received item `id` from this processor is blanked instead.
void render_stored(SettingsPage *w, const char *field, int id, const QString &base_text,
                   const QString &unit)
{
    QWidget *widget = tab_widget<QWidget>(w, field);
    FieldProvenance *provenance = w->field_provenance;
    if (provenance && !provenance->from_processor(widget, id)) {
        set_edit_text(w, field, QString());
        provenance->forget(widget);
        return;
    }
    set_edit_text(w, field, ::convert_to_display_units(base_text, unit));
    if (provenance)
        provenance->refilled(widget);
}

void render_input_range(SettingsPage *w, const InputRange &range, const QString &unit)
{
    render_stored(w, range.min_edit, range.min_id, w->session->text(range.min_id), unit);
    render_stored(w, range.max_edit, range.max_id, w->session->text(range.max_id), unit);
}

void render_output_range(SettingsPage *w, const AnalogOutput &out, const QString &unit)
{
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    if (w->session->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    render_stored(w, out.zero, out.record_id, QString::number(double(Vm), 'g', 6), unit);
    render_stored(w, out.full, out.record_id, QString::number(double(VM), 'g', 6), unit);
}

void render_alarm_limits(SettingsPage *w, const Alarm &alarm, const QString &unit)
{
    render_stored(w, alarm.low, alarm.low_id, w->session->text(alarm.low_id), unit);
    render_stored(w, alarm.high, alarm.high_id, w->session->text(alarm.high_id), unit);
}

} // namespace

void SettingsPage::populate_units_combo(const QString &item, QComboBox *units_combo)
{
    if (!units_combo)
        return;
    for (const UnitFamily &family : output_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        if (family.units)
            fill_units(units_combo, units.*family.units);
        else
            units_combo->clear();
        return;
    }
}

void SettingsPage::output_units_changed(const AnalogOutput &out)
{
    render_output_range(this, out, combo_text(this, out.units));
}

void SettingsPage::alarm_units_changed(const Alarm &alarm)
{
    render_alarm_limits(this, alarm, combo_text(this, alarm.units));
}

void SettingsPage::connect_unit_combos()
{
    // A source item gives its unit combo the item's list; a unit shows the
    // limits again in it.
    for (const AnalogOutput &out : analog_outputs) {
        on_choice(tab_widget<QComboBox>(this, out.item), this, [this, &out](const QString &text) {
            populate_units_combo(text, tab_widget<QComboBox>(this, out.units));
            output_units_changed(out);
        });
        on_choice(tab_widget<QComboBox>(this, out.units), this,
                  [this, &out](const QString &) { output_units_changed(out); });
    }
    for (const Alarm &alarm : alarms) {
        on_choice(tab_widget<QComboBox>(this, alarm.item), this,
                  [this, &alarm](const QString &text) {
                      populate_units_combo(text, tab_widget<QComboBox>(this, alarm.units));
                      alarm_units_changed(alarm);
                  });
        on_choice(tab_widget<QComboBox>(this, alarm.units), this,
                  [this, &alarm](const QString &) { alarm_units_changed(alarm); });
    }
    const Rows<InputRange> ranges = input_ranges();
    for (const InputRange &range : ranges) {
        const InputRange copy = range;
        on_choice(tab_widget<QComboBox>(this, range.unit_combo), this,
                  [this, copy](const QString &unit) { render_input_range(this, copy, unit); });
    }
}
