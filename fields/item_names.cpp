/*
 * Maps items to names and back for the command line and the gateway. Names come from three
 * sources: the settings list, the live values' display names (folded to lower case with
 * underscores), and the item dictionary's mnemonics. item_of_name tries a number first and then
 * those sources in that order, so a settings name wins over a live name or mnemonic that folds to
 * the same text. write_level takes the access level from the field table, and processor_unit_of
 * finds a live item's trace by its place in LIVE_IDS and asks live_items for that trace's unit.
 */
#include "item_names.h"

#include "field_table.h"
#include "item_table.h"
#include "live_items.h"

#include <QObject>

namespace fields {

namespace {

// The ids of the live values in the order of their traces.
constexpr int LIVE_IDS[] = {70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};

// Trims, lower-cases, then turns each space and hyphen into an underscore, so "Fluid Temp", "
// fluid-temp " and "FLUID_TEMP" all become "fluid_temp"; inner runs are kept, so "Fluid  Temp"
// gives "fluid__temp".
QString folded(QString text)
{
    text = text.trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    return text;
}

} // namespace

// Built once on first call and shared by every caller. item_of_name compares folded input with
// these names as written, so a name here is found only if it is already lower case with
// underscores.
const QVector<NamedItem> &settings_items()
{
    static const QVector<NamedItem> items = {
        {1, "rs485_id"},
        {3, "model_number"},
        {5, "processor_serial_number"},
        {6, "serial_number"},
        {224, "amplifier_serial_number"},
        {223, "tag_number"},
        {225, "calibration_date"},
        {4, "meter_type"},
        {20, "firmware_revision"},
        {51, "fluid_temp_min"},
        {52, "fluid_temp_max"},
        {234, "case_temp_min"},
        {235, "case_temp_max"},
        {227, "aux1_fluid_pressure_min"},
        {228, "aux1_fluid_pressure_max"},
        {232, "aux2_temp_probe_min"},
        {233, "aux2_temp_probe_max"},
        {249, "aux1_slope_corr"},
        {250, "aux1_offset_corr"},
        {251, "aux2_slope_corr"},
        {252, "aux2_offset_corr"},
        {100, "external_temp_enable"},
        {123, "output_1"},
        {124, "output_2"},
        {126, "output_fixed_1_enable"},
        {127, "output_fixed_2_enable"},
        {256, "output_4ma_corr_1"},
        {257, "output_20ma_corr_1"},
        {258, "output_4ma_corr_2"},
        {259, "output_20ma_corr_2"},
        {289, "alarm_enable_1"},
        {288, "alarm_item_1"},
        {290, "low_alarm_1"},
        {291, "high_alarm_1"},
        {294, "alarm_enable_2"},
        {293, "alarm_item_2"},
        {295, "low_alarm_2"},
        {296, "high_alarm_2"},
        {72, "k0"},
        {155, "k1"},
        {73, "k2"},
        {90, "ktv"},
        {91, "kt0"},
        {92, "kt1"},
        {93, "kt2"},
        {94, "kt3"},
        {95, "kt4"},
        {96, "kt5"},
        {76, "tref"},
        {97, "kpv"},
        {98, "kp0"},
        {99, "kp1"},
        {102, "kp2"},
        {103, "kp3"},
        {197, "pref"},
        {183, "kt6"},
        {184, "kt7"},
        {185, "kt8"},
        {186, "kt9"},
        {187, "kt10"},
        {188, "ktn0"},
        {189, "ktn1"},
        {190, "ktn2"},
        {191, "tc"},
        {192, "dr"},
        {193, "k0_enable"},
        {194, "k0_calculated"},
        {64, "averaging"},
        {62, "tube_freq_min"},
        {63, "tube_freq_max"},
        {195, "period_max_change"},
        {196, "period_change_samples"},
        {179, "density_meter_factor"},
        {205, "lcd_screen_time_interval"},
        {206, "lcd_screen1_line1"},
        {207, "lcd_screen1_line2"},
        {208, "lcd_screen2_line1"},
        {209, "lcd_screen2_line2"},
        {210, "lcd_screen3_line1"},
        {211, "lcd_screen3_line2"},
    };
    return items;
}

int item_of_name(const QString &text)
{
    // Trimmed digits count as a number, so " 70 " gives 70; text such as "70a" fails toInt and
    // goes on to the name searches.
    bool number = false;
    const int id = text.trimmed().toInt(&number);
    // A number names an item only when it lies in 0 .. ITEM_COUNT-1 and item_type_of knows it; any
    // other number gives -1 without trying the names.
    if (number)
        return id >= 0 && id < ITEM_COUNT && item_type_of(id, nullptr) ? id : -1;
    // Blank text folds to nothing and so names no item.
    const QString wanted = folded(text);
    if (wanted.isEmpty())
        return -1;
    for (const NamedItem &item : settings_items())
        if (wanted == QLatin1String(item.name))
            return item.id;
    // Live names are folded before comparing, which lets "Fluid Temp" be asked for as
    // "fluid_temp".
    for (int live : LIVE_IDS)
        if (wanted == folded(live_item_name(live)))
            return live;
    // Empty slots and rows without a mnemonic are skipped; mnemonics are folded too, so their case
    // does not matter.
    for (const ItemDef &def : item_table)
        if (def.id != EMPTY_SLOT_ID && def.mnemonic &&
            wanted == folded(QString::fromLatin1(def.mnemonic)))
            return def.id;
    return -1;
}

// Prefers the settings name, then the folded live name (65 gives "fluid_temp"), then the mnemonic
// as written, and finally the decimal id, so the result is never empty. item_of_name folds
// whatever this returns, so it maps it back to the same id.
QString item_name(int id)
{
    for (const NamedItem &item : settings_items())
        if (item.id == id)
            return QString::fromLatin1(item.name);
    const QString live = live_item_name(id);
    if (!live.isEmpty())
        return folded(live);
    for (const ItemDef &def : item_table)
        if (def.id == id && def.mnemonic)
            return QString::fromLatin1(def.mnemonic);
    return QString::number(id);
}

int write_level(int id)
{
    // The form's level for the item; the firmware revision, which no tab
    // may change, only at the Factory level, as the Debug tab writes it.
    for (const fields::Field &f : fields::field_table())
        if (f.item == id)
            return f.level == fields::NOBODY ? FACTORY : f.level;
    // Items that no field shows, such as the live values, also need Factory.
    return FACTORY;
}

// Any level other than Factory and Administrator, NOBODY included, is named User.
QString level_name(int level)
{
    switch (level) {
    case FACTORY:
        return QObject::tr("Factory");
    case ADMINISTRATOR:
        return QObject::tr("Administrator");
    default:
        return QObject::tr("User");
    }
}

QString processor_unit_of(int id)
{
    // LIVE_IDS lists the ids in trace order, so the index found is the trace processor_unit
    // expects: 242 sits at index 5 and gives "psi".
    for (int trace = 0; trace < int(sizeof LIVE_IDS / sizeof LIVE_IDS[0]); ++trace)
        if (LIVE_IDS[trace] == id)
            return processor_unit(trace);
    return QString();
}

} // namespace fields
