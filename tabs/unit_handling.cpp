// Units on the Input and Output tabs: the unit lists that fit a source
// item, and limits re-rendered from item storage in the chosen unit.
#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "mainwindow.h"
#include "processor_session.h"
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
void render_stored(MainWindow *w, const char *field, int id, const QString &base_text,
                   const QString &unit)
{
    QWidget *widget = tab_widget<QWidget>(w, field);
    FieldProvenance *provenance = w->field_provenance;
    if (provenance && !provenance->from_processor(widget, id)) {
        set_edit_text(w, field, QString());
        provenance->forget(widget);
        return;
    }
    set_edit_text(w, field, w->convert_to_display_units(base_text, unit));
    if (provenance)
        provenance->refilled(widget);
}

void render_input_range(MainWindow *w, const InputRange &range, const QString &unit)
{
    render_stored(w, range.min_edit, range.min_id, w->session->text(range.min_id), unit);
    render_stored(w, range.max_edit, range.max_id, w->session->text(range.max_id), unit);
}

void render_output_range(MainWindow *w, const AnalogOutput &out, const QString &unit)
{
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    if (w->session->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
        return;
    render_stored(w, out.zero, out.record_id, QString::number(double(Vm), 'g', 6), unit);
    render_stored(w, out.full, out.record_id, QString::number(double(VM), 'g', 6), unit);
}

void render_alarm_limits(MainWindow *w, const Alarm &alarm, const QString &unit)
{
    render_stored(w, alarm.low, alarm.low_id, w->session->text(alarm.low_id), unit);
    render_stored(w, alarm.high, alarm.high_id, w->session->text(alarm.high_id), unit);
}

void source_chosen(MainWindow *w, const char *units_combo, const QString &text,
                   void (MainWindow::*units_changed)(QString))
{
    QComboBox *units = tab_widget<QComboBox>(w, units_combo);
    w->populate_units_combo(text, units);
    (w->*units_changed)(units ? units->currentText() : QString());
}

} // namespace

void MainWindow::populate_units_combo(QString item, QComboBox *units)
{
    if (!units)
        return;
    for (const UnitFamily &family : output_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        if (family.units)
            fill_units(units, this->*family.units);
        else
            units->clear();
        return;
    }
}

void MainWindow::on_output_item_1_currentIndexChanged(QString text)
{
    source_chosen(this, analog_outputs[0].units, text, analog_outputs[0].units_changed);
}

void MainWindow::on_output_item_2_currentIndexChanged(QString text)
{
    source_chosen(this, analog_outputs[1].units, text, analog_outputs[1].units_changed);
}

void MainWindow::on_alarm_item_1_currentIndexChanged(QString text)
{
    source_chosen(this, alarms[0].units, text, alarms[0].units_changed);
}

void MainWindow::on_alarm_item_2_currentIndexChanged(QString text)
{
    source_chosen(this, alarms[1].units, text, alarms[1].units_changed);
}

void MainWindow::on_output_units_1_currentIndexChanged(QString text)
{
    render_output_range(this, analog_outputs[0], text);
}

void MainWindow::on_output_units_2_currentIndexChanged(QString text)
{
    render_output_range(this, analog_outputs[1], text);
}

void MainWindow::on_alarm_units_1_currentIndexChanged(QString text)
{
    render_alarm_limits(this, alarms[0], text);
}

void MainWindow::on_alarm_units_2_currentIndexChanged(QString text)
{
    render_alarm_limits(this, alarms[1], text);
}

void MainWindow::on_fluid_temp_unit_currentIndexChanged(QString text)
{
    render_input_range(this, input_ranges[0], text);
}

void MainWindow::on_case_temp_unit_currentIndexChanged(QString text)
{
    render_input_range(this, input_ranges[1], text);
}

void MainWindow::on_aux1_fluid_pressure_unit_currentIndexChanged(QString text)
{
    render_input_range(this, input_ranges[2], text);
}

void MainWindow::on_aux2_temp_probe_unit_currentIndexChanged(QString text)
{
    render_input_range(this, input_ranges[3], text);
}

QString MainWindow::convert_to_display_units(QString value, QString unit)
{
    return ::convert_to_display_units(value, unit);
}

QString MainWindow::convert_to_base_units(QString value, QString unit)
{
    return ::convert_to_base_units(value, unit);
}

int MainWindow::calculate_decimal_precision(QString item, QString unit)
{
    return ::calculate_decimal_precision(item, unit);
}
