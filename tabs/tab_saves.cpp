// The settings tabs' Save buttons: the tab's values, back in the
// processor's units and encodings, queued as writes. Every field passes the
// write guard first, so a Save writes only what came from this processor or
// from the user, and says what it left out.
#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "log_categories.h"
#include "processor_session.h"
#include "save_messages.h"
#include "serial_command.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QStatusBar>
#include <cmath>

using namespace tabs;

namespace {

void write_item(WriteGuard &guard, int id, const QString &value, const char *field = nullptr)
{
    guard.write(id, value, field);
}

void write_row(WriteGuard &guard, const SaveRow &row)
{
    if (!guard.wants(row.id))
        return;
    QString value;
    if (guard.row_value(row, &value))
        write_item(guard, row.id, value, row.widget);
}

// A row the level may not write is passed over. When its field holds a
// value of the user's (typed, or loaded from a file) that is not what the
// processor showed, the Save names it: a file must not seem to have been
// uploaded whole when a level's items stayed as the processor has them.
void withhold(WriteGuard &guard, const SaveRow &row, int needed)
{
    SettingsPage *w = guard.window();
    const QWidget *field = tab_widget<QWidget>(w, row.widget);
    if (!guard.wants(row.id) || !field || !w->field_provenance ||
        !w->field_provenance->is_typed(field) || w->field_provenance->unchanged(field))
        return;
    guard.leave_out(row.widget, qMin(needed, row.lowest_level) == FACTORY
                                    ? QObject::tr("needs the Factory level")
                                    : QObject::tr("needs the Administrator level"));
}

void withhold(WriteGuard &guard, const SaveRow &row)
{
    withhold(guard, row, row.lowest_level);
}

void write_rows(WriteGuard &guard, Rows<SaveRow> rows, int level)
{
    const char *group = nullptr;
    for (const SaveRow &row : rows) {
        if (row.group != group) {
            guard.end_group();
            group = row.group;
            if (group)
                guard.begin_group(QObject::tr(group));
        }
        if (level <= row.lowest_level)
            write_row(guard, row);
        else
            withhold(guard, row);
    }
    guard.end_group();
}

// One end of an output's value range in base units: the stored value when
// the field still shows it, else the typed number converted.
bool range_end(WriteGuard &guard, const AnalogOutput &out, const char *field, float stored,
               float *value)
{
    if (guard.unchanged(field)) {
        *value = stored;
        return true;
    }
    QString base;
    if (!guard.in_base_unit(field, out.record_id, out.units, &base))
        return false;
    *value = base.toFloat();
    return true;
}

// Builds and queues an output's range record. Every part of the record
// goes out in one write, so one part that may not be written keeps the
// whole record as the processor has it. Returns false when the record
// cannot be encoded at all, which ends the Save.
bool save_output_record(WriteGuard &guard, const AnalogOutput &out)
{
    if (!guard.wants(out.record_id))
        return true;
    SettingsPage *w = guard.window();
    bool ok = true;
    for (const char *part : {out.enable, out.item, out.zero, out.full, out.fixed})
        ok = guard.known(part, out.record_id) && ok;
    if (!ok)
        return true;

    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    const bool stored =
        guard.window()->session->store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) == 0;

