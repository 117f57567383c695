// The settings tabs as data: which item each widget shows, how a tab is
// read back from the processor and how its Save writes it. The dispatch,
// the read-back, the saves and the configuration file code all walk these
// tables, so a widget/item pairing lives in exactly one place.
//
// Widgets are named by their form object names; tab_widget() in
// tab_widgets.h resolves them on a window.
#pragma once

#include "mainwindow.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstddef>
#include <cstdint>

class QComboBox;

namespace tabs {

// A view of a constant table.
template <class T> struct Rows {
    const T *first;
    std::size_t count;
    const T *begin() const { return first; }
    const T *end() const { return first + count; }
};
template <class T, std::size_t N> constexpr Rows<T> rows(const T (&a)[N])
{
    return {a, N};
}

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
// Unit families offered by the output and alarm unit combos. A null list
// means "no unit": the combo is emptied. Names not listed leave it alone.

struct UnitFamily {
    const char *item_name;
    QStringList MainWindow::*units; // nullptr: quantity without unit
};

inline constexpr UnitFamily output_unit_families[] = {
    {"off", nullptr},
    {"none", nullptr}, // the alarms' "none" entry: its limits show as stored
    {"Specific Gravity", nullptr},
    {"API Gravity", nullptr},
    {"Density", &MainWindow::density_units},
    {"Pressure", &MainWindow::pressure_units},
    {"Fluid Temp", &MainWindow::temperature_units},
    {"Case Temp", &MainWindow::temperature_units},
    {"Ext Temp", &MainWindow::temperature_units},
};

// ---------------------------------------------------------------------------
// Input tab: each analog input range and the unit combo it is shown in.

struct InputRange {
    const char *unit_combo;
    int min_id;
    const char *min_edit;
    int max_id;
    const char *max_edit;
};

inline constexpr InputRange input_ranges[] = {
    {"fluid_temp_unit", 51, "fluid_temp_min", 52, "fluid_temp_max"},
    {"case_temp_unit", 234, "case_temp_min", 235, "case_temp_max"},
    {"aux1_fluid_pressure_unit", 227, "aux1_fluid_pressure_min", 228, "aux1_fluid_pressure_max"},
    {"aux2_temp_probe_unit", 232, "aux2_temp_probe_min", 233, "aux2_temp_probe_max"},
};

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
    void (MainWindow::*units_changed)(QString);
    void (MainWindow::*item_changed)(QString);
};

inline constexpr AnalogOutput analog_outputs[] = {
    {123, "output_1_enable", "output_item_1", "output_units_1", "output_zero_1", "output_full_1",
     "output_fixed_1", 126, "output_fixed_1_enable",
     &MainWindow::on_output_units_1_currentIndexChanged,
     &MainWindow::on_output_item_1_currentIndexChanged},
    {124, "output_2_enable", "output_item_2", "output_units_2", "output_zero_2", "output_full_2",
     "output_fixed_2", 127, "output_fixed_2_enable",
     &MainWindow::on_output_units_2_currentIndexChanged,
     &MainWindow::on_output_item_2_currentIndexChanged},
};

// The fixed output value is a current in mA within the loop's range.
inline constexpr float OUTPUT_LOW_MA = 4.0f;
inline constexpr float OUTPUT_HIGH_MA = 20.0f;

// Output calibration corrections, written as typed.
struct PlainItem {
    int id;
    const char *widget;
};

inline constexpr PlainItem output_corrections[] = {
    {256, "output_4ma_corr_1"},
    {257, "output_20ma_corr_1"},
    {258, "output_4ma_corr_2"},
    {259, "output_20ma_corr_2"},
};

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
    void (MainWindow::*units_changed)(QString);
};

inline constexpr Alarm alarms[] = {
    {289, "alarm_enable_1", 288, "alarm_item_1", "alarm_units_1", 290, "low_alarm_1", 291,
     "high_alarm_1", &MainWindow::on_alarm_units_1_currentIndexChanged},
    {294, "alarm_enable_2", 293, "alarm_item_2", "alarm_units_2", 295, "low_alarm_2", 296,
     "high_alarm_2", &MainWindow::on_alarm_units_2_currentIndexChanged},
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
    int first_unit_code;            // 0: no unit
    QStringList MainWindow::*units; // nullptr: unit combo empty
};

