// The lists the tabs, the configuration files and the sheet walk are made
// from one field table. These are the lists as they were written out by
// hand before; made from the table, they must be the same element for
// element, in the same order: each tab's reads go out on the line in this
// order, and a file's elements are written in it.
#include "field_table.h"

#include <QtTest>

using namespace fields;

namespace {

using K = ConfigValueKind;

// Builds a step that empties the named widget before a read fills it again. A clear step names no
// item, so its id is -1, and tab_reads_are_todays compares that id like any other: a clear step in
// the table must carry -1 as well.
constexpr ReadStep clear(const char *w)
{
    return {ReadOp::Clear, w, -1};
}
// Like clear, but for a check box: the step unchecks the named widget and carries id -1, since it
// reads no item. In these lists only the density tab's K0_enable is unchecked this way.
constexpr ReadStep uncheck(const char *w)
{
    return {ReadOp::Uncheck, w, -1};
}
// A read step names an item and no widget. The null widget is compared through text(), which turns
// it into "(none)". If a table step names a widget for a read, the test fails and shows both
// sides.
constexpr ReadStep read(int id)
{
    return {ReadOp::Read, nullptr, id};
}

// One field that an upload must withhold at a given level: its item, its widget, and the level
// needed to write it. upload_leaves_out_todays_fields matches these, in order, against row.id,
// row.widget and needed of what upload_withheld returns.
struct Left {
    int id;
    const char *widget;
    int needed;
};

// Today's lists, as the tabs, the configuration files and the sheet held them
// before they were made from the field table.

const DisplayRow display_fixture[] = {
    {1, "rs485_id", Show::Text},
    {3, "model_number_major", Show::Text},
    {4, "meter_type_combo_box", Show::MeterType},
    {5, "processor_serial_number", Show::Text},
    {6, "serial_number", Show::Text},
    {20, "firmware_revision", Show::Text},
    {223, "tag_number", Show::Text},
    {224, "amplifier_serial_number", Show::Text},
    {225, "calibration_date", Show::Date},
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

// Main tab: each cleared widget is followed by the read that refills it. The steps are compared
// index by index, so this is the order the reads leave on the line. Item 4, the meter type combo,
// is read with no clear step, and firmware revision 20 comes last.
const ReadStep main_reads[] = {
    clear("rs485_id"),
    read(1),
    clear("model_number_major"),
    read(3),
    clear("processor_serial_number"),
    read(5),
    clear("serial_number"),
    read(6),
    clear("amplifier_serial_number"),
    read(224),
    clear("tag_number"),
    read(223),
    clear("calibration_date"),
    read(225),
    read(4),
    clear("firmware_revision"),
    read(20),
};

// Input tab: the eight range limits are cleared and read one after another, min before max. The
// enable box 100 and the four correction items 249 to 252 are read with no clear step before them,
// and the unit combos get no step in this list.
const ReadStep input_reads[] = {
    clear("fluid_temp_min"),
    read(51),
    clear("fluid_temp_max"),
    read(52),
    clear("case_temp_min"),
    read(234),
    clear("case_temp_max"),
    read(235),
    clear("aux1_fluid_pressure_min"),
    read(227),
    clear("aux1_fluid_pressure_max"),
    read(228),
    clear("aux2_temp_probe_min"),
    read(232),
    clear("aux2_temp_probe_max"),
    read(233),
    read(100),
    read(249),
    read(250),
    read(251),
    read(252),
};

// Output tab: for each output, its zero, full and fixed fields are cleared first, then its record
// (123 or 124) and its fixed-enable (126 or 127) are read. The mA corrections follow in clear-read
// pairs. Then all four alarm limits are cleared together. For each alarm the enable (289, 294) is
// read before its source (288, 293), and the two limits after that.
const ReadStep output_reads[] = {
    clear("output_zero_1"),
    clear("output_full_1"),
    clear("output_fixed_1"),
    read(123),
    read(126),
    clear("output_zero_2"),
    clear("output_full_2"),
    clear("output_fixed_2"),
    read(124),
    read(127),
    clear("output_4ma_corr_1"),
    read(256),
    clear("output_20ma_corr_1"),
    read(257),
    clear("output_4ma_corr_2"),
    read(258),
    clear("output_20ma_corr_2"),
    read(259),
    clear("low_alarm_1"),
    clear("high_alarm_1"),
    clear("low_alarm_2"),
    clear("high_alarm_2"),
    read(289),
    read(288),
    read(290),
    read(291),
    read(294),
    read(293),
    read(295),
    read(296),
};

// Density tab: all 29 widget steps come first, the K0_enable uncheck among them, and only then the
// 30 reads. The reads begin with item 4, the meter type, which the main tab reads too, and end
// with 193 and 194, the K0 enable and the calculated K0.
const ReadStep density_reads[] = {
    clear("k0_edit"),
    clear("k1_edit"),
    clear("k2_edit"),
    clear("ktv_edit"),
    clear("kt0_edit"),
    clear("kt1_edit"),
    clear("kt2_edit"),
    clear("kt3_edit"),
    clear("kt4_edit"),
    clear("kt5_edit"),
    clear("tref_edit"),
    clear("kpv_edit"),
    clear("kp0_edit"),
    clear("kp1_edit"),
    clear("kp2_edit"),
    clear("kp3_edit"),
    clear("pref_edit"),
    clear("kt6_edit"),
    clear("kt7_edit"),
    clear("kt8_edit"),
    clear("kt9_edit"),
    clear("kt10_edit"),
    clear("ktn0_edit"),
    clear("ktn1_edit"),
    clear("ktn2_edit"),
    clear("tc_edit"),
    clear("dr_edit"),
    uncheck("K0_enable"),
    clear("k0_calculated"),
    read(4),
    read(72),
    read(155),
    read(73),
    read(90),
    read(91),
    read(92),
    read(93),
    read(94),
    read(95),
    read(96),
    read(76),
    read(97),
    read(98),
    read(99),
    read(102),
    read(103),
    read(197),
    read(183),
    read(184),
    read(185),
    read(186),
    read(187),
    read(188),
    read(189),
    read(190),
    read(191),
    read(192),
    read(193),
    read(194),
};

// Sampling tab: five clear-and-read pairs; the four-to-a-line layout carries no meaning. The
// damping item 64 is read before the frequency limits 62 and 63.
const ReadStep sampling_reads[] = {
    clear("tube_freq_damping"),     read(64),  clear("tube_freq_min"),     read(62),
    clear("tube_freq_max"),         read(63),  clear("period_max_change"), read(195),
    clear("period_change_samples"), read(196),
};

// Meter proving: the meter factor field is cleared, then item 179 is read into it.
const ReadStep meter_proving_reads[] = {
    clear("DMF_value"),
    read(179),
};

// LCD tab: seven reads, 205 to 211 in order, with no clear or uncheck step at all, so none of this
// tab's widgets is emptied first by the list.
const ReadStep lcd_reads[] = {
    read(205), read(206), read(207), read(208), read(209), read(210), read(211),
};

// Main tab writes. Each row gives the item, the widget, the Write kind that turns the widget into
// the sent text, the unit combo, the lowest level and the group, which is the field order
// tab_writes_are_todays checks. Firmware revision has no row. The meter type is written last, as a
// code, though the reads take it before firmware revision.
const SaveRow main_writes[] = {
    {1, "rs485_id", Write::Text, nullptr, USER, nullptr},
    {3, "model_number_major", Write::Text, nullptr, USER, nullptr},
    {5, "processor_serial_number", Write::Text, nullptr, USER, nullptr},
    {6, "serial_number", Write::Text, nullptr, USER, nullptr},
    {224, "amplifier_serial_number", Write::Text, nullptr, USER, nullptr},
    {223, "tag_number", Write::Text, nullptr, USER, nullptr},
    {225, "calibration_date", Write::Date, nullptr, USER, nullptr},
    {4, "meter_type_combo_box", Write::MeterTypeCode, nullptr, USER, nullptr},
};

// Input tab writes: the range limits use Write::InBaseUnit together with the unit combo named
// beside them. Rows that share a group string form one group; for example, 51 and 52 are both in
// "Fluid Temperature range". The enable box 100, written as one when checked, is the only input
// row without a group.
const SaveRow input_writes[] = {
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
    {100, "external_temp_enable", Write::OneIfChecked, nullptr, USER, nullptr},
};

// Density tab writes, in the same item order as the density reads but without item 4. K0, K1 and
// K2 have USER as their lowest level, the temperature and pressure terms FACTORY, and K0_enable
// and the calculated K0 ADMINISTRATOR.
const SaveRow density_writes[] = {
    {72, "k0_edit", Write::Text, nullptr, USER, nullptr},
    {155, "k1_edit", Write::Text, nullptr, USER, nullptr},
    {73, "k2_edit", Write::Text, nullptr, USER, nullptr},
    {90, "ktv_edit", Write::Text, nullptr, FACTORY, nullptr},
    {91, "kt0_edit", Write::Text, nullptr, FACTORY, nullptr},
    {92, "kt1_edit", Write::Text, nullptr, FACTORY, nullptr},
    {93, "kt2_edit", Write::Text, nullptr, FACTORY, nullptr},
    {94, "kt3_edit", Write::Text, nullptr, FACTORY, nullptr},
    {95, "kt4_edit", Write::Text, nullptr, FACTORY, nullptr},
    {96, "kt5_edit", Write::Text, nullptr, FACTORY, nullptr},
    {76, "tref_edit", Write::Text, nullptr, FACTORY, nullptr},
    {97, "kpv_edit", Write::Text, nullptr, FACTORY, nullptr},
    {98, "kp0_edit", Write::Text, nullptr, FACTORY, nullptr},
    {99, "kp1_edit", Write::Text, nullptr, FACTORY, nullptr},
    {102, "kp2_edit", Write::Text, nullptr, FACTORY, nullptr},
    {103, "kp3_edit", Write::Text, nullptr, FACTORY, nullptr},
    {197, "pref_edit", Write::Text, nullptr, FACTORY, nullptr},
    {183, "kt6_edit", Write::Text, nullptr, FACTORY, nullptr},
    {184, "kt7_edit", Write::Text, nullptr, FACTORY, nullptr},
    {185, "kt8_edit", Write::Text, nullptr, FACTORY, nullptr},
    {186, "kt9_edit", Write::Text, nullptr, FACTORY, nullptr},
    {187, "kt10_edit", Write::Text, nullptr, FACTORY, nullptr},
    {188, "ktn0_edit", Write::Text, nullptr, FACTORY, nullptr},
    {189, "ktn1_edit", Write::Text, nullptr, FACTORY, nullptr},
    {190, "ktn2_edit", Write::Text, nullptr, FACTORY, nullptr},
    {191, "tc_edit", Write::Text, nullptr, FACTORY, nullptr},
    {192, "dr_edit", Write::Text, nullptr, FACTORY, nullptr},
    {193, "K0_enable", Write::OneIfChecked, nullptr, ADMINISTRATOR, nullptr},
    {194, "k0_calculated", Write::Text, nullptr, ADMINISTRATOR, nullptr},
};

// Sampling writes, in the sampling tab's read order, all with USER as their lowest level.
const SaveRow sampling_writes[] = {
    {64, "tube_freq_damping", Write::Text, nullptr, USER, nullptr},
    {62, "tube_freq_min", Write::Text, nullptr, USER, nullptr},
    {63, "tube_freq_max", Write::Text, nullptr, USER, nullptr},
    {195, "period_max_change", Write::Text, nullptr, USER, nullptr},
    {196, "period_change_samples", Write::Text, nullptr, USER, nullptr},
};

// Meter proving writes the factor from DMF_value as plain text, though the display shows it with
// Show::Fixed4.
const SaveRow meter_proving_writes[] = {
    {179, "DMF_value", Write::Text, nullptr, USER, nullptr},
};

// One element of a configuration file: its section name, element name, source widget, value kind
// and sheet caption. file_elements_are_todays compares only the first four fields;
// sheet_rows_are_todays checks the captions.
struct FileRow {
    const char *section;
    const char *element;
    const char *widget;
    ConfigValueKind kind;
    const char *caption;
};

// Every file element, section by section in tab order. The main_tab rows must stay at the front,
// because sheet_rows_are_todays skips them by counting and then walks the rest by index. An
// element name can differ from its widget, as averaging does from tube_freq_damping and
// density_meter_factor from DMF_value. actual_density and meter_density are file elements that no
// write list here names.
const FileRow file_fixture[] = {
    {"main_tab", "Meter_Type", "meter_type_combo_box", K::CurrentText, "Meter type"},
    {"main_tab", "Model_Number", "model_number_major", K::Text, "Model number"},
    {"main_tab", "Serial_Number", "serial_number", K::Text, "Serial number"},
    {"main_tab", "Processor_Serial_Number", "processor_serial_number", K::Text,
     "Processor serial number"},
    {"main_tab", "Amplifier_Serial_Number", "amplifier_serial_number", K::Text,
     "Amplifier serial number"},
    {"main_tab", "tag_number", "tag_number", K::Text, "Tag number"},
    {"main_tab", "Calibration_Date", "calibration_date", K::Date, "Calibration date"},
    {"main_tab", "rs485_id", "rs485_id", K::Text, "RS-485 id"},
    {"input_tab", "fluid_temp_unit", "fluid_temp_unit", K::CurrentText, "Fluid temp unit"},
    {"input_tab", "fluid_temp_min", "fluid_temp_min", K::Text, "Fluid temp min"},
    {"input_tab", "fluid_temp_max", "fluid_temp_max", K::Text, "Fluid temp max"},
    {"input_tab", "case_temp_unit", "case_temp_unit", K::CurrentText, "Case temp unit"},
    {"input_tab", "case_temp_min", "case_temp_min", K::Text, "Case temp min"},
    {"input_tab", "case_temp_max", "case_temp_max", K::Text, "Case temp max"},
    {"input_tab", "aux1_fluid_pressure_unit", "aux1_fluid_pressure_unit", K::CurrentText,
     "Aux 1 fluid pressure unit"},
    {"input_tab", "aux1_fluid_pressure_min", "aux1_fluid_pressure_min", K::Text,
     "Aux 1 fluid pressure min"},
    {"input_tab", "aux1_fluid_pressure_max", "aux1_fluid_pressure_max", K::Text,
     "Aux 1 fluid pressure max"},
    {"input_tab", "aux2_temp_probe_unit", "aux2_temp_probe_unit", K::CurrentText,
     "Aux 2 temp probe unit"},
    {"input_tab", "aux2_temp_probe_min", "aux2_temp_probe_min", K::Text, "Aux 2 temp probe min"},
    {"input_tab", "aux2_temp_probe_max", "aux2_temp_probe_max", K::Text, "Aux 2 temp probe max"},
    {"input_tab", "external_temp_enable", "external_temp_enable", K::Boolean,
     "External temp enable"},
    {"input_tab", "aux1_slope_corr", "aux1_slope_corr", K::Text, "Aux 1 slope correction"},
    {"input_tab", "aux1_offset_corr", "aux1_offset_corr", K::Text, "Aux 1 offset correction"},
    {"input_tab", "aux2_slope_corr", "aux2_slope_corr", K::Text, "Aux 2 slope correction"},
    {"input_tab", "aux2_offset_corr", "aux2_offset_corr", K::Text, "Aux 2 offset correction"},
    {"output_tab", "output_1_enable", "output_1_enable", K::Boolean, "Output 1 enable"},
    {"output_tab", "output_item_1", "output_item_1", K::CurrentText, "Output item 1"},
    {"output_tab", "output_units_1", "output_units_1", K::CurrentText, "Output units 1"},
    {"output_tab", "output_zero_1", "output_zero_1", K::Text, "Output zero 1"},
    {"output_tab", "output_full_1", "output_full_1", K::Text, "Output full 1"},
    {"output_tab", "output_fixed_1_enable", "output_fixed_1_enable", K::Boolean,
     "Output fixed 1 enable"},
    {"output_tab", "output_fixed_1", "output_fixed_1", K::Text, "Output fixed 1"},
    {"output_tab", "output_2_enable", "output_2_enable", K::Boolean, "Output 2 enable"},
    {"output_tab", "output_item_2", "output_item_2", K::CurrentText, "Output item 2"},
    {"output_tab", "output_units_2", "output_units_2", K::CurrentText, "Output units 2"},
    {"output_tab", "output_zero_2", "output_zero_2", K::Text, "Output zero 2"},
    {"output_tab", "output_full_2", "output_full_2", K::Text, "Output full 2"},
    {"output_tab", "output_fixed_2_enable", "output_fixed_2_enable", K::Boolean,
     "Output fixed 2 enable"},
    {"output_tab", "output_fixed_2", "output_fixed_2", K::Text, "Output fixed 2"},
    {"output_tab", "output_4ma_corr_1", "output_4ma_corr_1", K::Text, "Output 4 mA correction 1"},
    {"output_tab", "output_20ma_corr_1", "output_20ma_corr_1", K::Text,
     "Output 20 mA correction 1"},
    {"output_tab", "output_4ma_corr_2", "output_4ma_corr_2", K::Text, "Output 4 mA correction 2"},
    {"output_tab", "output_20ma_corr_2", "output_20ma_corr_2", K::Text,
     "Output 20 mA correction 2"},
    {"output_tab", "alarm_enable_1", "alarm_enable_1", K::Boolean, "Alarm enable 1"},
    {"output_tab", "alarm_item_1", "alarm_item_1", K::CurrentText, "Alarm item 1"},
    {"output_tab", "alarm_units_1", "alarm_units_1", K::CurrentText, "Alarm units 1"},
    {"output_tab", "low_alarm_1", "low_alarm_1", K::Text, "Low alarm 1"},
    {"output_tab", "high_alarm_1", "high_alarm_1", K::Text, "High alarm 1"},
    {"output_tab", "alarm_enable_2", "alarm_enable_2", K::Boolean, "Alarm enable 2"},
    {"output_tab", "alarm_item_2", "alarm_item_2", K::CurrentText, "Alarm item 2"},
    {"output_tab", "alarm_units_2", "alarm_units_2", K::CurrentText, "Alarm units 2"},
    {"output_tab", "low_alarm_2", "low_alarm_2", K::Text, "Low alarm 2"},
    {"output_tab", "high_alarm_2", "high_alarm_2", K::Text, "High alarm 2"},
    {"density_tab", "k0", "k0_edit", K::Text, "K0"},
    {"density_tab", "k1", "k1_edit", K::Text, "K1"},
    {"density_tab", "k2", "k2_edit", K::Text, "K2"},
    {"density_tab", "ktv", "ktv_edit", K::Text, "KTV"},
    {"density_tab", "kt0", "kt0_edit", K::Text, "KT0"},
    {"density_tab", "kt1", "kt1_edit", K::Text, "KT1"},
    {"density_tab", "kt2", "kt2_edit", K::Text, "KT2"},
    {"density_tab", "kt3", "kt3_edit", K::Text, "KT3"},
    {"density_tab", "kt4", "kt4_edit", K::Text, "KT4"},
    {"density_tab", "kt5", "kt5_edit", K::Text, "KT5"},
    {"density_tab", "tref", "tref_edit", K::Text, "TREF"},
    {"density_tab", "kpv", "kpv_edit", K::Text, "KPV"},
    {"density_tab", "kp0", "kp0_edit", K::Text, "KP0"},
    {"density_tab", "kp1", "kp1_edit", K::Text, "KP1"},
    {"density_tab", "kp2", "kp2_edit", K::Text, "KP2"},
    {"density_tab", "kp3", "kp3_edit", K::Text, "KP3"},
    {"density_tab", "pref", "pref_edit", K::Text, "PREF"},
    {"density_tab", "kt6", "kt6_edit", K::Text, "KT6"},
    {"density_tab", "kt7", "kt7_edit", K::Text, "KT7"},
    {"density_tab", "kt8", "kt8_edit", K::Text, "KT8"},
    {"density_tab", "kt9", "kt9_edit", K::Text, "KT9"},
    {"density_tab", "kt10", "kt10_edit", K::Text, "KT10"},
    {"density_tab", "ktn0", "ktn0_edit", K::Text, "KTN0"},
    {"density_tab", "ktn1", "ktn1_edit", K::Text, "KTN1"},
    {"density_tab", "ktn2", "ktn2_edit", K::Text, "KTN2"},
    {"density_tab", "tc", "tc_edit", K::Text, "TC"},
    {"density_tab", "dr", "dr_edit", K::Text, "DR"},
    {"density_tab", "actual_density", "actual_density", K::Text, "Actual density"},
    {"density_tab", "meter_density", "meter_density", K::Text, "Meter density"},
    {"density_tab", "K0_enable", "K0_enable", K::Boolean, "K0 enable"},
    {"sampling_tab", "averaging", "tube_freq_damping", K::Text, "Averaging"},
    {"sampling_tab", "tube_freq_min", "tube_freq_min", K::Text, "Tube freq min"},
    {"sampling_tab", "tube_freq_max", "tube_freq_max", K::Text, "Tube freq max"},
    {"sampling_tab", "period_max_change", "period_max_change", K::Text, "Period max change"},
    {"sampling_tab", "period_change_samples", "period_change_samples", K::Text,
     "Period change samples"},
    {"meter_proving_tab", "density_meter_factor", "DMF_value", K::MeterFactor,
     "Density meter factor"},
    {"lcd_tab", "lcd_screen1_item1", "LCDScreen1ItemComboBox1", K::CurrentText, "Screen 1 item 1"},
    {"lcd_tab", "lcd_screen1_unit1", "LCDScreen1UnitComboBox1", K::CurrentText, "Screen 1 unit 1"},
    {"lcd_tab", "lcd_screen1_item2", "LCDScreen1ItemComboBox2", K::CurrentText, "Screen 1 item 2"},
    {"lcd_tab", "lcd_screen1_unit2", "LCDScreen1UnitComboBox2", K::CurrentText, "Screen 1 unit 2"},
    {"lcd_tab", "lcd_screen2_item1", "LCDScreen2ItemComboBox1", K::CurrentText, "Screen 2 item 1"},
    {"lcd_tab", "lcd_screen2_unit1", "LCDScreen2UnitComboBox1", K::CurrentText, "Screen 2 unit 1"},
    {"lcd_tab", "lcd_screen2_item2", "LCDScreen2ItemComboBox2", K::CurrentText, "Screen 2 item 2"},
    {"lcd_tab", "lcd_screen2_unit2", "LCDScreen2UnitComboBox2", K::CurrentText, "Screen 2 unit 2"},
    {"lcd_tab", "lcd_screen2_enable", "LCDScreen2EnablecheckBox", K::ScreenEnable,
     "Screen 2 enable"},
    {"lcd_tab", "lcd_screen3_item1", "LCDScreen3ItemComboBox1", K::CurrentText, "Screen 3 item 1"},
    {"lcd_tab", "lcd_screen3_unit1", "LCDScreen3UnitComboBox1", K::CurrentText, "Screen 3 unit 1"},
    {"lcd_tab", "lcd_screen3_item2", "LCDScreen3ItemComboBox2", K::CurrentText, "Screen 3 item 2"},
    {"lcd_tab", "lcd_screen3_unit2", "LCDScreen3UnitComboBox2", K::CurrentText, "Screen 3 unit 2"},
    {"lcd_tab", "lcd_screen3_enable", "LCDScreen3EnablecheckBox", K::ScreenEnable,
     "Screen 3 enable"},
    {"lcd_tab", "lcd_screen_time_interval", "lcd_display_time_interval_ComboBox", K::CurrentText,
     "Screen time interval"},
};

// The main tab's sheet rows, in their own order rather than file order: tag number first, rs485_id
// eighth. The last row has a caption and a null element for the firmware revision, and text()
// shows that element as "(none)".
const SheetRow identification_fixture[] = {
    {"tag_number", "Tag number"},
    {"Serial_Number", "Serial number"},
    {"Model_Number", "Model number"},
    {"Meter_Type", "Meter type"},
    {"Processor_Serial_Number", "Processor serial number"},
    {"Amplifier_Serial_Number", "Amplifier serial number"},
    {"Calibration_Date", "Calibration date"},
    {"rs485_id", "RS-485 id"},
    {nullptr, "Firmware revision"},
};

// At ADMINISTRATOR an upload withholds these 17 fields in tab order: main, then the input
// corrections, then sampling. Each needs FACTORY, the same level that access_fixture gives its
// widget.
const Left withheld_administrator[] = {
    {1, "rs485_id", FACTORY},
    {3, "model_number_major", FACTORY},
    {5, "processor_serial_number", FACTORY},
    {6, "serial_number", FACTORY},
    {224, "amplifier_serial_number", FACTORY},
    {223, "tag_number", FACTORY},
    {225, "calibration_date", FACTORY},
    {4, "meter_type_combo_box", FACTORY},
    {249, "aux1_slope_corr", FACTORY},
    {250, "aux1_offset_corr", FACTORY},
    {251, "aux2_slope_corr", FACTORY},
    {252, "aux2_offset_corr", FACTORY},
    {64, "tube_freq_damping", FACTORY},
    {62, "tube_freq_min", FACTORY},
    {63, "tube_freq_max", FACTORY},
    {195, "period_max_change", FACTORY},
    {196, "period_change_samples", FACTORY},
};

// At USER the same 17 FACTORY rows come first. They are followed by every input and density field
// that the form writes, each needing ADMINISTRATOR. The comparison goes index by index, so any
// reordering of the table's rows shows up here.
const Left withheld_user[] = {
    {1, "rs485_id", FACTORY},
    {3, "model_number_major", FACTORY},
    {5, "processor_serial_number", FACTORY},
    {6, "serial_number", FACTORY},
    {224, "amplifier_serial_number", FACTORY},
    {223, "tag_number", FACTORY},
    {225, "calibration_date", FACTORY},
    {4, "meter_type_combo_box", FACTORY},
    {249, "aux1_slope_corr", FACTORY},
    {250, "aux1_offset_corr", FACTORY},
    {251, "aux2_slope_corr", FACTORY},
    {252, "aux2_offset_corr", FACTORY},
    {64, "tube_freq_damping", FACTORY},
    {62, "tube_freq_min", FACTORY},
    {63, "tube_freq_max", FACTORY},
    {195, "period_max_change", FACTORY},
    {196, "period_change_samples", FACTORY},
    {51, "fluid_temp_min", ADMINISTRATOR},
    {52, "fluid_temp_max", ADMINISTRATOR},
    {234, "case_temp_min", ADMINISTRATOR},
    {235, "case_temp_max", ADMINISTRATOR},
    {227, "aux1_fluid_pressure_min", ADMINISTRATOR},
    {228, "aux1_fluid_pressure_max", ADMINISTRATOR},
    {232, "aux2_temp_probe_min", ADMINISTRATOR},
    {233, "aux2_temp_probe_max", ADMINISTRATOR},
    {100, "external_temp_enable", ADMINISTRATOR},
    {72, "k0_edit", ADMINISTRATOR},
    {155, "k1_edit", ADMINISTRATOR},
    {73, "k2_edit", ADMINISTRATOR},
    {90, "ktv_edit", ADMINISTRATOR},
    {91, "kt0_edit", ADMINISTRATOR},
    {92, "kt1_edit", ADMINISTRATOR},
    {93, "kt2_edit", ADMINISTRATOR},
    {94, "kt3_edit", ADMINISTRATOR},
    {95, "kt4_edit", ADMINISTRATOR},
    {96, "kt5_edit", ADMINISTRATOR},
    {76, "tref_edit", ADMINISTRATOR},
    {97, "kpv_edit", ADMINISTRATOR},
    {98, "kp0_edit", ADMINISTRATOR},
    {99, "kp1_edit", ADMINISTRATOR},
    {102, "kp2_edit", ADMINISTRATOR},
    {103, "kp3_edit", ADMINISTRATOR},
    {197, "pref_edit", ADMINISTRATOR},
    {183, "kt6_edit", ADMINISTRATOR},
    {184, "kt7_edit", ADMINISTRATOR},
    {185, "kt8_edit", ADMINISTRATOR},
    {186, "kt9_edit", ADMINISTRATOR},
    {187, "kt10_edit", ADMINISTRATOR},
    {188, "ktn0_edit", ADMINISTRATOR},
    {189, "ktn1_edit", ADMINISTRATOR},
    {190, "ktn2_edit", ADMINISTRATOR},
    {191, "tc_edit", ADMINISTRATOR},
    {192, "dr_edit", ADMINISTRATOR},
    {193, "K0_enable", ADMINISTRATOR},
    {194, "k0_calculated", ADMINISTRATOR},
};

// Items that an upload at USER passes over. upload_leaves_out_todays_fields sorts both sides
// before comparing, so only this set is checked, not the order written here.
const int passed_over_user[] = {123, 126, 124, 127, 256, 257, 258, 259,
                                289, 288, 290, 291, 294, 293, 295, 296};

// The level below which the form shows a field read-only or disabled, as
// the access levels set it up (the calculated K0 is only ever computed, by
// the button that is open from the Administrator level on).
struct Open {
    // The widget name, as used by both the form and field().
    const char *widget;
    // Level below which the form keeps this widget read-only or disabled; firmware_revision is the
    // only widget given NOBODY.
    int level;
};
// Every widget whose level is not USER. levels_are_the_forms checks each entry against field() and
// requires USER of every table field not listed here, so a newly restricted field must be added to
// this list.
const Open access_fixture[] = {
    {"rs485_id", FACTORY},
    {"model_number_major", FACTORY},
    {"serial_number", FACTORY},
    {"processor_serial_number", FACTORY},
    {"amplifier_serial_number", FACTORY},
    {"tag_number", FACTORY},
    {"firmware_revision", NOBODY},
    {"calibration_date", FACTORY},
    {"meter_type_combo_box", FACTORY},
    {"fluid_temp_min", ADMINISTRATOR},
    {"fluid_temp_max", ADMINISTRATOR},
    {"case_temp_min", ADMINISTRATOR},
    {"case_temp_max", ADMINISTRATOR},
    {"aux1_fluid_pressure_min", ADMINISTRATOR},
    {"aux1_fluid_pressure_max", ADMINISTRATOR},
    {"aux2_temp_probe_min", ADMINISTRATOR},
    {"aux2_temp_probe_max", ADMINISTRATOR},
    {"fluid_temp_unit", ADMINISTRATOR},
    {"case_temp_unit", ADMINISTRATOR},
    {"aux1_fluid_pressure_unit", ADMINISTRATOR},
    {"aux2_temp_probe_unit", ADMINISTRATOR},
    {"external_temp_enable", ADMINISTRATOR},
    {"aux1_slope_corr", FACTORY},
    {"aux1_offset_corr", FACTORY},
    {"aux2_slope_corr", FACTORY},
    {"aux2_offset_corr", FACTORY},
    {"output_zero_1", ADMINISTRATOR},
    {"output_full_1", ADMINISTRATOR},
    {"output_fixed_1", ADMINISTRATOR},
    {"output_zero_2", ADMINISTRATOR},
    {"output_full_2", ADMINISTRATOR},
    {"output_fixed_2", ADMINISTRATOR},
    {"output_4ma_corr_1", ADMINISTRATOR},
    {"output_20ma_corr_1", ADMINISTRATOR},
    {"output_4ma_corr_2", ADMINISTRATOR},
    {"output_20ma_corr_2", ADMINISTRATOR},
    {"low_alarm_1", ADMINISTRATOR},
    {"high_alarm_1", ADMINISTRATOR},
    {"low_alarm_2", ADMINISTRATOR},
    {"high_alarm_2", ADMINISTRATOR},
    {"output_1_enable", ADMINISTRATOR},
    {"output_item_1", ADMINISTRATOR},
    {"output_units_1", ADMINISTRATOR},
    {"output_fixed_1_enable", ADMINISTRATOR},
    {"output_2_enable", ADMINISTRATOR},
    {"output_item_2", ADMINISTRATOR},
    {"output_units_2", ADMINISTRATOR},
    {"output_fixed_2_enable", ADMINISTRATOR},
    {"alarm_enable_1", ADMINISTRATOR},
    {"alarm_item_1", ADMINISTRATOR},
    {"alarm_units_1", ADMINISTRATOR},
    {"alarm_enable_2", ADMINISTRATOR},
    {"alarm_item_2", ADMINISTRATOR},
    {"alarm_units_2", ADMINISTRATOR},
    {"k0_edit", ADMINISTRATOR},
    {"k1_edit", ADMINISTRATOR},
    {"k2_edit", ADMINISTRATOR},
    {"meter_density", ADMINISTRATOR},
    {"actual_density", ADMINISTRATOR},
    {"ktv_edit", FACTORY},
    {"kt0_edit", FACTORY},
    {"kt1_edit", FACTORY},
    {"kt2_edit", FACTORY},
    {"kt3_edit", FACTORY},
    {"kt4_edit", FACTORY},
    {"kt5_edit", FACTORY},
    {"kt6_edit", FACTORY},
    {"kt7_edit", FACTORY},
    {"kt8_edit", FACTORY},
    {"kt9_edit", FACTORY},
    {"kt10_edit", FACTORY},
    {"ktn0_edit", FACTORY},
    {"ktn1_edit", FACTORY},
    {"ktn2_edit", FACTORY},
    {"tc_edit", FACTORY},
    {"dr_edit", FACTORY},
    {"tref_edit", FACTORY},
    {"kpv_edit", FACTORY},
    {"kp0_edit", FACTORY},
    {"kp1_edit", FACTORY},
    {"kp2_edit", FACTORY},
    {"kp3_edit", FACTORY},
    {"pref_edit", FACTORY},
    {"k0_calculated", ADMINISTRATOR},
    {"K0_enable", ADMINISTRATOR},
    {"tube_freq_damping", FACTORY},
    {"tube_freq_min", FACTORY},
    {"tube_freq_max", FACTORY},
    {"period_max_change", FACTORY},
    {"period_change_samples", FACTORY},
};

// Turns a C string that may be null into bytes, so QCOMPARE compares contents rather than pointers
// and prints both sides on failure. Null becomes "(none)", so two nulls match; a real string
// "(none)" would also match a null.
QByteArray text(const char *s)
{
    return s ? QByteArray(s) : QByteArray("(none)");
}

// Copies a Rows range into a QVector, which the data columns carry and the loops index with int
// positions.
template <class T> QVector<T> list(Rows<T> r)
{
    return QVector<T>(r.begin(), r.end());
}

} // namespace

// Registers the three vector types so that addColumn and QFETCH can pass them through the test
// data. QVector<int> needs no such line, because int is already a known meta type.
Q_DECLARE_METATYPE(QVector<ReadStep>)
Q_DECLARE_METATYPE(QVector<SaveRow>)
Q_DECLARE_METATYPE(QVector<Left>)

class TestFieldTable : public QObject {
    Q_OBJECT

private slots:
    // Each *_data slot fills the rows of the slot of the same name, which then runs once per row;
    // the remaining slots run once.
    void display_rows_are_todays();
    void tab_reads_are_todays_data();
    void tab_reads_are_todays();
    void tab_writes_are_todays_data();
    void tab_writes_are_todays();
    void file_elements_are_todays();
    void sheet_rows_are_todays();
    void upload_leaves_out_todays_fields_data();
    void upload_leaves_out_todays_fields();
    void levels_are_the_forms();
    void every_field_once();
};

// Checks every display row field by field, and checks that display_row finds each one by id at its
// very address in the table. That lookup also fails if two rows share an id, since it can return
// only one of them.
void TestFieldTable::display_rows_are_todays()
{
    const Rows<DisplayRow> rows = display_rows();
    // Sizes are compared first, so indexing display_fixture in the loop stays in range.
    QCOMPARE(int(rows.size()), int(std::size(display_fixture)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DisplayRow &got = rows[i];
        const DisplayRow &want = display_fixture[i];
        QCOMPARE(got.id, want.id);
        QCOMPARE(text(got.widget), text(want.widget));
        QCOMPARE(int(got.show), int(want.show));
        QCOMPARE(text(got.unit_combo), text(want.unit_combo));
        // Compares addresses, not contents: the lookup must return the table's own row, not an
        // equal copy.
        QCOMPARE(display_row(want.id), &got);
    }
}

// One row per tab; the tab enum is cast to int to fit the int column.
void TestFieldTable::tab_reads_are_todays_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QVector<ReadStep>>("want");
    QTest::newRow("Main") << int(MAIN) << list(rows(main_reads));
    QTest::newRow("Input") << int(INPUT) << list(rows(input_reads));
    QTest::newRow("Output") << int(OUTPUT) << list(rows(output_reads));
    QTest::newRow("Density") << int(DENSITY) << list(rows(density_reads));
    QTest::newRow("Sampling") << int(SAMPLING) << list(rows(sampling_reads));
    QTest::newRow("Meter Proving") << int(METER_PROVING) << list(rows(meter_proving_reads));
    QTest::newRow("LCD Display") << int(LCD) << list(rows(lcd_reads));
}

void TestFieldTable::tab_reads_are_todays()
{
    QFETCH(int, tab);
    QFETCH(QVector<ReadStep>, want);
    // The table's steps for the fetched tab, copied into a vector so they can be indexed like the
    // expected list.
    const QVector<ReadStep> got = list(tab_reads(tab));
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        // The step kind is compared as an int, so a mismatch prints two numbers.
        QCOMPARE(int(got[i].op), int(want[i].op));
        QCOMPARE(text(got[i].widget), text(want[i].widget));
        QCOMPARE(got[i].id, want[i].id);
    }
}

