// Replies from the processor reaching the settings tabs.
#include "field_provenance.h"
#include "item_codec.h"
#include "item_table.h"
#include "processor_session.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"
#include "units.h"

#include <QDate>
#include <QTime>

using namespace tabs;

namespace {

// A reported LCD line, decoded once per reply.
struct LcdReport {
    // Positions in a line's item and unit combos, set by lcd_unpack from the reply's two codes.
    int item_index = 0;
    int unit_index = 0;
    bool enabled = false;
};

} // namespace

// Renders one reply into every field bound to item id. The order matters. arrived() runs before
// any field is set. The Filling keeps the date edits' change signals from counting as the user's.
// After rendering, refilled() is called for each field whose state lists this id, recording what
// the field now shows as the processor's rendering.
void SettingsPage::itemUpdated(int id)
{
    const QString text = session->text(id);
    // Nothing set here is the user's.
    FieldProvenance::Filling filling(field_provenance);
    // Collected once so the same fields get arrived() before rendering and refilled() after it.
    // Names with no widget on this page are skipped.
    QVector<QWidget *> fields;
    for (const char *name : item_field_names(id))
        if (QWidget *field = tab_widget<QWidget>(this, name))
            fields << field;
    if (field_provenance)
        for (QWidget *field : fields)
            field_provenance->arrived(field, id);

    // The Debug tab echoes whatever item its address names (0 when empty).
    if (id == ui->test_address->text().toInt(nullptr, 10))
        ui->test_value->setText(text);

    // Every reply is decoded as an LCD line word, whatever the item: the low 12 bits are the item
    // code and the next 4 the unit code. For example, "12291" (0x3003) gives item code 3 and unit
    // code 3. Text that is no number gives 0 for both, which is a line not enabled.
    const uint v = text.toUInt(nullptr, 10);
    const int lcd_item_code = int(v & 0xFFF);
    const int lcd_unit_code = int((v & 0xF000) >> 12);
    LcdReport lcd;
    lcd_unpack(lcd_item_code, lcd_unit_code, &lcd.item_index, &lcd.unit_index);
    // Only the LcdLine case below reads this.
    lcd.enabled = lcd_item_code != 0 || lcd_unit_code != 0;

    // The date and clock are refreshed on every reply, whatever the item.
    ui->DisplayDateLabel->setText(QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
    ui->DisplayClockLcdValue->display(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));

    // An item with no display row only reaches the Debug echo, the provenance calls and the live
    // values.
    if (const DisplayRow *row = display_row(id)) {
        switch (row->show) {
        case Show::Text:
            set_edit_text(this, row->widget, text);
            break;
        case Show::CheckedIfOne:
            set_box_checked(this, row->widget, text == QLatin1String("1"));
            break;
        case Show::CheckedIfPositive:
            set_box_checked(this, row->widget, text.toInt() > 0);
            break;
        case Show::InUnit:
            set_edit_text(this, row->widget,
                          ::convert_to_display_units(text, combo_text(this, row->unit_combo)));
            break;
        case Show::Date: {
            // A reply that is no M/d/yyyy date leaves the editor's date as it was and drops what
            // is known of the field, so that value does not count as the processor's.
            const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
            QDateEdit *edit = tab_widget<QDateEdit>(this, row->widget);
            if (edit && date.isValid())
                edit->setDate(date);
            else if (field_provenance)
                field_provenance->forget(edit); // the field does not show this reply
            break;
        }
        case Show::Fixed4:
            set_edit_text(this, row->widget, QString::number(text.toDouble(), 'f', 4));
            break;
        case Show::MeterType:
            apply_meter_type_code(text.toInt());
            break;
        case Show::OutputRecord:
            // An output record is several values read from the session store's range for id, not
            // from text. A non-zero result from get_range ends the loop with that output
            // untouched.
            for (const AnalogOutput &out : analog_outputs) {
                if (out.record_id != id)
                    continue;
                uint8_t EN = 0, ID = 0;
                float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
                if (session->store().get_range(id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
                    break;
                // The units list is filled from the source's name, or from "off" for a code no
                // source has, before the item combo is set.
                const SourceItem *source = source_by_code(ID);
                QComboBox *units = tab_widget<QComboBox>(this, out.units);
                populate_units_combo(QString::fromLatin1(source ? source->name : "off"), units);
                set_box_checked(this, out.enable, EN != 0);
                // A source the combo does not offer shows as unknown rather
                // than as a wrong one.
                QComboBox *item = tab_widget<QComboBox>(this, out.item);
                if (!source)
                    show_unknown_code(item, ID);
                else if (item)
                    item->setCurrentIndex(source->output_index);
                // The fixed output value is shown with up to six significant digits.
                set_edit_text(this, out.fixed, QString::number(double(Oa), 'g', 6));
                output_units_changed(out);
            }
            break;
        case Show::AlarmSource:
            for (const Alarm &alarm : alarms) {
                if (alarm.source_id != id)
                    continue;
                // With no matching source, code 0 selects the first entry, and any other code is
                // shown through show_unknown_code. A missing item combo ends the loop.
                const uint code = text.toUInt();
                const SourceItem *source = source_by_code(int(code));
                populate_units_combo(QString::fromLatin1(source ? source->name : "off"),
                                     tab_widget<QComboBox>(this, alarm.units));
                QComboBox *item = tab_widget<QComboBox>(this, alarm.item);
                if (!item)
                    break;
                if (source)
                    item->setCurrentIndex(source->alarm_index);
                else if (code == 0)
                    item->setCurrentIndex(0); // "none"
                else
                    show_unknown_code(item, code);
            }
            break;
        case Show::AlarmLimit:
            set_edit_text(this, row->widget, text);
            // A reply for either limit reruns that alarm's unit handling, and the limit text is
            // already set when it does.
            for (const Alarm &alarm : alarms)
                if (alarm.low_id == id || alarm.high_id == id)
                    alarm_units_changed(alarm);
            break;
        case Show::LcdInterval:
            if (QComboBox *combo = tab_widget<QComboBox>(this, row->widget)) {
                // The reply counts from LCD_INTERVAL_FIRST, so a reply of LCD_INTERVAL_FIRST + 2
                // picks the third entry. An index outside the combo shows the raw code instead.
                const int index = text.toInt() - LCD_INTERVAL_FIRST;
                if (index >= 0 && index < combo->count())
                    combo->setCurrentIndex(index);
                else
                    show_unknown_code(combo, text.toLongLong());
            }
            break;
        case Show::LcdLine:
            for (const LcdLine &line : lcd_lines) {
                if (line.id != id)
                    continue;
                QComboBox *item = tab_widget<QComboBox>(this, line.item_combo);
                QComboBox *unit = tab_widget<QComboBox>(this, line.unit_combo);
                if (!item || !unit)
                    break;
                item->setCurrentIndex(lcd.item_index);
                // The item combo's slot refills the unit list only when the
                // item changes; the list the form starts with need not be
                // the item's, so make sure before choosing the unit.
                fill_lcd_unit_combo(item->currentText(), unit);
                unit->setCurrentIndex(lcd.unit_index);
                // Only lines with an enable box have their two combos enabled or greyed by the
                // decoded flag.
                if (line.enable_box) {
                    set_box_checked(this, line.enable_box, lcd.enabled);
                    item->setEnabled(lcd.enabled);
                    unit->setEnabled(lcd.enabled);
                }
            }
            break;
        }
    }

    // What the fields show now is the processor's value as rendered.
    if (field_provenance)
        for (QWidget *field : fields)
            if (field_provenance->from_processor(field, id))
                field_provenance->refilled(field);

    // The run's own values reach the recording, the trend and the plot
    // through its live session; the frames show every value that comes.
    for (const LiveValue &live : live_values)
        if (live.id == id)
            emit liveValue(id, text);
}
