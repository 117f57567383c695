/*
 * Maps the command-line names of processor items to their ids and back. It also gives the user
 * level needed to write each item, and the processor unit of the live values. Names are matched
 * after folding case, spaces and hyphens. The settings table is searched first, then the live
 * value names, then the mnemonics of item_table, so a name found earlier hides the same name later
 * on. item_name walks the same sources in the same order to turn an id back into a name.
 */
#include "settings_items.h"

#include "item_table.h"
#include "live_items.h"

#include <QObject>

namespace cli {

namespace {

// The ids of the live values in the order of their traces.
constexpr int LIVE_IDS[] = {70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};

// Normalises a name for comparison: it trims, lowercases, and turns spaces and hyphens into
// underscores, so " Tube Freq-Min " becomes "tube_freq_min".
QString folded(QString text)
{
    text = text.trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    return text;
}

} // namespace

// Built on the first call and kept for the rest of the run. Every name is already in folded form,
// so item_of_name compares them with the folded input as they stand.
const QVector<NamedItem> &settings_items()
{
    // Levels as the tabs' Saves apply them: Main and Sampling need the
    // Factory level, Input, Output and Density the Administrator level
    // (their calibration rows Factory), Meter Proving and LCD any level.
    static const QVector<NamedItem> items = {
        {1, "rs485_id", FACTORY},
        {3, "model_number", FACTORY},
        {5, "processor_serial_number", FACTORY},
        {6, "serial_number", FACTORY},
        {224, "amplifier_serial_number", FACTORY},
        {223, "tag_number", FACTORY},
        {225, "calibration_date", FACTORY},
        {4, "meter_type", FACTORY},
        {20, "firmware_revision", FACTORY},
        {51, "fluid_temp_min", ADMINISTRATOR},
        {52, "fluid_temp_max", ADMINISTRATOR},
        {234, "case_temp_min", ADMINISTRATOR},
        {235, "case_temp_max", ADMINISTRATOR},
        {227, "aux1_fluid_pressure_min", ADMINISTRATOR},
        {228, "aux1_fluid_pressure_max", ADMINISTRATOR},
        {232, "aux2_temp_probe_min", ADMINISTRATOR},
        {233, "aux2_temp_probe_max", ADMINISTRATOR},
        {249, "aux1_slope_corr", FACTORY},
        {250, "aux1_offset_corr", FACTORY},
        {251, "aux2_slope_corr", FACTORY},
        {252, "aux2_offset_corr", FACTORY},
        {100, "external_temp_enable", ADMINISTRATOR},
        {123, "output_1", ADMINISTRATOR},
        {124, "output_2", ADMINISTRATOR},
        {126, "output_fixed_1_enable", ADMINISTRATOR},
        {127, "output_fixed_2_enable", ADMINISTRATOR},
        {256, "output_4ma_corr_1", ADMINISTRATOR},
        {257, "output_20ma_corr_1", ADMINISTRATOR},
        {258, "output_4ma_corr_2", ADMINISTRATOR},
        {259, "output_20ma_corr_2", ADMINISTRATOR},
        {289, "alarm_enable_1", ADMINISTRATOR},
        {288, "alarm_item_1", ADMINISTRATOR},
        {290, "low_alarm_1", ADMINISTRATOR},
        {291, "high_alarm_1", ADMINISTRATOR},
        {294, "alarm_enable_2", ADMINISTRATOR},
        {293, "alarm_item_2", ADMINISTRATOR},
        {295, "low_alarm_2", ADMINISTRATOR},
        {296, "high_alarm_2", ADMINISTRATOR},
        {72, "k0", ADMINISTRATOR},
        {155, "k1", ADMINISTRATOR},
        {73, "k2", ADMINISTRATOR},
        {90, "ktv", FACTORY},
        {91, "kt0", FACTORY},
        {92, "kt1", FACTORY},
        {93, "kt2", FACTORY},
        {94, "kt3", FACTORY},
        {95, "kt4", FACTORY},
        {96, "kt5", FACTORY},
        {76, "tref", FACTORY},
        {97, "kpv", FACTORY},
        {98, "kp0", FACTORY},
        {99, "kp1", FACTORY},
        {102, "kp2", FACTORY},
        {103, "kp3", FACTORY},
        {197, "pref", FACTORY},
        {183, "kt6", FACTORY},
        {184, "kt7", FACTORY},
        {185, "kt8", FACTORY},
        {186, "kt9", FACTORY},
        {187, "kt10", FACTORY},
        {188, "ktn0", FACTORY},
        {189, "ktn1", FACTORY},
        {190, "ktn2", FACTORY},
        {191, "tc", FACTORY},
        {192, "dr", FACTORY},
        {193, "k0_enable", ADMINISTRATOR},
        {194, "k0_calculated", ADMINISTRATOR},
        {64, "averaging", FACTORY},
        {62, "tube_freq_min", FACTORY},
        {63, "tube_freq_max", FACTORY},
        {195, "period_max_change", FACTORY},
        {196, "period_change_samples", FACTORY},
        {179, "density_meter_factor", USER},
        {205, "lcd_screen_time_interval", USER},
        {206, "lcd_screen1_line1", USER},
        {207, "lcd_screen1_line2", USER},
        {208, "lcd_screen2_line1", USER},
        {209, "lcd_screen2_line2", USER},
        {210, "lcd_screen3_line1", USER},
        {211, "lcd_screen3_line2", USER},
    };
    return items;
}

int item_of_name(const QString &text)
{
    // Text that parses as an integer is taken only as an id, never as a name. "62" gives 62 when
    // it lies in 0..ITEM_COUNT-1 and item_type_of knows it, and -1 otherwise, with no name lookup.
    bool number = false;
    const int id = text.trimmed().toInt(&number);
    if (number)
        return id >= 0 && id < ITEM_COUNT && item_type_of(id, nullptr) ? id : -1;
    const QString wanted = folded(text);
    // Blank text folds to empty and is rejected before any table is searched.
    if (wanted.isEmpty())
        return -1;
    // The first match wins, so "Tube Freq Min" folds to "tube_freq_min" and returns 62 from the
    // settings table before the live names or mnemonics are tried.
    for (const NamedItem &item : settings_items())
        if (wanted == QLatin1String(item.name))
            return item.id;
    // Live names are kept in display form, so each one is folded before the comparison.
    for (int live : LIVE_IDS)
        if (wanted == folded(live_item_name(live)))
            return live;
    // Empty slots and entries without a mnemonic are skipped.
    for (const ItemDef &def : item_table)
        if (def.id != EMPTY_SLOT_ID && def.mnemonic &&
            wanted == folded(QString::fromLatin1(def.mnemonic)))
            return def.id;
    return -1;
}

// Searches the same sources in the same order as item_of_name and returns the settings name, the
// folded live name, or the mnemonic as stored. When no table names the id, it returns the id in
// decimal.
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

// Any id absent from the settings table gets the Factory level.
int write_level(int id)
{
    for (const NamedItem &item : settings_items())
        if (item.id == id)
            return item.level;
    return FACTORY;
}

// Any level other than Factory or Administrator is named User.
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

// The position of an id in LIVE_IDS is its trace number for processor_unit, so 150 asks for trace
// 1. Ids that are not live values give an empty string, and reordering LIVE_IDS changes the unit
// each id reports.
QString processor_unit_of(int id)
{
    for (int trace = 0; trace < int(sizeof LIVE_IDS / sizeof LIVE_IDS[0]); ++trace)
        if (LIVE_IDS[trace] == id)
            return processor_unit(trace);
    return QString();
}

} // namespace cli