// Output and LCD Display get empty expected lists, so the table must give those tabs no writes at
// all, and the size check alone covers them.
void TestFieldTable::tab_writes_are_todays_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QVector<SaveRow>>("want");
    QTest::newRow("Main") << int(MAIN) << list(rows(main_writes));
    QTest::newRow("Input") << int(INPUT) << list(rows(input_writes));
    QTest::newRow("Output") << int(OUTPUT) << QVector<SaveRow>();
    QTest::newRow("Density") << int(DENSITY) << list(rows(density_writes));
    QTest::newRow("Sampling") << int(SAMPLING) << list(rows(sampling_writes));
    QTest::newRow("Meter Proving") << int(METER_PROVING) << list(rows(meter_proving_writes));
    QTest::newRow("LCD Display") << int(LCD) << QVector<SaveRow>();
}

// Compares all six fields of each write row in order, after the size check guards the indexing.
void TestFieldTable::tab_writes_are_todays()
{
    QFETCH(int, tab);
    QFETCH(QVector<SaveRow>, want);
    const QVector<SaveRow> got = list(tab_writes(tab));
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].id, want[i].id);
        QCOMPARE(text(got[i].widget), text(want[i].widget));
        QCOMPARE(int(got[i].write), int(want[i].write));
        QCOMPARE(text(got[i].unit_combo), text(want[i].unit_combo));
        QCOMPARE(got[i].lowest_level, want[i].lowest_level);
        QCOMPARE(text(got[i].group), text(want[i].group));
    }
}