    EN = box_checked(w, out.enable) ? 1 : 0;
    const QComboBox *item = tab_widget<QComboBox>(w, out.item);
    if (const SourceItem *source = source_by_name(combo_text(w, out.item))) {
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
        QString fixed;
        if (guard.typed_number(out.fixed, &fixed)) // 4 .. 20 mA by its validator
            Oa = fixed.toFloat();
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
    write_item(guard, out.record_id, range_record_wire_text(EN, ID, Vm, VM, Oa, Om, OM), out.zero);
    return true;
}

// Returns false when the Save ends early (a record that cannot be encoded).
bool save_output_tab(WriteGuard &guard)
{
    SettingsPage *w = guard.window();
    int number = 0;
    for (const AnalogOutput &out : analog_outputs) {
        // The fixed-mode switch without its record would hold the loop at
        // the old fixed current.
        guard.begin_group(QObject::tr("Output %1").arg(++number));
        if (!save_output_record(guard, out))
            return false;
        write_row(guard, {out.fixed_enable_id, out.fixed_enable, Write::OneIfChecked});
        guard.end_group();
    }

    for (const PlainItem &corr : output_corrections())
        write_row(guard, {corr.id, corr.widget, Write::Text});

    number = 0;
    for (const Alarm &alarm : alarms) {
        // Switching an alarm off is safe whatever else is refused; switching
        // it on goes with its item and limits, or it would watch the old ones.
        const bool switched_on = box_checked(w, alarm.enable);
        if (!switched_on)
            write_row(guard, {alarm.enable_id, alarm.enable, Write::OneIfChecked});
        guard.begin_group(QObject::tr("Alarm %1").arg(++number));
        if (switched_on)
            write_row(guard, {alarm.enable_id, alarm.enable, Write::OneIfChecked});
        if (guard.wants(alarm.source_id) && guard.known(alarm.item, alarm.source_id)) {
            const QComboBox *item = tab_widget<QComboBox>(w, alarm.item);
            const SourceItem *source = source_by_name(combo_text(w, alarm.item));
            if (item && item->currentIndex() == 0) // "none"
                write_item(guard, alarm.source_id, QStringLiteral("0"), alarm.item);
            else if (source)
                write_item(guard, alarm.source_id, QString::number(source->code), alarm.item);
            else if (item && item->currentIndex() < 0 && guard.unchanged(alarm.item))
                guard.keep(alarm.item, no_entry_reason(item)); // "unknown (n)" stays
            else
                guard.leave_out(alarm.item, no_entry_reason(item));
        }
        write_row(guard, {alarm.low_id, alarm.low, Write::InBaseUnit, alarm.units});
        write_row(guard, {alarm.high_id, alarm.high, Write::InBaseUnit, alarm.units});
        guard.end_group();
    }
    return true;
}

void save_density_tab(WriteGuard &guard, int level)
{
    // The calculated K0 and its switch belong together: enabling K0 while
    // its calculated value is left out would make the processor use a K0
    // nobody calculated.
    QString k0_calculated;
    bool k0_calculated_ok = false;
    if (guard.wants(K0_CALCULATED_ID) || guard.wants(K0_ENABLE_ID))
        for (const SaveRow &row : tab_writes(fields::DENSITY))
            if (row.id == K0_CALCULATED_ID && level <= row.lowest_level)
                k0_calculated_ok = guard.row_value(row, &k0_calculated);

    for (const SaveRow &row : tab_writes(fields::DENSITY)) {
        if (level > row.lowest_level) {
            withhold(guard, row);
            continue;
        }
        if (!guard.wants(row.id))
            continue;
        if (row.id == K0_CALCULATED_ID) {
            if (k0_calculated_ok)
                write_item(guard, row.id, k0_calculated, row.widget);
            continue;
        }
        if (row.id == K0_ENABLE_ID && !k0_calculated_ok && box_checked(guard.window(), K0_ENABLE)) {
            guard.leave_out(K0_ENABLE,
                            QObject::tr("goes with %1, which was left out").arg(K0_CALCULATED));
            continue;
        }
        write_row(guard, row);
    }
}

void save_lcd_tab(WriteGuard &guard)
{
    SettingsPage *w = guard.window();
    if (guard.wants(LCD_INTERVAL_ID) && guard.known(LCD_INTERVAL_COMBO, LCD_INTERVAL_ID)) {
        // No entry chosen would write 1 s, outside the processor's 2 .. 10 s.
        const QComboBox *interval = tab_widget<QComboBox>(w, LCD_INTERVAL_COMBO);
        if (interval && interval->currentIndex() >= 0)
            write_item(guard, LCD_INTERVAL_ID,
                       QString::number(interval->currentIndex() + LCD_INTERVAL_FIRST),
                       LCD_INTERVAL_COMBO);
        else
            guard.leave_out(LCD_INTERVAL_COMBO, no_entry_reason(interval));
    }

    for (const LcdLine &line : lcd_lines) {
        int packed = 0;
        if (!guard.wants(line.id))
            continue;
        if (line.enable_box && !guard.known(line.enable_box, line.id))
            continue;
        if (!line.enable_box || box_checked(w, line.enable_box)) {
            const bool item_known = guard.known(line.item_combo, line.id);
            if (!guard.known(line.unit_combo, line.id) || !item_known)
                continue;
            packed = lcd_line_code(tab_widget<QComboBox>(w, line.item_combo),
                                   tab_widget<QComboBox>(w, line.unit_combo));
        }
        write_item(guard, line.id, lcd_wire_text(packed), line.item_combo);
    }
}

const char *const save_names[SETTINGS_TAB_COUNT] = {
    "Main Save",     "Input Save",         "Output Save",     "Density Save",
    "Sampling Save", "Meter Proving Save", "LCD Display Save"};

} // namespace

QSet<int> upload_items(SettingsPage *w, int level, const QSet<int> *only, SaveReport &report)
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

    WriteGuard guard(w, &report);
    // Leaves out the rows of fields the level shows read-only or disabled,
    // naming those whose value differs from the processor's.
    for (const fields::Withheld &left : fields::upload_withheld(level)) {
        if (!items.contains(left.row.id))
            continue;
        items.remove(left.row.id);
        withhold(guard, left.row, left.needed);
    }
    // The outputs' records and the alarms have no rows of their own.
    for (int id : fields::upload_passed_over(level))
        items.remove(id);
    return items;
}

void SettingsPage::save_tab(int index, int level, bool read_back, SaveReport &report,
                            ItemFilter *only)
{
    WriteGuard guard(this, &report, only);
    switch (index) {
    case 0:
        ui->main_save->setEnabled(false);
        write_rows(guard, tab_writes(fields::MAIN), level);
        break;
    case 1:
        ui->input_save->setEnabled(false);
        write_rows(guard, tab_writes(fields::INPUT), level);
        break;
    case 2:
        ui->output_save->setEnabled(false);
        if (!save_output_tab(guard))
            return; // a record that cannot be sent ends the Save here
        break;
    case 3:
        ui->density_save->setEnabled(false);
        save_density_tab(guard, level);
        break;
    case 4:
        ui->configuration_save->setEnabled(false);
        write_rows(guard, tab_writes(fields::SAMPLING), level);
        break;
    case 5:
        ui->meter_proving_save->setEnabled(false);
        write_rows(guard, tab_writes(fields::METER_PROVING), level);
        break;
    case 6:
        save_lcd_tab(guard); // its button stays enabled
        break;
    default:
        return;
    }
    if (read_back)
        show_processor_values(ui->tabWidget->currentIndex());
}

void SettingsPage::save(int index)
{
    if (index < 0 || index >= SETTINGS_TAB_COUNT)
        return;
    SaveReport report;
    const QString what = tr(save_names[index]);
    SaveMessages *messages = SaveMessages::of(this);
    if (serial_command)
        report.action = serial_command->begin_action(what);
    save_tab(index, user_level(), !(upload_running && upload_running()), report);
    record_refused(report);
    messages->track(index, what, report);
    // Every write is queued: the outcome follows when each has one.
    if (serial_command)
        serial_command->close_action(report.action);
}
