/*
 * One table of configuration fields, one row per widget, drives every list the program derives
 * about them: display rows for live values, per-tab read sequences and Save writes, configuration
 * file sections, report sheet rows and what an upload leaves out at a given level. Each list is
 * built from the table the first time it is asked for and kept in a function-local static, so
 * later calls only hand out views of it or references to it. The places in a row's at() set the
 * order of displays, clears, reads, saves and sheet lines, and 0 leaves the row out of that list.
 */
#include "field_table.h"

#include <QHash>
#include <algorithm>

namespace fields {

namespace {

using K = ConfigValueKind;

// A row's file element and the kind of value stored there. Rows use no_file when they have none,
// and its null name keeps them out of the config sections, the caption lookup and the non-Main
// sheet rows.
constexpr FileElement file(const char *element, ConfigValueKind kind)
{
    return {element, kind};
}
constexpr FileElement no_file = {nullptr, ConfigValueKind::Text};

// Places in the order display, clear, read, save, sheet, each counted from 1 within its list; 0
// means the row takes no part there, as nowhere does for the unit combos.
constexpr At at(short display, short clear, short read, short save, short sheet)
{
    return {display, clear, read, save, sheet};
}
constexpr At nowhere = {0, 0, 0, 0, 0};

// Lets a row's item also be read on another tab at the given read place; Meter type uses it to be
// read at place 30 on Density as well as at 15 on Main.
constexpr ReadAlso also(int tab, short read)
{
    return {tab, read};
}

// Returns a copy of the row with only a lower bound, as 0.0 for the density meter factor; high
// stays 0 and there is no unit.
constexpr Field above(Field f, double low)
{
    f.bounds = {Bounds::Above, low, 0, nullptr};
    return f;
}
// Returns a copy of the row with a closed range and its unit, as 4.0 to 20.0 mA for both fixed
// outputs.
constexpr Field between(Field f, double low, double high, const char *unit)
{
    f.bounds = {Bounds::Between, low, high, unit};
    return f;
}
// Returns a copy of the row marked as naming the meter or the board, as the serial number and
// processor serial number rows are.
constexpr Field identifies(Field f, Identity identity)
{
    f.identity = identity;
    return f;
}
// Returns a copy of the row tied to a live item; the min and max of one range share it, such as 65
// for both fluid temperature limits.
constexpr Field measures(Field f, int live_item)
{
    f.measured = live_item;
    return f;
}

// Columns: object name, tab, item (-1: none), how it shows, how a Save
// writes it, lowest level, file element, sheet caption, places at(display,
// clear, read, save, sheet); then where needed the unit combo, the group,
// whether the Save checks the level, and another tab that reads the item.
// The rows of a tab stand in the order of its file elements.
const Field table[] = {
    // Main
    {"meter_type_combo_box", MAIN, 4, Show::MeterType, Write::MeterTypeCode, FACTORY,
     file("Meter_Type", K::CurrentText), "Meter type", at(3, 0, 15, 8, 4), nullptr, nullptr, false,
     also(DENSITY, 30)},
    {"model_number_major", MAIN, 3, Show::Text, Write::Text, FACTORY, file("Model_Number", K::Text),
     "Model number", at(2, 3, 4, 2, 3)},
    identifies(Field{"serial_number", MAIN, 6, Show::Text, Write::Text, FACTORY,
                     file("Serial_Number", K::Text), "Serial number", at(5, 7, 8, 4, 2)},
               Identity::Meter),
    identifies(Field{"processor_serial_number", MAIN, 5, Show::Text, Write::Text, FACTORY,
                     file("Processor_Serial_Number", K::Text), "Processor serial number",
                     at(4, 5, 6, 3, 5)},
               Identity::Board),
    {"amplifier_serial_number", MAIN, 224, Show::Text, Write::Text, FACTORY,
     file("Amplifier_Serial_Number", K::Text), "Amplifier serial number", at(8, 9, 10, 5, 6)},
    {"tag_number", MAIN, 223, Show::Text, Write::Text, FACTORY, file("tag_number", K::Text),
     "Tag number", at(7, 11, 12, 6, 1)},
    {"calibration_date", MAIN, 225, Show::Date, Write::Date, FACTORY,
     file("Calibration_Date", K::Date), "Calibration date", at(9, 13, 14, 7, 7)},
    {"rs485_id", MAIN, 1, Show::Text, Write::Text, FACTORY, file("rs485_id", K::Text), "RS-485 id",
     at(1, 1, 2, 1, 8)},
    {"firmware_revision", MAIN, 20, Show::Text, Write::Text, NOBODY, no_file, "Firmware revision",
     at(6, 16, 17, 0, 9)},
    // Input
    {"fluid_temp_unit", INPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("fluid_temp_unit", K::CurrentText), "Fluid temp unit", nowhere},
    measures(Field{"fluid_temp_min", INPUT, 51, Show::InUnit, Write::InBaseUnit, ADMINISTRATOR,
                   file("fluid_temp_min", K::Text), "Fluid temp min", at(10, 1, 2, 1, 0),
                   "fluid_temp_unit", "Fluid Temperature range"},
             65),
    measures(Field{"fluid_temp_max", INPUT, 52, Show::InUnit, Write::InBaseUnit, ADMINISTRATOR,
                   file("fluid_temp_max", K::Text), "Fluid temp max", at(11, 3, 4, 2, 0),
                   "fluid_temp_unit", "Fluid Temperature range"},
             65),
    {"case_temp_unit", INPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("case_temp_unit", K::CurrentText), "Case temp unit", nowhere},
    measures(Field{"case_temp_min", INPUT, 234, Show::InUnit, Write::InBaseUnit, ADMINISTRATOR,
                   file("case_temp_min", K::Text), "Case temp min", at(12, 5, 6, 3, 0),
                   "case_temp_unit", "Case Temperature range"},
             136),
    measures(Field{"case_temp_max", INPUT, 235, Show::InUnit, Write::InBaseUnit, ADMINISTRATOR,
                   file("case_temp_max", K::Text), "Case temp max", at(13, 7, 8, 4, 0),
                   "case_temp_unit", "Case Temperature range"},
             136),
    {"aux1_fluid_pressure_unit", INPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("aux1_fluid_pressure_unit", K::CurrentText), "Aux 1 fluid pressure unit", nowhere},
    measures(Field{"aux1_fluid_pressure_min", INPUT, 227, Show::InUnit, Write::InBaseUnit,
                   ADMINISTRATOR, file("aux1_fluid_pressure_min", K::Text),
                   "Aux 1 fluid pressure min", at(14, 9, 10, 5, 0), "aux1_fluid_pressure_unit",
                   "Aux 1 range"},
             242),
    measures(Field{"aux1_fluid_pressure_max", INPUT, 228, Show::InUnit, Write::InBaseUnit,
                   ADMINISTRATOR, file("aux1_fluid_pressure_max", K::Text),
                   "Aux 1 fluid pressure max", at(15, 11, 12, 6, 0), "aux1_fluid_pressure_unit",
                   "Aux 1 range"},
             242),
    {"aux2_temp_probe_unit", INPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("aux2_temp_probe_unit", K::CurrentText), "Aux 2 temp probe unit", nowhere},
    measures(Field{"aux2_temp_probe_min", INPUT, 232, Show::InUnit, Write::InBaseUnit,
                   ADMINISTRATOR, file("aux2_temp_probe_min", K::Text), "Aux 2 temp probe min",
                   at(16, 13, 14, 7, 0), "aux2_temp_probe_unit", "Aux 2 range"},
             248),
    measures(Field{"aux2_temp_probe_max", INPUT, 233, Show::InUnit, Write::InBaseUnit,
                   ADMINISTRATOR, file("aux2_temp_probe_max", K::Text), "Aux 2 temp probe max",
                   at(17, 15, 16, 8, 0), "aux2_temp_probe_unit", "Aux 2 range"},
             248),
    {"external_temp_enable", INPUT, 100, Show::CheckedIfOne, Write::OneIfChecked, ADMINISTRATOR,
     file("external_temp_enable", K::Boolean), "External temp enable", at(22, 0, 17, 13, 0)},
    {"aux1_slope_corr", INPUT, 249, Show::Text, Write::Text, FACTORY,
     file("aux1_slope_corr", K::Text), "Aux 1 slope correction", at(18, 0, 18, 9, 0), nullptr,
     "Aux 1 calibration"},
    {"aux1_offset_corr", INPUT, 250, Show::Text, Write::Text, FACTORY,
     file("aux1_offset_corr", K::Text), "Aux 1 offset correction", at(19, 0, 19, 10, 0), nullptr,
     "Aux 1 calibration"},
    {"aux2_slope_corr", INPUT, 251, Show::Text, Write::Text, FACTORY,
     file("aux2_slope_corr", K::Text), "Aux 2 slope correction", at(20, 0, 20, 11, 0), nullptr,
     "Aux 2 calibration"},
    {"aux2_offset_corr", INPUT, 252, Show::Text, Write::Text, FACTORY,
     file("aux2_offset_corr", K::Text), "Aux 2 offset correction", at(21, 0, 21, 12, 0), nullptr,
     "Aux 2 calibration"},
    // Output
    {"output_1_enable", OUTPUT, 123, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_1_enable", K::Boolean), "Output 1 enable", at(23, 0, 4, 0, 0)},
    {"output_item_1", OUTPUT, 123, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_item_1", K::CurrentText), "Output item 1", nowhere},
    {"output_units_1", OUTPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_units_1", K::CurrentText), "Output units 1", nowhere},
    {"output_zero_1", OUTPUT, 123, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_zero_1", K::Text), "Output zero 1", at(0, 1, 0, 0, 0), "output_units_1"},
    {"output_full_1", OUTPUT, 123, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_full_1", K::Text), "Output full 1", at(0, 2, 0, 0, 0), "output_units_1"},
    {"output_fixed_1_enable", OUTPUT, 126, Show::CheckedIfOne, Write::OneIfChecked, ADMINISTRATOR,
     file("output_fixed_1_enable", K::Boolean), "Output fixed 1 enable", at(25, 0, 5, 0, 0)},
    between(Field{"output_fixed_1", OUTPUT, 123, Show::OutputRecord, Write::Text, ADMINISTRATOR,
                  file("output_fixed_1", K::Text), "Output fixed 1", at(0, 3, 0, 0, 0)},
            4.0, 20.0, "mA"),
    {"output_2_enable", OUTPUT, 124, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_2_enable", K::Boolean), "Output 2 enable", at(24, 0, 9, 0, 0)},
    {"output_item_2", OUTPUT, 124, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_item_2", K::CurrentText), "Output item 2", nowhere},
    {"output_units_2", OUTPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_units_2", K::CurrentText), "Output units 2", nowhere},
    {"output_zero_2", OUTPUT, 124, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_zero_2", K::Text), "Output zero 2", at(0, 6, 0, 0, 0), "output_units_2"},
    {"output_full_2", OUTPUT, 124, Show::OutputRecord, Write::Text, ADMINISTRATOR,
     file("output_full_2", K::Text), "Output full 2", at(0, 7, 0, 0, 0), "output_units_2"},
    {"output_fixed_2_enable", OUTPUT, 127, Show::CheckedIfOne, Write::OneIfChecked, ADMINISTRATOR,
     file("output_fixed_2_enable", K::Boolean), "Output fixed 2 enable", at(26, 0, 10, 0, 0)},
    between(Field{"output_fixed_2", OUTPUT, 124, Show::OutputRecord, Write::Text, ADMINISTRATOR,
                  file("output_fixed_2", K::Text), "Output fixed 2", at(0, 8, 0, 0, 0)},
            4.0, 20.0, "mA"),
    {"output_4ma_corr_1", OUTPUT, 256, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_4ma_corr_1", K::Text), "Output 4 mA correction 1", at(27, 11, 12, 0, 0)},
    {"output_20ma_corr_1", OUTPUT, 257, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_20ma_corr_1", K::Text), "Output 20 mA correction 1", at(28, 13, 14, 0, 0)},
    {"output_4ma_corr_2", OUTPUT, 258, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_4ma_corr_2", K::Text), "Output 4 mA correction 2", at(29, 15, 16, 0, 0)},
    {"output_20ma_corr_2", OUTPUT, 259, Show::Text, Write::Text, ADMINISTRATOR,
     file("output_20ma_corr_2", K::Text), "Output 20 mA correction 2", at(30, 17, 18, 0, 0)},
    {"alarm_enable_1", OUTPUT, 289, Show::CheckedIfOne, Write::OneIfChecked, ADMINISTRATOR,
     file("alarm_enable_1", K::Boolean), "Alarm enable 1", at(32, 0, 23, 0, 0)},
    {"alarm_item_1", OUTPUT, 288, Show::AlarmSource, Write::Text, ADMINISTRATOR,
     file("alarm_item_1", K::CurrentText), "Alarm item 1", at(31, 0, 24, 0, 0)},
    {"alarm_units_1", OUTPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("alarm_units_1", K::CurrentText), "Alarm units 1", nowhere},
    {"low_alarm_1", OUTPUT, 290, Show::AlarmLimit, Write::InBaseUnit, ADMINISTRATOR,
     file("low_alarm_1", K::Text), "Low alarm 1", at(33, 19, 25, 0, 0), "alarm_units_1"},
    {"high_alarm_1", OUTPUT, 291, Show::AlarmLimit, Write::InBaseUnit, ADMINISTRATOR,
     file("high_alarm_1", K::Text), "High alarm 1", at(34, 20, 26, 0, 0), "alarm_units_1"},
    {"alarm_enable_2", OUTPUT, 294, Show::CheckedIfOne, Write::OneIfChecked, ADMINISTRATOR,
     file("alarm_enable_2", K::Boolean), "Alarm enable 2", at(36, 0, 27, 0, 0)},
    {"alarm_item_2", OUTPUT, 293, Show::AlarmSource, Write::Text, ADMINISTRATOR,
     file("alarm_item_2", K::CurrentText), "Alarm item 2", at(35, 0, 28, 0, 0)},
    {"alarm_units_2", OUTPUT, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("alarm_units_2", K::CurrentText), "Alarm units 2", nowhere},
    {"low_alarm_2", OUTPUT, 295, Show::AlarmLimit, Write::InBaseUnit, ADMINISTRATOR,
     file("low_alarm_2", K::Text), "Low alarm 2", at(37, 21, 29, 0, 0), "alarm_units_2"},
    {"high_alarm_2", OUTPUT, 296, Show::AlarmLimit, Write::InBaseUnit, ADMINISTRATOR,
     file("high_alarm_2", K::Text), "High alarm 2", at(38, 22, 30, 0, 0), "alarm_units_2"},
    // Density
    {"k0_edit", DENSITY, 72, Show::Text, Write::Text, ADMINISTRATOR, file("k0", K::Text), "K0",
     at(58, 1, 31, 1, 0)},
    {"k1_edit", DENSITY, 155, Show::Text, Write::Text, ADMINISTRATOR, file("k1", K::Text), "K1",
     at(59, 2, 32, 2, 0)},
    {"k2_edit", DENSITY, 73, Show::Text, Write::Text, ADMINISTRATOR, file("k2", K::Text), "K2",
     at(60, 3, 33, 3, 0)},
    {"ktv_edit", DENSITY, 90, Show::Text, Write::Text, FACTORY, file("ktv", K::Text), "KTV",
     at(39, 4, 34, 4, 0), nullptr, nullptr, true},
    {"kt0_edit", DENSITY, 91, Show::Text, Write::Text, FACTORY, file("kt0", K::Text), "KT0",
     at(40, 5, 35, 5, 0), nullptr, nullptr, true},
    {"kt1_edit", DENSITY, 92, Show::Text, Write::Text, FACTORY, file("kt1", K::Text), "KT1",
     at(41, 6, 36, 6, 0), nullptr, nullptr, true},
    {"kt2_edit", DENSITY, 93, Show::Text, Write::Text, FACTORY, file("kt2", K::Text), "KT2",
     at(42, 7, 37, 7, 0), nullptr, nullptr, true},
    {"kt3_edit", DENSITY, 94, Show::Text, Write::Text, FACTORY, file("kt3", K::Text), "KT3",
     at(43, 8, 38, 8, 0), nullptr, nullptr, true},
    {"kt4_edit", DENSITY, 95, Show::Text, Write::Text, FACTORY, file("kt4", K::Text), "KT4",
     at(44, 9, 39, 9, 0), nullptr, nullptr, true},
    {"kt5_edit", DENSITY, 96, Show::Text, Write::Text, FACTORY, file("kt5", K::Text), "KT5",
     at(45, 10, 40, 10, 0), nullptr, nullptr, true},
    {"tref_edit", DENSITY, 76, Show::Text, Write::Text, FACTORY, file("tref", K::Text), "TREF",
     at(46, 11, 41, 11, 0), nullptr, nullptr, true},
    {"kpv_edit", DENSITY, 97, Show::Text, Write::Text, FACTORY, file("kpv", K::Text), "KPV",
     at(61, 12, 42, 12, 0), nullptr, nullptr, true},
    {"kp0_edit", DENSITY, 98, Show::Text, Write::Text, FACTORY, file("kp0", K::Text), "KP0",
     at(62, 13, 43, 13, 0), nullptr, nullptr, true},
    {"kp1_edit", DENSITY, 99, Show::Text, Write::Text, FACTORY, file("kp1", K::Text), "KP1",
     at(63, 14, 44, 14, 0), nullptr, nullptr, true},
    {"kp2_edit", DENSITY, 102, Show::Text, Write::Text, FACTORY, file("kp2", K::Text), "KP2",
     at(64, 15, 45, 15, 0), nullptr, nullptr, true},
    {"kp3_edit", DENSITY, 103, Show::Text, Write::Text, FACTORY, file("kp3", K::Text), "KP3",
     at(65, 16, 46, 16, 0), nullptr, nullptr, true},
    {"pref_edit", DENSITY, 197, Show::Text, Write::Text, FACTORY, file("pref", K::Text), "PREF",
     at(66, 17, 47, 17, 0), nullptr, nullptr, true},
    {"kt6_edit", DENSITY, 183, Show::Text, Write::Text, FACTORY, file("kt6", K::Text), "KT6",
     at(48, 18, 48, 18, 0), nullptr, nullptr, true},
    {"kt7_edit", DENSITY, 184, Show::Text, Write::Text, FACTORY, file("kt7", K::Text), "KT7",
     at(49, 19, 49, 19, 0), nullptr, nullptr, true},
    {"kt8_edit", DENSITY, 185, Show::Text, Write::Text, FACTORY, file("kt8", K::Text), "KT8",
     at(50, 20, 50, 20, 0), nullptr, nullptr, true},
    {"kt9_edit", DENSITY, 186, Show::Text, Write::Text, FACTORY, file("kt9", K::Text), "KT9",
     at(51, 21, 51, 21, 0), nullptr, nullptr, true},
    {"kt10_edit", DENSITY, 187, Show::Text, Write::Text, FACTORY, file("kt10", K::Text), "KT10",
     at(52, 22, 52, 22, 0), nullptr, nullptr, true},
    {"ktn0_edit", DENSITY, 188, Show::Text, Write::Text, FACTORY, file("ktn0", K::Text), "KTN0",
     at(53, 23, 53, 23, 0), nullptr, nullptr, true},
    {"ktn1_edit", DENSITY, 189, Show::Text, Write::Text, FACTORY, file("ktn1", K::Text), "KTN1",
     at(54, 24, 54, 24, 0), nullptr, nullptr, true},
    {"ktn2_edit", DENSITY, 190, Show::Text, Write::Text, FACTORY, file("ktn2", K::Text), "KTN2",
     at(55, 25, 55, 25, 0), nullptr, nullptr, true},
    {"tc_edit", DENSITY, 191, Show::Text, Write::Text, FACTORY, file("tc", K::Text), "TC",
     at(56, 26, 56, 26, 0), nullptr, nullptr, true},
    {"dr_edit", DENSITY, 192, Show::Text, Write::Text, FACTORY, file("dr", K::Text), "DR",
     at(57, 27, 57, 27, 0), nullptr, nullptr, true},
    {"actual_density", DENSITY, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("actual_density", K::Text), "Actual density", nowhere},
    {"meter_density", DENSITY, -1, Show::Text, Write::Text, ADMINISTRATOR,
     file("meter_density", K::Text), "Meter density", nowhere},
    {"K0_enable", DENSITY, 193, Show::CheckedIfPositive, Write::OneIfChecked, ADMINISTRATOR,
     file("K0_enable", K::Boolean), "K0 enable", at(67, 28, 58, 28, 0), nullptr, nullptr, true},
    {"k0_calculated", DENSITY, 194, Show::Text, Write::Text, ADMINISTRATOR, no_file, nullptr,
     at(47, 29, 59, 29, 0), nullptr, nullptr, true},
    // Sampling
    {"tube_freq_damping", SAMPLING, 64, Show::Text, Write::Text, FACTORY,
     file("averaging", K::Text), "Averaging", at(68, 1, 2, 1, 0)},
    {"tube_freq_min", SAMPLING, 62, Show::Text, Write::Text, FACTORY,
     file("tube_freq_min", K::Text), "Tube freq min", at(69, 3, 4, 2, 0)},
    {"tube_freq_max", SAMPLING, 63, Show::Text, Write::Text, FACTORY,
     file("tube_freq_max", K::Text), "Tube freq max", at(70, 5, 6, 3, 0)},
    {"period_max_change", SAMPLING, 195, Show::Text, Write::Text, FACTORY,
     file("period_max_change", K::Text), "Period max change", at(71, 7, 8, 4, 0)},
    {"period_change_samples", SAMPLING, 196, Show::Text, Write::Text, FACTORY,
     file("period_change_samples", K::Text), "Period change samples", at(72, 9, 10, 5, 0)},
    // Meter Proving
    above(Field{"DMF_value", METER_PROVING, 179, Show::Fixed4, Write::Text, USER,
                file("density_meter_factor", K::MeterFactor), "Density meter factor",
                at(73, 1, 2, 1, 0)},
          0.0),
    // LCD Display
    {"LCDScreen1ItemComboBox1", LCD, 206, Show::LcdLine, Write::Text, USER,
     file("lcd_screen1_item1", K::CurrentText), "Screen 1 item 1", at(75, 0, 2, 0, 0)},
    {"LCDScreen1UnitComboBox1", LCD, 206, Show::LcdLine, Write::Text, USER,
     file("lcd_screen1_unit1", K::CurrentText), "Screen 1 unit 1", nowhere},
    {"LCDScreen1ItemComboBox2", LCD, 207, Show::LcdLine, Write::Text, USER,
     file("lcd_screen1_item2", K::CurrentText), "Screen 1 item 2", at(76, 0, 3, 0, 0)},
    {"LCDScreen1UnitComboBox2", LCD, 207, Show::LcdLine, Write::Text, USER,
     file("lcd_screen1_unit2", K::CurrentText), "Screen 1 unit 2", nowhere},
    {"LCDScreen2ItemComboBox1", LCD, 208, Show::LcdLine, Write::Text, USER,
     file("lcd_screen2_item1", K::CurrentText), "Screen 2 item 1", at(77, 0, 4, 0, 0)},
    {"LCDScreen2UnitComboBox1", LCD, 208, Show::LcdLine, Write::Text, USER,
     file("lcd_screen2_unit1", K::CurrentText), "Screen 2 unit 1", nowhere},
    {"LCDScreen2ItemComboBox2", LCD, 209, Show::LcdLine, Write::Text, USER,
     file("lcd_screen2_item2", K::CurrentText), "Screen 2 item 2", at(78, 0, 5, 0, 0)},
    {"LCDScreen2UnitComboBox2", LCD, 209, Show::LcdLine, Write::Text, USER,
     file("lcd_screen2_unit2", K::CurrentText), "Screen 2 unit 2", nowhere},
    {"LCDScreen2EnablecheckBox", LCD, -1, Show::Text, Write::Text, USER,
     file("lcd_screen2_enable", K::ScreenEnable), "Screen 2 enable", nowhere},
    {"LCDScreen3ItemComboBox1", LCD, 210, Show::LcdLine, Write::Text, USER,
     file("lcd_screen3_item1", K::CurrentText), "Screen 3 item 1", at(79, 0, 6, 0, 0)},
    {"LCDScreen3UnitComboBox1", LCD, 210, Show::LcdLine, Write::Text, USER,
     file("lcd_screen3_unit1", K::CurrentText), "Screen 3 unit 1", nowhere},
    {"LCDScreen3ItemComboBox2", LCD, 211, Show::LcdLine, Write::Text, USER,
     file("lcd_screen3_item2", K::CurrentText), "Screen 3 item 2", at(80, 0, 7, 0, 0)},
    {"LCDScreen3UnitComboBox2", LCD, 211, Show::LcdLine, Write::Text, USER,
     file("lcd_screen3_unit2", K::CurrentText), "Screen 3 unit 2", nowhere},
    {"LCDScreen3EnablecheckBox", LCD, -1, Show::Text, Write::Text, USER,
     file("lcd_screen3_enable", K::ScreenEnable), "Screen 3 enable", nowhere},
    {"lcd_display_time_interval_ComboBox", LCD, 205, Show::LcdInterval, Write::Text, USER,
     file("lcd_screen_time_interval", K::CurrentText), "Screen time interval", at(74, 0, 1, 0, 0)},
};

// The tab elements of a configuration file, by tab.
const char *const section_names[TAB_COUNT] = {
    "main_tab",     "input_tab",         "output_tab", "density_tab",
    "sampling_tab", "meter_proving_tab", "lcd_tab",
};

// Rows of these kinds are filled by their own handlers, so their display rows carry no widget
// name.
bool shows_by_handler(Show show)
{
    return show == Show::OutputRecord || show == Show::AlarmSource || show == Show::LcdLine;
}

// Rows sorted by a place (0: left out).
template <class Key> QVector<const Field *> placed(int tab, Key key)
{
    // A negative tab takes rows from every tab, and only rows with a positive place for the key
    // are kept.
    QVector<const Field *> out;
    for (const Field &f : table)
        if ((tab < 0 || f.tab == tab) && key(f) > 0)
            out.append(&f);
    // Stable, so rows that share a place keep their table order.
    std::stable_sort(out.begin(), out.end(),
                     [&](const Field *a, const Field *b) { return key(*a) < key(*b); });
    return out;
}

// Display rows span all tabs in display place order: rs485_id comes first at 1, model number at 2,
// and the output records at 23 and 24 follow the Input rows at 10 to 22.
QVector<DisplayRow> make_display_rows()
{
    QVector<DisplayRow> out;
    // The row's id is the field's item, and the unit combo is passed only for values shown in a
    // chosen unit.
    for (const Field *f : placed(-1, [](const Field &f) { return f.at.display; }))
        out.append({f->item, shows_by_handler(f->show) ? nullptr : f->name, f->show,
                    f->show == Show::InUnit ? f->unit_combo : nullptr});
    return out;
}

// Clears and reads of one tab share one numbering, so each widget is emptied just before its item
// is asked for: rs485_id clears at 1 and reads at 2, model number at 3 and 4. On Output, the zero,
// full and fixed boxes of output 1 clear at 1 to 3, and item 123 is read once, at 4, through
// output_1_enable, though four rows carry it.
QVector<ReadStep> make_reads(int tab)
{
    // Pairs each step with its place so the steps can be sorted before the places are dropped.
    struct Step {
        short at;
        ReadStep step;
    };
    QVector<Step> steps;
    for (const Field &f : table) {
        if (f.tab == tab && f.at.clear > 0) {
            // Rows shown as check boxes are reset by unchecking; every other cleared widget is
            // emptied.
            const bool box = f.show == Show::CheckedIfOne || f.show == Show::CheckedIfPositive;
            // A clear step names the widget and carries -1 as its item, while the read steps below
            // carry only the item.
            steps.append({f.at.clear, {box ? ReadOp::Uncheck : ReadOp::Clear, f.name, -1}});
        }
        if (f.tab == tab && f.at.read > 0)
            steps.append({f.at.read, {ReadOp::Read, nullptr, f.item}});
        // Tested on rows of every tab, not only this one, so a Main row can add its read to the
        // Density sequence.
        if (f.also.tab == tab)
            steps.append({f.also.read, {ReadOp::Read, nullptr, f.item}});
    }
    // Stable, so steps with equal places keep table order.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step &a, const Step &b) { return a.at < b.at; });
    QVector<ReadStep> out;
    for (const Step &s : steps)
        out.append(s.step);
    return out;
}

// The unit combo goes along only for values written in their base unit. The row carries its own
// level only when its Save checks the level; every other row carries USER.
SaveRow save_row(const Field &f)
{
    return {f.item,
            f.name,
            f.write,
            f.write == Write::InBaseUnit ? f.unit_combo : nullptr,
            f.save_checks_level ? f.level : USER,
            f.group};
}

// Save rows of one tab in save place order. Rows with save place 0 are not written by a Save, and
// every Output and LCD row has 0.
QVector<SaveRow> make_writes(int tab)
{
    QVector<SaveRow> out;
    for (const Field *f : placed(tab, [](const Field &f) { return f.at.save; }))
        out.append(save_row(*f));
    return out;
}

// One section per tab in tab order, each listing its file elements in table order with widget name
// and value kind. Rows without a file element, such as firmware revision and k0_calculated, are
// left out.
QVector<ConfigSection> make_sections()
{
    QVector<ConfigSection> out;
    for (int tab = 0; tab < TAB_COUNT; ++tab) {
        // The section's element name comes from section_names, indexed by the same tab number the
        // rows carry.
        ConfigSection section{section_names[tab], {}};
        for (const Field &f : table)
            if (f.tab == tab && f.file.name)
                section.elements.append({f.file.name, f.name, f.file.kind});
        out.append(section);
    }
    return out;
}

// Main orders its sheet by sheet place, so tag number comes first at 1, then serial number at 2.
// Other tabs have sheet place 0 on every row, so they list, in table order, each row that has both
// a file element and a caption.
QVector<SheetRow> make_sheet_rows(int tab)
{
    QVector<SheetRow> out;
    if (tab == MAIN) {
        for (const Field *f : placed(tab, [](const Field &f) { return f.at.sheet; }))
            out.append(SheetRow{f->file.name, f->caption});
        return out;
    }
    for (const Field &f : table)
        if (f.tab == tab && f.file.name && f.caption)
            out.append(SheetRow{f.file.name, f.caption});
    return out;
}

// The lowest level at which a tab's Save button is open: that of its most
// open field.
int save_button_level(int tab)
{
    // Starting from NOBODY means a tab with no rows reports NOBODY.
    int level = NOBODY;
    for (const Field &f : table)
        if (f.tab == tab)
            level = std::max(level, f.level);
    return level;
}

// Builds the lists of all tabs on the first call for each element type and keeps them in a static,
// so later calls only index it. An out-of-range tab gets an empty view with a null start, but only
// after the static exists.
template <class T, class Make> Rows<T> per_tab(int tab, Make make)
{
    // The lambda runs once, during that first call, so the make it captures by reference is used
    // only while that call is still running.
    static const QVector<QVector<T>> all = [&] {
        QVector<QVector<T>> v;
        for (int t = 0; t < TAB_COUNT; ++t)
            v.append(make(t));
        return v;
    }();
    if (tab < 0 || tab >= TAB_COUNT)
        return {nullptr, 0};
    return rows(all[tab]);
}

} // namespace

// The whole table as one view, in row order.
Rows<Field> field_table()
{
    return rows(table);
}

// Linear search by object name; the first match wins and an unknown name gives null.
const Field *field(const QString &name)
{
    for (const Field &f : table)
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

Rows<DisplayRow> display_rows()
{
    // Kept for the life of the program, so display_row can hand out pointers into it.
    static const QVector<DisplayRow> all = make_display_rows();
    return rows(all);
}

// Returns the first row in display order whose id is the item, or null when no displayed row
// carries it.
const DisplayRow *display_row(int id)
{
    for (const DisplayRow &r : display_rows())
        if (r.id == id)
            return &r;
    return nullptr;
}

// Unknown tabs give an empty view; see per_tab.
Rows<ReadStep> tab_reads(int tab)
{
    return per_tab<ReadStep>(tab, make_reads);
}

Rows<SaveRow> tab_writes(int tab)
{
    return per_tab<SaveRow>(tab, make_writes);
}

// Lists the Save rows that an upload at `level` must skip, grouped by the level each row needs,
// from FACTORY up to just below `level`, then by tab and save order. A row whose need lies outside
// that range is never listed, and since each row has a single need it lands in at most one group.
QVector<Withheld> upload_withheld(int level)
{
    QVector<Withheld> out;
    // Levels are stepped as integers, so the levels between FACTORY and `level` are taken as
    // consecutive values.
    for (int needed = FACTORY; needed < level; ++needed) {
        for (int tab = 0; tab < TAB_COUNT; ++tab) {
            const int button = save_button_level(tab);
            for (const SaveRow &row : tab_writes(tab)) {
                // Every save row's widget name comes from the table, so this lookup finds its row.
                const Field *f = field(QLatin1String(row.widget));
                // A Save that checks the level itself withholds its field
                // while its button is open to the level.
                const int needs = f->save_checks_level ? std::max(f->level, button) : f->level;
                // KTV, for example, is matched against the larger of FACTORY and the Density
                // button level, which also counts that tab's ADMINISTRATOR rows. k0_edit, whose
                // Save does not check the level, is matched against ADMINISTRATOR alone.
                if (needs == needed)
                    out.append({row, needed});
            }
        }
    }
    return out;
}

// Items that no Save writes but that need a level from FACTORY up to just below `level`, in table
// order. Each item is listed once: the four output 1 rows share item 123, which appears a single
// time.
QVector<int> upload_passed_over(int level)
{
    QVector<int> out;
    // Rows with item -1, such as the unit combos and the screen enables, never contribute.
    for (const Field &f : table)
        if (f.item >= 0 && f.at.save == 0 && f.level >= FACTORY && f.level < level &&
            !out.contains(f.item))
            out.append(f.item);
    return out;
}

const QVector<ConfigSection> &config_sections()
{
    // Built once; every caller gets a reference to the same list.
    static const QVector<ConfigSection> sections = make_sections();
    return sections;
}

Rows<SheetRow> sheet_rows(int tab)
{
    return per_tab<SheetRow>(tab, make_sheet_rows);
}

// Maps a file element name to its sheet caption across all tabs. Rows without a caption or a file
// element are never entered. Because insert replaces, a repeated element name would keep the later
// row.
const char *sheet_caption_of(const QString &element_name)
{
    static const QHash<QString, const char *> captions = [] {
        QHash<QString, const char *> map;
        for (const Field &f : table)
            if (f.file.name && f.caption)
                map.insert(QString::fromLatin1(f.file.name), f.caption);
        return map;
    }();
    // An unknown name gives null rather than an empty caption.
    return captions.value(element_name, nullptr);
}

} // namespace fields
