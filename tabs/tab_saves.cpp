// The settings tabs' Save buttons: the tab's values, back in the
// processor's units and encodings, queued as writes.
#include "item_codec.h"
#include "item_table.h"
#include "mainwindow.h"
#include "serial_command.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"

#include <cmath>

using namespace tabs;

namespace {

// The level whose items a save writes. The factory flag counts as Factory
// whatever the byte says, as the widgets then show the Factory states.
int effective_level(const MainWindow *w)
{
    return w->factory_mode ? FACTORY : int(w->access_level);
}

// A limit typed in `unit` as the processor's base-unit text. A field that
// holds no number (blank until its read-back reply came, or mistyped) would
// convert as 0 and overwrite the processor's limit with 0 or 32 F; it is
// left out instead, as the link leaves out any other unparsable number.
bool limit_in_base_unit(MainWindow *w, const QString &typed, const QString &unit, QString *value)
{
    bool ok = false;
    const float f = typed.toFloat(&ok);
    if (!ok || !std::isfinite(f))
        return false;
    *value = w->convert_to_base_units(typed, unit);
    return true;
}

// The text a row writes; false when the row writes nothing.
bool row_value(MainWindow *w, const SaveRow &row, QString *value)
{
    switch (row.write) {
    case Write::Text:
        *value = edit_text(w, row.widget);
        return true;
    case Write::OneIfChecked:
        *value = box_checked(w, row.widget) ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case Write::InBaseUnit:
        return limit_in_base_unit(w, edit_text(w, row.widget), combo_text(w, row.unit_combo),
                                  value);
    case Write::Date: {
        // Formatted from the date itself: a read-back blanks part of the
        // field's text until the reply arrives.
        const QDateEdit *edit = tab_widget<QDateEdit>(w, row.widget);
        if (!edit)
            return false;
        *value = edit->date().toString(QStringLiteral("MM/dd/yyyy"));
        return true;
    }
    case Write::MeterTypeCode: {
        const MeterType *type = meter_type_by_name(combo_text(w, row.widget));
        if (!type || type->code < 0)
            return false;
        *value = QString::number(type->code);
        return true;
    }
    }
    return false;
}

void write_rows(MainWindow *w, Rows<SaveRow> rows, int level)
{
    if (!w->serial_command)
        return;
    for (const SaveRow &row : rows) {
        if (level > row.lowest_level)
            continue;
        QString value;
        if (row_value(w, row, &value))
            w->serial_command->Write_Item(row.id, value);
    }
}

void write_item(MainWindow *w, int id, const QString &value)
{
    if (w->serial_command)
        w->serial_command->Write_Item(id, value);
}

// Reads a typed number; anything that is not a finite number counts as 0.
float finite_or_zero(const QString &text)
{
    bool ok = false;
    const float f = text.toFloat(&ok);
    return ok && std::isfinite(f) ? f : 0.0f;
}

} // namespace

void MainWindow::on_main_save_clicked()
{
    ui->main_save->setEnabled(false);
    write_rows(this, rows(main_writes), effective_level(this));
    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_input_save_clicked()
{
    ui->input_save->setEnabled(false);
    write_rows(this, rows(input_writes), effective_level(this));
    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_output_save_clicked()
{
    ui->output_save->setEnabled(false);

    for (const AnalogOutput &out : analog_outputs) {
        uint8_t EN = box_checked(this, out.enable) ? 1 : 0;
        const SourceItem *source = source_by_name(combo_text(this, out.item));
        uint8_t ID = source ? uint8_t(source->code) : out.unknown_source_code;
        const QString unit = combo_text(this, out.units);
        QString zero, full;
        const bool typed_ok = limit_in_base_unit(this, edit_text(this, out.zero), unit, &zero) &&
                              limit_in_base_unit(this, edit_text(this, out.full), unit, &full);
        // A conversion overflow reads as inf, caught below.
        float Vm = zero.toFloat();
        float VM = full.toFloat();
        float Oa = finite_or_zero(edit_text(this, out.fixed));
        Oa = qBound(OUTPUT_LOW_MA, Oa, OUTPUT_HIGH_MA);
        float Om = OUTPUT_LOW_MA;
        float OM = OUTPUT_HIGH_MA;

        // A range of zero width (or beyond a float) has no finite slope: the
        // processor would divide by zero. Such a record, or one whose ends
        // are not numbers, is neither stored nor sent; the read-back then
        // shows what the processor still holds.
        const bool range_ok = typed_ok && std::isfinite(Vm) && std::isfinite(VM) && Vm != VM;
        if (range_ok) {
            set_range_record(out.record_id, EN, ID, Vm, VM, Oa, Om, OM);
            const QString wire = get_item_wire_text(out.record_id);
            if (wire.isEmpty())
                return; // the record cannot be sent: the save ends here
            write_item(this, out.record_id, wire);
        } else {
            qWarning("Output range record %d not sent: zero and full are no usable range.",
                     out.record_id);
        }
        write_item(this, out.fixed_enable_id,
                   box_checked(this, out.fixed_enable) ? QStringLiteral("1") : QStringLiteral("0"));
    }

    for (const PlainItem &corr : output_corrections)
        write_item(this, corr.id, edit_text(this, corr.widget));

    for (const Alarm &alarm : alarms) {
        write_item(this, alarm.enable_id,
                   box_checked(this, alarm.enable) ? QStringLiteral("1") : QStringLiteral("0"));
        const SourceItem *source = source_by_name(combo_text(this, alarm.item));
        write_item(this, alarm.source_id, QString::number(source ? source->code : 0));
        const QString unit = combo_text(this, alarm.units);
        QString limit;
        if (limit_in_base_unit(this, edit_text(this, alarm.low), unit, &limit))
            write_item(this, alarm.low_id, limit);
        if (limit_in_base_unit(this, edit_text(this, alarm.high), unit, &limit))
            write_item(this, alarm.high_id, limit);
    }

    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_density_save_clicked()
{
    ui->density_save->setEnabled(false);
    write_rows(this, rows(density_writes), effective_level(this));
    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_configuration_save_clicked()
{
    ui->configuration_save->setEnabled(false);
    write_rows(this, rows(sampling_writes), effective_level(this));
    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_meter_proving_save_clicked()
{
    ui->meter_proving_save->setEnabled(false);
    write_rows(this, rows(meter_proving_writes), effective_level(this));
    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_lcd_display_save_clicked()
{
    // An interval combo without a selection would write 1 s, outside the
    // processor's 2 .. 10 s; then the interval is left as it is.
    const int interval = ui->lcd_display_time_interval_ComboBox->currentIndex();
    if (interval >= 0)
        write_item(this, LCD_INTERVAL_ID, QString::number(interval + LCD_INTERVAL_FIRST));

    for (const LcdLine &line : lcd_lines) {
        int packed = 0;
        if (!line.enable_box || box_checked(this, line.enable_box))
            packed = lcd_display_get_id_units(tab_widget<QComboBox>(this, line.item_combo),
                                              tab_widget<QComboBox>(this, line.unit_combo));
        write_item(this, line.id, lcd_wire_text(packed));
    }

    if (!config_upload_active)
        on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
}

void MainWindow::on_lcd_save_clicked() {}