// Flattens the sections into rows in the order a file's elements are written. The caption is left
// null, because this test does not compare it.
void TestFieldTable::file_elements_are_todays()
{
    QVector<FileRow> got;
    for (const ConfigSection &section : config_sections())
        for (const ConfigElement &element : section.elements)
            got.append({section.name, element.name, element.widget, element.kind, nullptr});
    // Exactly one section per tab, checked before the element count.
    QCOMPARE(config_sections().size(), int(TAB_COUNT));
    QCOMPARE(got.size(), int(std::size(file_fixture)));
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(text(got[i].section), text(file_fixture[i].section));
        QCOMPARE(text(got[i].element), text(file_fixture[i].element));
        QCOMPARE(text(got[i].widget), text(file_fixture[i].widget));
        QCOMPARE(int(got[i].kind), int(file_fixture[i].kind));
    }
}

// The main tab's sheet is checked against its own list, each later tab against the file rows in
// file order, and then the caption lookup for every element.
void TestFieldTable::sheet_rows_are_todays()
{
    const Rows<SheetRow> ident = sheet_rows(MAIN);
    QCOMPARE(int(ident.size()), int(std::size(identification_fixture)));
    for (std::size_t i = 0; i < ident.size(); ++i) {
        QCOMPARE(text(ident[i].element), text(identification_fixture[i].element));
        QCOMPARE(text(ident[i].caption), text(identification_fixture[i].caption));
    }
    // Every other tab lists its elements in file order with their captions.
    int next = 0;
    // Counts the main_tab rows to find where the later tabs begin in file_fixture. With 8 main
    // rows, next starts at 8, so the first Input sheet row must be fluid_temp_unit with the
    // caption "Fluid temp unit".
    for (const FileRow &row : file_fixture)
        if (qstrcmp(row.section, "main_tab") == 0)
            ++next;
    // Walks the tabs from INPUT up to TAB_COUNT in order, so their sheet rows line up with
    // consecutive file rows.
    for (int tab = INPUT; tab < TAB_COUNT; ++tab) {
        for (const SheetRow &got : sheet_rows(tab)) {
            // Checks the index before it is used, so surplus sheet rows fail here instead of
            // reading past the fixture.
            QVERIFY(next < int(std::size(file_fixture)));
            QCOMPARE(text(got.element), text(file_fixture[next].element));
            QCOMPARE(text(got.caption), text(file_fixture[next].caption));
            ++next;
        }
    }
    // Every file row after the main ones must have been matched; too few sheet rows would leave
    // next short of the fixture's size.
    QCOMPARE(next, int(std::size(file_fixture)));
    // Every element, the main ones included, must map to its caption; for example, Meter_Type maps
    // to "Meter type".
    for (const FileRow &row : file_fixture)
        QCOMPARE(text(sheet_caption_of(QLatin1String(row.element))), text(row.caption));
    // An unknown element gives a null pointer, not an empty caption.
    QCOMPARE(sheet_caption_of(QStringLiteral("no_such_element")), nullptr);
}

