// The settings tabs as data beyond the single settings: the parts of the
// output records, alarms and LCD lines, the meter types and the choices
// their combos offer. Which item each field shows, how a tab is read back
// and how its Save writes it come from the field table (field_table.h).
//
// Widgets are named by their form object names; nothing here knows widgets.
#pragma once

#include "field_table.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>

namespace fields {

// ---------------------------------------------------------------------------
// Process values that drive an analog output or an alarm. The alarm item
// combos carry an extra "none" entry in front, hence the shifted index.

struct SourceItem {
    int code; // item id of the process value
    const char *name;
    int output_index;
    int alarm_index;
};

inline constexpr SourceItem source_items[] = {
    {70, "Density", 0, 1},    {71, "Specific Gravity", 1, 2}, {242, "Pressure", 2, 3},
    {65, "Fluid Temp", 3, 4}, {248, "Ext Temp", 4, 5},        {59, "API Gravity", 5, 6},
};

const SourceItem *source_by_code(int code);
const SourceItem *source_by_name(const QString &name);

// ---------------------------------------------------------------------------
// The unit lists the unit combos offer, in the order of the processor's
// unit codes.

struct UnitLists {
    QStringList density_units{"gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3"};
    QStringList pressure_units{"bar", "psi", "atm", "kPa", "kg / cm^2"};
    QStringList temperature_units{"Fahrenheit", "Celcius"};
    QStringList frequency_units{"Hz", "kHz"};
    QStringList period_units{"uS"};
};

// Unit families offered by the output and alarm unit combos. A null list
// means "no unit": the combo is emptied. Names not listed leave it alone.

struct UnitFamily {
    const char *item_name;
    QStringList UnitLists::*units; // nullptr: quantity without unit
};

inline constexpr UnitFamily output_unit_families[] = {
    {"off", nullptr},
    {"none", nullptr}, // the alarms' "none" entry: its limits show as stored
    {"Specific Gravity", nullptr},
    {"API Gravity", nullptr},
    {"Density", &UnitLists::density_units},
    {"Pressure", &UnitLists::pressure_units},
    {"Fluid Temp", &UnitLists::temperature_units},
    {"Case Temp", &UnitLists::temperature_units},
    {"Ext Temp", &UnitLists::temperature_units},
};

// ---------------------------------------------------------------------------
// Input tab: each analog input range and the unit combo it is shown in.

struct InputRange {
    const char *unit_combo;
    int min_id;
    const char *min_edit;
    int max_id;
    const char *max_edit;
    int measured_id; // the live value the range bounds
};

// The Input tab's ranges in tab order, from the field table.
Rows<InputRange> input_ranges();
// The units an Input range's unit combo offers, as the form lists them.
QStringList input_range_units(const char *unit_combo);

// ---------------------------------------------------------------------------
// Output tab: the two analog outputs (range records) and the two alarms.

struct AnalogOutput {
    int record_id;
    const char *enable;
    const char *item;
    const char *units;
    const char *zero;
    const char *full;
    const char *fixed;
    int fixed_enable_id;
    const char *fixed_enable;
};

inline constexpr AnalogOutput analog_outputs[] = {
    {123, "output_1_enable", "output_item_1", "output_units_1", "output_zero_1", "output_full_1",
     "output_fixed_1", 126, "output_fixed_1_enable"},
    {124, "output_2_enable", "output_item_2", "output_units_2", "output_zero_2", "output_full_2",
     "output_fixed_2", 127, "output_fixed_2_enable"},
};

// The fixed output value is a current in mA within the loop's range.
inline constexpr float OUTPUT_LOW_MA = 4.0f;
inline constexpr float OUTPUT_HIGH_MA = 20.0f;

// Output calibration corrections, written as typed.
struct PlainItem {
    int id;
    const char *widget;
};

// The four corrections in tab order, from the field table.
Rows<PlainItem> output_corrections();

struct Alarm {
    int enable_id;
    const char *enable;
    int source_id;
    const char *item;
    const char *units;
    int low_id;
    const char *low;
    int high_id;
    const char *high;
};

inline constexpr Alarm alarms[] = {
    {289, "alarm_enable_1", 288, "alarm_item_1", "alarm_units_1", 290, "low_alarm_1", 291,
     "high_alarm_1"},
    {294, "alarm_enable_2", 293, "alarm_item_2", "alarm_units_2", 295, "low_alarm_2", 296,
     "high_alarm_2"},
};

// ---------------------------------------------------------------------------
// Meter types (item 4). Codes -1 have a picture but cannot be selected.

struct MeterType {
    int code;
    const char *name;
    const char *picture;
};

inline constexpr MeterType meter_types[] = {
    {0, "M714", ":M714_Meter.jpg"},
    {1, "JDL", ":JDL_Meter.jpg"},
    {2, "4HX2", ":4HX2.jpg"},
    {3, "QRX_M714", ":QRX_M714_Meter.jpg"},
    {4, "Ext. Meter", ":EXT_Meter.jpg"},
    {-1, "RQM", ":RQM_Meter.jpg"},
    {-1, "WZN", ":WZN_Meter.jpg"},
};

const MeterType *meter_type_by_code(int code); // codes 0 .. 4 only
const MeterType *meter_type_by_name(const QString &name);

// Which Density coefficient fields each meter type uses, by type code 0 .. 4.
struct CoefficientUse {
    const char *edit;
    bool on[5];
};

inline constexpr CoefficientUse coefficient_use[] = {
    // M714   JDL   4HX2   QRX    Ext
    {"ktv_edit", {true, false, true, true, false}},
    {"kt0_edit", {true, true, true, true, false}},
    {"kt2_edit", {false, true, true, false, true}},
    {"kt3_edit", {false, true, true, false, true}},
    {"kt4_edit", {false, true, true, false, false}},
    {"kt5_edit", {false, true, false, false, false}},
    {"kt6_edit", {false, true, false, false, false}},
    {"kt7_edit", {false, true, false, false, false}},
    {"kt8_edit", {false, true, false, false, false}},
    {"kt9_edit", {false, true, false, false, false}},
    {"kt10_edit", {false, true, false, false, false}},
    {"ktn0_edit", {false, true, false, false, false}},
    {"ktn1_edit", {false, true, false, false, false}},
    {"ktn2_edit", {false, true, false, false, false}},
    {"tc_edit", {false, true, false, false, true}},
    {"dr_edit", {false, true, false, false, true}},
    {"pref_edit", {false, false, false, true, true}},
    {"kp0_edit", {true, true, true, true, false}},
    {"kp2_edit", {false, false, false, false, true}},
    {"kp3_edit", {false, false, false, false, true}},
    {"kpv_edit", {true, true, true, true, false}},
};

// ---------------------------------------------------------------------------
// LCD screens. A line is item id (bits 0..11) and unit code (bits 12..15);
// the unit code is the unit combo's index plus the item's first code.

struct LcdItem {
    const char *name;
    int item_id;
    int first_unit_code;           // 0: no unit
    QStringList UnitLists::*units; // nullptr: unit combo empty
};

inline constexpr LcdItem lcd_items[] = {
    {"Density", 70, 1, &UnitLists::density_units},
    {"Fluid Temp", 65, 5, &UnitLists::temperature_units},
    {"Pressure", 242, 7, &UnitLists::pressure_units},
    {"Period", 237, 12, &UnitLists::period_units},
    {"Frequency", 60, 13, &UnitLists::frequency_units},
    {"Specific Gravity", 71, 0, nullptr},
    {"API Gravity", 59, 0, nullptr},
};

// Unit lists by item name for the LCD unit combos ("Case Temp" is known to
// the unit refill although no LCD item carries it).
inline constexpr UnitFamily lcd_unit_families[] = {
    {"Density", &UnitLists::density_units},        {"Pressure", &UnitLists::pressure_units},
    {"Fluid Temp", &UnitLists::temperature_units}, {"Case Temp", &UnitLists::temperature_units},
    {"Frequency", &UnitLists::frequency_units},    {"Period", &UnitLists::period_units},
};

inline constexpr int LCD_INTERVAL_ID = 205;
inline constexpr int LCD_INTERVAL_FIRST = 2; // seconds shown by the combo's first entry
inline constexpr int LCD_INTERVAL_LAST = 10; // and by its last
inline constexpr const char *LCD_INTERVAL_COMBO = "lcd_display_time_interval_ComboBox";

struct LcdLine {
    int id;
    const char *item_combo;
    const char *unit_combo;
    const char *enable_box; // nullptr: screen 1, always on
};

inline constexpr LcdLine lcd_lines[] = {
    {206, "LCDScreen1ItemComboBox1", "LCDScreen1UnitComboBox1", nullptr},
    {207, "LCDScreen1ItemComboBox2", "LCDScreen1UnitComboBox2", nullptr},
    {208, "LCDScreen2ItemComboBox1", "LCDScreen2UnitComboBox1", "LCDScreen2EnablecheckBox"},
    {209, "LCDScreen2ItemComboBox2", "LCDScreen2UnitComboBox2", "LCDScreen2EnablecheckBox"},
    {210, "LCDScreen3ItemComboBox1", "LCDScreen3UnitComboBox1", "LCDScreen3EnablecheckBox"},
    {211, "LCDScreen3ItemComboBox2", "LCDScreen3UnitComboBox2", "LCDScreen3EnablecheckBox"},
};

const LcdLine *lcd_line_by_item_combo(const QString &object_name);

struct LcdScreen {
    const char *enable_box;
    const char *combos[4];
};

inline constexpr LcdScreen lcd_switchable_screens[] = {
    {"LCDScreen2EnablecheckBox",
     {"LCDScreen2ItemComboBox1", "LCDScreen2ItemComboBox2", "LCDScreen2UnitComboBox1",
      "LCDScreen2UnitComboBox2"}},
    {"LCDScreen3EnablecheckBox",
     {"LCDScreen3ItemComboBox1", "LCDScreen3ItemComboBox2", "LCDScreen3UnitComboBox1",
      "LCDScreen3UnitComboBox2"}},
};

// Packs a line from an item index and a unit index (-1: none chosen).
int lcd_pack(int item_index, int unit_index);
// Unpacks a line's codes into item and unit indices.
void lcd_unpack(int item_code, int unit_code, int *item_index, int *unit_index);
// A packed line as the processor takes it: a signed 16-bit decimal.
QString lcd_wire_text(int packed);
// The index into lcd_items of the entry named `name`; -1 for none.
int lcd_item_index(const QString &name);
// A packed line's item index, and the unit its item's list shows for it
// ("" for an item without unit).
int lcd_item_of_code(int packed);
QString lcd_unit_of_code(int packed);
// The units a line offers for entry `item_index` of the item list.
QStringList lcd_units(int item_index);
// A switchable screen is on when either of its lines shows something;
// `code` gives a line's packed value by item id.
template <class Code> bool lcd_screen_on(const char *enable_box, Code code)
{
    bool on = false;
    for (const LcdLine &line : lcd_lines)
        if (line.enable_box && qstrcmp(line.enable_box, enable_box) == 0)
            on = on || code(line.id) != 0;
    return on;
}

// ---------------------------------------------------------------------------
// Item dispatch: how a reported item reaches its widget.

// The form widgets a reply for item `id` fills (empty for items no settings
// tab shows): a Save may write them only while they show that reply.
QVector<const char *> item_field_names(int id);

// Live process values handed to the Display/Record tab, by display name.
struct LiveValue {
    int id;
    const char *name;
};

inline constexpr LiveValue live_values[] = {
    {70, "Density"},          {150, "DU"},         {151, "DT"},
    {60, "Frequency"},        {237, "Period"},     {65, "Fluid Temp"},
    {136, "Case Temp"},       {248, "Ext Temp"},   {242, "Pressure"},
    {71, "Specific Gravity"}, {59, "API Gravity"}, {120, "Output 1"},
    {121, "Output 2"},
};

// The K0 field calibration: the calculated K0 and the switch that makes the
// processor use it.
inline constexpr int K0_ENABLE_ID = 193;
inline constexpr int K0_CALCULATED_ID = 194;
inline constexpr const char *K0_CALCULATED = "k0_calculated";
inline constexpr const char *K0_ENABLE = "K0_enable";
inline constexpr int METER_FACTOR_ID = 179;
inline constexpr const char *METER_FACTOR = "DMF_value";

// The calibration densities of the K0 offset: typed by the user, never
// read from or written to the processor.
inline constexpr const char *K0_DENSITY_FIELDS[] = {"meter_density", "actual_density"};

// What a freshly started form shows in a field the processor does not fill
// (the calibration densities), "" for others.
const char *start_text(const char *field);

} // namespace fields