inline constexpr LcdItem lcd_items[] = {
    {"Density", 70, 1, &MainWindow::density_units},
    {"Fluid Temp", 65, 5, &MainWindow::temperature_units},
    {"Pressure", 242, 7, &MainWindow::pressure_units},
    {"Period", 237, 12, &MainWindow::period_units},
    {"Frequency", 60, 13, &MainWindow::frequency_units},
    {"Specific Gravity", 71, 0, nullptr},
    {"API Gravity", 59, 0, nullptr},
};

// Unit lists by item name for the LCD unit combos ("Case Temp" is known to
// the unit refill although no LCD item carries it).
inline constexpr UnitFamily lcd_unit_families[] = {
    {"Density", &MainWindow::density_units},        {"Pressure", &MainWindow::pressure_units},
    {"Fluid Temp", &MainWindow::temperature_units}, {"Case Temp", &MainWindow::temperature_units},
    {"Frequency", &MainWindow::frequency_units},    {"Period", &MainWindow::period_units},
};

inline constexpr int LCD_INTERVAL_ID = 205;
inline constexpr int LCD_INTERVAL_FIRST = 2; // seconds shown by the combo's first entry
inline constexpr const char *LCD_INTERVAL_COMBO = "lcd_display_time_interval_ComboBox";

struct LcdLine {
    int id;
    const char *item_combo;
    const char *unit_combo;
    const char *enable_box; // nullptr: screen 1, always on
    void (MainWindow::*item_changed)(QString);
};