// Three levels: FACTORY withholds nothing and passes nothing over, ADMINISTRATOR only withholds,
// and USER both withholds and passes over.
void TestFieldTable::upload_leaves_out_todays_fields_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QVector<Left>>("withheld");
    QTest::addColumn<QVector<int>>("passed_over");
    QTest::newRow("Factory") << int(FACTORY) << QVector<Left>() << QVector<int>();
    QTest::newRow("Administrator")
        << int(ADMINISTRATOR) << list(rows(withheld_administrator)) << QVector<int>();
    QTest::newRow("User") << int(USER) << list(rows(withheld_user)) << list(rows(passed_over_user));
}

void TestFieldTable::upload_leaves_out_todays_fields()
{
    QFETCH(int, level);
    QFETCH(QVector<Left>, withheld);
    QFETCH(QVector<int>, passed_over);
    // The withheld rows are compared in order, each with the level it needs.
    const QVector<Withheld> got = upload_withheld(level);
    QCOMPARE(got.size(), withheld.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].row.id, withheld[i].id);
        QCOMPARE(text(got[i].row.widget), text(withheld[i].widget));
        QCOMPARE(got[i].needed, withheld[i].needed);
    }
    // A set: the upload only takes these items out of the ones it writes.
    QVector<int> items = upload_passed_over(level);
    // Both sides are sorted, so the passed-over items are compared as a set and their order in the
    // table is free.
    std::sort(items.begin(), items.end());
    std::sort(passed_over.begin(), passed_over.end());
    QCOMPARE(items, passed_over);
}

