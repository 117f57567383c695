/*
 * Builds the Input ranges and Output corrections from the field table once, on first use, and
 * keeps them in function-local statics. It looks up entries in the constexpr tables of
 * tab_tables.h by linear scan. It also packs LCD screen lines as item id in bits 0..11 and unit
 * code in bits 12..15. lcd_pack turns combo indices into a packed value; lcd_item_of_code and
 * lcd_unit_of_code split a packed value and decode it through lcd_unpack.
 */
#include "tab_tables.h"

#include <iterator>

namespace fields {

Rows<InputRange> input_ranges()
{
    static const QVector<InputRange> ranges = [] {
        QVector<InputRange> out;
        for (const fields::Field &f : fields::field_table()) {
            if (f.tab != fields::INPUT || f.show != Show::InUnit)
                continue;
            // Neighbouring InUnit rows that share a unit combo form one range: the first row is
            // its minimum and the next one its maximum. A range with a single row keeps max_id -1
            // and max_edit nullptr.
            if (!out.isEmpty() && qstrcmp(out.last().unit_combo, f.unit_combo) == 0) {
                out.last().max_id = f.item;
                out.last().max_edit = f.name;
            } else {
                out.append({f.unit_combo, f.item, f.name, -1, nullptr, f.measured});
            }
        }
        return out;
    }();
    return rows(ranges);
}

QStringList input_range_units(const char *unit_combo)
{
    // The form's own lists: the processor's unit first.
    static const QStringList temperature{"Fahrenheit", "Celcius"};
    static const QStringList pressure{"psi", "bar", "atm", "kPa", "kg / cm^2"};
    for (const InputRange &range : input_ranges())
        if (qstrcmp(range.unit_combo, unit_combo) == 0)
            return range.measured_id == 242 ? pressure : temperature;
    return QStringList();
}

Rows<PlainItem> output_corrections()
{
    static const QVector<PlainItem> corrections = [] {
        QVector<PlainItem> out;
        for (const fields::Field &f : fields::field_table())
            if (f.tab == fields::OUTPUT && f.item >= 0 && f.show == Show::Text)
                out.append({f.item, f.name});
        return out;
    }();
    return rows(corrections);
}

const SourceItem *source_by_code(int code)
{
    for (const SourceItem &s : source_items)
        if (s.code == code)
            return &s;
    return nullptr;
}

const SourceItem *source_by_name(const QString &name)
{
    for (const SourceItem &s : source_items)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

const MeterType *meter_type_by_code(int code)
{
    // Negative codes are refused so that the unselectable types (code -1) are found only by name.
    if (code < 0)
        return nullptr;
    for (const MeterType &m : meter_types)
        if (m.code == code)
            return &m;
    return nullptr;
}

const MeterType *meter_type_by_name(const QString &name)
{
    for (const MeterType &m : meter_types)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

const LcdLine *lcd_line_by_item_combo(const QString &object_name)
{
    for (const LcdLine &l : lcd_lines)
        if (object_name == QLatin1String(l.item_combo))
            return &l;
    return nullptr;
}

QVector<const char *> item_field_names(int id)
{
    QVector<const char *> names;
    const DisplayRow *row = display_row(id);
    if (!row)
        return names;
    // Output records list each matching output's enable, item, zero, full and fixed widgets. Alarm
    // sources list the item combo. An LCD line lists its item and unit combos, plus the enable box
    // on screens 2 and 3.
    switch (row->show) {
    case Show::OutputRecord:
        for (const AnalogOutput &out : analog_outputs)
            if (out.record_id == id)
                names << out.enable << out.item << out.zero << out.full << out.fixed;
        break;
    case Show::AlarmSource:
        for (const Alarm &alarm : alarms)
            if (alarm.source_id == id)
                names << alarm.item;
        break;
    case Show::LcdLine:
        for (const LcdLine &line : lcd_lines) {
            if (line.id != id)
                continue;
            names << line.item_combo << line.unit_combo;
            if (line.enable_box)
                names << line.enable_box;
        }
        break;
    default:
        names << row->widget;
    }
    return names;
}

// Example: Pressure (index 2) with unit index 1 ("psi") gives unit code 1 + 7 = 8, and (8 << 12) |
// 242 = 33010. Specific Gravity has no unit and packs to 71. An index outside lcd_items packs to
// 0.
int lcd_pack(int item_index, int unit_index)
{
    if (item_index < 0 || item_index >= int(std::size(lcd_items)))
        return 0;
    const LcdItem &item = lcd_items[item_index];
    if (item.first_unit_code == 0)
        return item.item_id;
    // A unit combo without a current entry would otherwise give the unit
    // code below the item's range, i.e. a unit of another quantity; the
    // item's first unit is what the processor then shows anyway.
    const int unit = unit_index < 0 ? 0 : unit_index;
    return (((unit + item.first_unit_code) & 0xF) << 12) | item.item_id;
}

// An item code not in lcd_items leaves both indices 0, which is Density with its first unit.
// Example: codes 242 and 8 give item 2, unit 1. Null out-pointers are skipped.
void lcd_unpack(int item_code, int unit_code, int *item_index, int *unit_index)
{
    int item = 0;
    int unit = 0;
    for (int i = 0; i < int(std::size(lcd_items)); ++i) {
        if (lcd_items[i].item_id != item_code)
            continue;
        item = i;
        unit = lcd_items[i].first_unit_code == 0 ? 0 : unit_code - lcd_items[i].first_unit_code;
        break;
    }
    if (item_index)
        *item_index = item;
    if (unit_index)
        *unit_index = unit;
}

QString lcd_wire_text(int packed)
{
    // Takes the low 16 bits as signed: 33010 is sent as "-32526".
    return QString::number(int(int16_t(uint16_t(packed & 0xFFFF))));
}

int lcd_item_index(const QString &name)
{
    for (int i = 0; i < int(std::size(lcd_items)); ++i)
        if (name == QLatin1String(lcd_items[i].name))
            return i;
    return -1;
}

int lcd_item_of_code(int packed)
{
    int item = 0;
    lcd_unpack(packed & 0xFFF, (packed >> 12) & 0xF, &item, nullptr);
    return item;
}

QStringList lcd_units(int item_index)
{
    // Built once; the member pointer picks the item's list, and items without units or outside the
    // table get an empty list.
    static const UnitLists lists;
    if (item_index < 0 || item_index >= int(std::size(lcd_items)) || !lcd_items[item_index].units)
        return QStringList();
    return lists.*lcd_items[item_index].units;
}

QString lcd_unit_of_code(int packed)
{
    int item = 0;
    int unit = 0;
    lcd_unpack(packed & 0xFFF, (packed >> 12) & 0xF, &item, &unit);
    // value() returns "" for an index outside the list, for example when the unit code is below
    // the item's first code.
    return lcd_units(item).value(unit);
}

// The two calibration density fields start at "0.0"; every other field starts empty.
const char *start_text(const char *field)
{
    for (const char *density : K0_DENSITY_FIELDS)
        if (qstrcmp(density, field) == 0)
            return "0.0";
    return "";
}

} // namespace fields