inline constexpr LcdLine lcd_lines[] = {
    {206, "LCDScreen1ItemComboBox1", "LCDScreen1UnitComboBox1", nullptr,
     &MainWindow::on_LCDScreen1ItemComboBox1_currentIndexChanged},
    {207, "LCDScreen1ItemComboBox2", "LCDScreen1UnitComboBox2", nullptr,
     &MainWindow::on_LCDScreen1ItemComboBox2_currentIndexChanged},
    {208, "LCDScreen2ItemComboBox1", "LCDScreen2UnitComboBox1", "LCDScreen2EnablecheckBox",
     &MainWindow::on_LCDScreen2ItemComboBox1_currentIndexChanged},
    {209, "LCDScreen2ItemComboBox2", "LCDScreen2UnitComboBox2", "LCDScreen2EnablecheckBox",
     &MainWindow::on_LCDScreen2ItemComboBox2_currentIndexChanged},
    {210, "LCDScreen3ItemComboBox1", "LCDScreen3UnitComboBox1", "LCDScreen3EnablecheckBox",
     &MainWindow::on_LCDScreen3ItemComboBox1_currentIndexChanged},
    {211, "LCDScreen3ItemComboBox2", "LCDScreen3UnitComboBox2", "LCDScreen3EnablecheckBox",
     &MainWindow::on_LCDScreen3ItemComboBox2_currentIndexChanged},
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

// ---------------------------------------------------------------------------
// Item dispatch: how a reported item reaches its widget.

enum class Show {
    Text,              // line edit shows the value text
    CheckedIfOne,      // check box checked exactly when the text is "1"
    CheckedIfPositive, // check box checked when the text as integer is > 0
    InUnit,            // line edit shows the base value in the unit combo's unit
    Date,              // date edit takes the text parsed as "M/d/yyyy"
    Fixed4,            // line edit shows the number with 4 decimals
    MeterType,         // item 4: combo, label and coefficient enables
    OutputRecord,      // range record of an analog output
    AlarmSource,       // source item code of an alarm
    AlarmLimit,        // alarm limit, re-rendered in the alarm's unit
    LcdInterval,       // combo index = seconds - 2
    LcdLine,           // LCD screen line
};

struct DisplayRow {
    int id;
    const char *widget; // nullptr where the handler finds its widgets itself
    Show show;
    const char *unit_combo = nullptr;
};

inline constexpr DisplayRow display_rows[] = {
    // Main
    {1, "rs485_id", Show::Text},
    {3, "model_number_major", Show::Text},
    {4, "meter_type_combo_box", Show::MeterType},
    {5, "processor_serial_number", Show::Text},
    {6, "serial_number", Show::Text},
    {20, "firmware_revision", Show::Text},
    {223, "tag_number", Show::Text},
    {224, "amplifier_serial_number", Show::Text},
    {225, "calibration_date", Show::Date},
    // Input
    {51, "fluid_temp_min", Show::InUnit, "fluid_temp_unit"},
    {52, "fluid_temp_max", Show::InUnit, "fluid_temp_unit"},
    {234, "case_temp_min", Show::InUnit, "case_temp_unit"},
    {235, "case_temp_max", Show::InUnit, "case_temp_unit"},
    {227, "aux1_fluid_pressure_min", Show::InUnit, "aux1_fluid_pressure_unit"},
    {228, "aux1_fluid_pressure_max", Show::InUnit, "aux1_fluid_pressure_unit"},
    {232, "aux2_temp_probe_min", Show::InUnit, "aux2_temp_probe_unit"},
    {233, "aux2_temp_probe_max", Show::InUnit, "aux2_temp_probe_unit"},
    {249, "aux1_slope_corr", Show::Text},
    {250, "aux1_offset_corr", Show::Text},
    {251, "aux2_slope_corr", Show::Text},
    {252, "aux2_offset_corr", Show::Text},
    {100, "external_temp_enable", Show::CheckedIfOne},
    // Output
    {123, nullptr, Show::OutputRecord},
    {124, nullptr, Show::OutputRecord},
    {126, "output_fixed_1_enable", Show::CheckedIfOne},
    {127, "output_fixed_2_enable", Show::CheckedIfOne},
    {256, "output_4ma_corr_1", Show::Text},
    {257, "output_20ma_corr_1", Show::Text},
    {258, "output_4ma_corr_2", Show::Text},
    {259, "output_20ma_corr_2", Show::Text},
    {288, nullptr, Show::AlarmSource},
    {289, "alarm_enable_1", Show::CheckedIfOne},
    {290, "low_alarm_1", Show::AlarmLimit},
    {291, "high_alarm_1", Show::AlarmLimit},
    {293, nullptr, Show::AlarmSource},
    {294, "alarm_enable_2", Show::CheckedIfOne},
    {295, "low_alarm_2", Show::AlarmLimit},
    {296, "high_alarm_2", Show::AlarmLimit},
    // Density
    {90, "ktv_edit", Show::Text},
    {91, "kt0_edit", Show::Text},
    {92, "kt1_edit", Show::Text},
    {93, "kt2_edit", Show::Text},
    {94, "kt3_edit", Show::Text},
    {95, "kt4_edit", Show::Text},
    {96, "kt5_edit", Show::Text},
    {76, "tref_edit", Show::Text},
    {194, "k0_calculated", Show::Text},
    {183, "kt6_edit", Show::Text},
    {184, "kt7_edit", Show::Text},
    {185, "kt8_edit", Show::Text},
    {186, "kt9_edit", Show::Text},
    {187, "kt10_edit", Show::Text},
    {188, "ktn0_edit", Show::Text},
    {189, "ktn1_edit", Show::Text},
    {190, "ktn2_edit", Show::Text},
    {191, "tc_edit", Show::Text},
    {192, "dr_edit", Show::Text},
    {72, "k0_edit", Show::Text},
    {155, "k1_edit", Show::Text},
    {73, "k2_edit", Show::Text},
    {97, "kpv_edit", Show::Text},
    {98, "kp0_edit", Show::Text},
    {99, "kp1_edit", Show::Text},
    {102, "kp2_edit", Show::Text},
    {103, "kp3_edit", Show::Text},
    {197, "pref_edit", Show::Text},
    {193, "K0_enable", Show::CheckedIfPositive},
    // Sampling, Meter Proving, LCD Display
    {64, "tube_freq_damping", Show::Text},
    {62, "tube_freq_min", Show::Text},
    {63, "tube_freq_max", Show::Text},
    {195, "period_max_change", Show::Text},
    {196, "period_change_samples", Show::Text},
    {179, "DMF_value", Show::Fixed4},
    {205, "lcd_display_time_interval_ComboBox", Show::LcdInterval},
    {206, nullptr, Show::LcdLine},
    {207, nullptr, Show::LcdLine},
    {208, nullptr, Show::LcdLine},
    {209, nullptr, Show::LcdLine},
    {210, nullptr, Show::LcdLine},
    {211, nullptr, Show::LcdLine},
};

const DisplayRow *display_row(int id);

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

// ---------------------------------------------------------------------------
// Tab read-back: the fixed sequence of clears and reads of each settings tab.

enum class ReadOp {
    Clear,   // empty a line edit or date edit
    Uncheck, // uncheck a check box
    Read,    // queue a read of the item
};

struct ReadStep {
    ReadOp op;
    const char *widget;
    int id;
};

constexpr ReadStep clear_field(const char *w)
{
    return {ReadOp::Clear, w, -1};
}
constexpr ReadStep uncheck_box(const char *w)
{
    return {ReadOp::Uncheck, w, -1};
}
constexpr ReadStep read_item(int id)
{
    return {ReadOp::Read, nullptr, id};
}

inline constexpr ReadStep main_reads[] = {
    clear_field("rs485_id"),
    read_item(1),
    clear_field("model_number_major"),
    read_item(3),
    clear_field("processor_serial_number"),
    read_item(5),
    clear_field("serial_number"),
    read_item(6),
    clear_field("amplifier_serial_number"),
    read_item(224),
    clear_field("tag_number"),
    read_item(223),
    clear_field("calibration_date"),
    read_item(225),
    read_item(4),
    clear_field("firmware_revision"),
    read_item(20),
};

inline constexpr ReadStep input_reads[] = {
    clear_field("fluid_temp_min"),
    read_item(51),
    clear_field("fluid_temp_max"),
    read_item(52),
    clear_field("case_temp_min"),
    read_item(234),
    clear_field("case_temp_max"),
    read_item(235),
    clear_field("aux1_fluid_pressure_min"),
    read_item(227),
    clear_field("aux1_fluid_pressure_max"),
    read_item(228),
    clear_field("aux2_temp_probe_min"),
    read_item(232),
    clear_field("aux2_temp_probe_max"),
    read_item(233),
    read_item(100),
    read_item(249),
    read_item(250),
    read_item(251),
    read_item(252),
};

// Each alarm's enable and source arrive before its limits, so the limits
// find the alarm's unit list in place.
inline constexpr ReadStep output_reads[] = {
    clear_field("output_zero_1"),
    clear_field("output_full_1"),
    clear_field("output_fixed_1"),
    read_item(123),
    read_item(126),
    clear_field("output_zero_2"),
    clear_field("output_full_2"),
    clear_field("output_fixed_2"),
    read_item(124),
    read_item(127),
    clear_field("output_4ma_corr_1"),
    read_item(256),
    clear_field("output_20ma_corr_1"),
    read_item(257),
    clear_field("output_4ma_corr_2"),
    read_item(258),
    clear_field("output_20ma_corr_2"),
    read_item(259),
    clear_field("low_alarm_1"),
    clear_field("high_alarm_1"),
    clear_field("low_alarm_2"),
    clear_field("high_alarm_2"),
    read_item(289),
    read_item(288),
    read_item(290),
    read_item(291),
    read_item(294),
    read_item(293),
    read_item(295),
    read_item(296),
};

// The meter type is read first, so that the coefficient fields are enabled
// for the meter before their values arrive.
inline constexpr ReadStep density_reads[] = {
    clear_field("k0_edit"),
    clear_field("k1_edit"),
    clear_field("k2_edit"),
    clear_field("ktv_edit"),
    clear_field("kt0_edit"),
    clear_field("kt1_edit"),
    clear_field("kt2_edit"),
    clear_field("kt3_edit"),
    clear_field("kt4_edit"),
    clear_field("kt5_edit"),
    clear_field("tref_edit"),
    clear_field("kpv_edit"),
    clear_field("kp0_edit"),
    clear_field("kp1_edit"),
    clear_field("kp2_edit"),
    clear_field("kp3_edit"),
    clear_field("pref_edit"),
    clear_field("kt6_edit"),
    clear_field("kt7_edit"),
    clear_field("kt8_edit"),
    clear_field("kt9_edit"),
    clear_field("kt10_edit"),
    clear_field("ktn0_edit"),
    clear_field("ktn1_edit"),
    clear_field("ktn2_edit"),
    clear_field("tc_edit"),
    clear_field("dr_edit"),
    uncheck_box("K0_enable"),
    clear_field("k0_calculated"),
    read_item(4),
    read_item(72),
    read_item(155),
    read_item(73),
    read_item(90),
    read_item(91),
    read_item(92),
    read_item(93),
    read_item(94),
    read_item(95),
    read_item(96),
    read_item(76),
    read_item(97),
    read_item(98),
    read_item(99),
    read_item(102),
    read_item(103),
    read_item(197),
    read_item(183),
    read_item(184),
    read_item(185),
    read_item(186),
    read_item(187),
    read_item(188),
    read_item(189),
    read_item(190),
    read_item(191),
    read_item(192),
    read_item(193),
    read_item(194),
};

inline constexpr ReadStep sampling_reads[] = {
    clear_field("tube_freq_damping"),     read_item(64),
    clear_field("tube_freq_min"),         read_item(62),
    clear_field("tube_freq_max"),         read_item(63),
    clear_field("period_max_change"),     read_item(195),
    clear_field("period_change_samples"), read_item(196),
};

inline constexpr ReadStep meter_proving_reads[] = {clear_field("DMF_value"), read_item(179)};

inline constexpr ReadStep lcd_reads[] = {
    read_item(205), read_item(206), read_item(207), read_item(208),
    read_item(209), read_item(210), read_item(211),
};

// Indexed by tab index 0 (Main) .. 6 (LCD Display).
inline constexpr Rows<ReadStep> tab_reads[] = {
    rows(main_reads),     rows(input_reads),         rows(output_reads), rows(density_reads),
    rows(sampling_reads), rows(meter_proving_reads), rows(lcd_reads),
};
inline constexpr int SETTINGS_TAB_COUNT = 7;

// ---------------------------------------------------------------------------
// Tab saves: what each Save writes, in order.

enum class Write {
    Text,          // the line edit's text as typed
    OneIfChecked,  // "1" when the check box is checked, else "0"
    InBaseUnit,    // the line edit's number converted from the unit combo's unit
    Date,          // the date edit's date as "MM/dd/yyyy"
    MeterTypeCode, // the meter type combo's text as its code; nothing for unknown text
};

// Access levels: 0 Factory, 1 Administrator, 2 User.
enum Level : int { FACTORY = 0, ADMINISTRATOR = 1, USER = 2 };

struct SaveRow {
    int id;
    const char *widget;
    Write write;
    const char *unit_combo = nullptr;
    int lowest_level = USER; // written at this level and every level above it
    // Rows of one group are written together or not at all (the two ends of
    // an input's range, a slope with its offset).
    const char *group = nullptr;
};

inline constexpr SaveRow main_writes[] = {
    {1, "rs485_id", Write::Text},
    {3, "model_number_major", Write::Text},
    {5, "processor_serial_number", Write::Text},
    {6, "serial_number", Write::Text},
    {224, "amplifier_serial_number", Write::Text},
    {223, "tag_number", Write::Text},
    {225, "calibration_date", Write::Date},
    {4, "meter_type_combo_box", Write::MeterTypeCode},
};

inline constexpr SaveRow input_writes[] = {
    {51, "fluid_temp_min", Write::InBaseUnit, "fluid_temp_unit", USER, "Fluid Temperature range"},
    {52, "fluid_temp_max", Write::InBaseUnit, "fluid_temp_unit", USER, "Fluid Temperature range"},
    {234, "case_temp_min", Write::InBaseUnit, "case_temp_unit", USER, "Case Temperature range"},
    {235, "case_temp_max", Write::InBaseUnit, "case_temp_unit", USER, "Case Temperature range"},
    {227, "aux1_fluid_pressure_min", Write::InBaseUnit, "aux1_fluid_pressure_unit", USER,
     "Aux 1 range"},
    {228, "aux1_fluid_pressure_max", Write::InBaseUnit, "aux1_fluid_pressure_unit", USER,
     "Aux 1 range"},
    {232, "aux2_temp_probe_min", Write::InBaseUnit, "aux2_temp_probe_unit", USER, "Aux 2 range"},
    {233, "aux2_temp_probe_max", Write::InBaseUnit, "aux2_temp_probe_unit", USER, "Aux 2 range"},
    {249, "aux1_slope_corr", Write::Text, nullptr, USER, "Aux 1 calibration"},
    {250, "aux1_offset_corr", Write::Text, nullptr, USER, "Aux 1 calibration"},
    {251, "aux2_slope_corr", Write::Text, nullptr, USER, "Aux 2 calibration"},
    {252, "aux2_offset_corr", Write::Text, nullptr, USER, "Aux 2 calibration"},
    {100, "external_temp_enable", Write::OneIfChecked},
};

inline constexpr SaveRow density_writes[] = {
    {72, "k0_edit", Write::Text},
    {155, "k1_edit", Write::Text},
    {73, "k2_edit", Write::Text},
    {90, "ktv_edit", Write::Text, nullptr, FACTORY},
    {91, "kt0_edit", Write::Text, nullptr, FACTORY},
    {92, "kt1_edit", Write::Text, nullptr, FACTORY},
    {93, "kt2_edit", Write::Text, nullptr, FACTORY},
    {94, "kt3_edit", Write::Text, nullptr, FACTORY},
    {95, "kt4_edit", Write::Text, nullptr, FACTORY},
    {96, "kt5_edit", Write::Text, nullptr, FACTORY},
    {76, "tref_edit", Write::Text, nullptr, FACTORY},
    {97, "kpv_edit", Write::Text, nullptr, FACTORY},
    {98, "kp0_edit", Write::Text, nullptr, FACTORY},
    {99, "kp1_edit", Write::Text, nullptr, FACTORY},
    {102, "kp2_edit", Write::Text, nullptr, FACTORY},
    {103, "kp3_edit", Write::Text, nullptr, FACTORY},
    {197, "pref_edit", Write::Text, nullptr, FACTORY},
    {183, "kt6_edit", Write::Text, nullptr, FACTORY},
    {184, "kt7_edit", Write::Text, nullptr, FACTORY},
    {185, "kt8_edit", Write::Text, nullptr, FACTORY},
    {186, "kt9_edit", Write::Text, nullptr, FACTORY},
    {187, "kt10_edit", Write::Text, nullptr, FACTORY},
    {188, "ktn0_edit", Write::Text, nullptr, FACTORY},
    {189, "ktn1_edit", Write::Text, nullptr, FACTORY},
    {190, "ktn2_edit", Write::Text, nullptr, FACTORY},
    {191, "tc_edit", Write::Text, nullptr, FACTORY},
    {192, "dr_edit", Write::Text, nullptr, FACTORY},
    {193, "K0_enable", Write::OneIfChecked, nullptr, ADMINISTRATOR},
    {194, "k0_calculated", Write::Text, nullptr, ADMINISTRATOR},
};

inline constexpr SaveRow sampling_writes[] = {
    {64, "tube_freq_damping", Write::Text},      {62, "tube_freq_min", Write::Text},
    {63, "tube_freq_max", Write::Text},          {195, "period_max_change", Write::Text},
    {196, "period_change_samples", Write::Text},
};

inline constexpr SaveRow meter_proving_writes[] = {
    {179, "DMF_value", Write::Text},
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

} // namespace tabs