// Checks in two directions: each listed widget must have that level in the table, and any table
// field that is not listed must be at USER.
void TestFieldTable::levels_are_the_forms()
{
    for (const Open &open : access_fixture) {
        // Looks the field up by widget name; a missing entry fails with the widget's name as the
        // message.
        const Field *f = field(QLatin1String(open.widget));
        QVERIFY2(f, open.widget);
        QVERIFY2(f->level == open.level, open.widget);
    }
    // What the form leaves open at every level.
    for (const Field &f : field_table()) {
        bool listed = false;
        for (const Open &open : access_fixture)
            listed = listed || qstrcmp(open.widget, f.name) == 0;
        if (!listed)
            QVERIFY2(f.level == USER, f.name);
    }
}

// Field names must be unique, and field() must return the table's own entry for each name.
void TestFieldTable::every_field_once()
{
    QSet<QByteArray> names;
    for (const Field &f : field_table()) {
        // A name seen before fails here and is printed as the message.
        QVERIFY2(!names.contains(f.name), f.name);
        names.insert(f.name);
        // An address comparison: with a duplicate name the lookup could return only one entry, so
        // it would fail here for the other.
        QCOMPARE(field(QLatin1String(f.name)), &f);
    }
    // An unknown name gives nullptr rather than some default field.
    QCOMPARE(field(QStringLiteral("no_such_field")), nullptr);
}

// Runs with a core application only; these tests create no widgets and read only the table's data.
QTEST_GUILESS_MAIN(TestFieldTable)
#include "test_field_table.moc"
