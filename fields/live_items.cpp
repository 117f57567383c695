/*
 * Holds two fixed name tables for the live values. live_item_names is in trace order, and an
 * entry's index is the trace live_trace returns. combo_items also includes the outputs 120 and 121
 * for the item combos. processor_unit indexes its unit list in that same trace order. Each lookup
 * is a linear scan that returns the first match.
 */
#include "live_items.h"

#include <iterator>

namespace {

struct LiveItem {
    int id;
    const char *name;
};

const LiveItem live_item_names[] = {
    {70, "Density"},          {150, "DU"},         {151, "DT"},
    {60, "Frequency"},        {237, "Period"},     {242, "Pressure"},
    {65, "Fluid Temp"},       {136, "Case Temp"},  {248, "Ext Temp"},
    {71, "Specific Gravity"}, {59, "API Gravity"},
};

// Item ids of the names an item combo can show.
const LiveItem combo_items[] = {
    {70, "Density"},     {150, "DU"},        {151, "DT"},        {60, "Frequency"},
    {237, "Period"},     {65, "Fluid Temp"}, {136, "Case Temp"}, {120, "Output 1"},
    {121, "Output 2"},   {242, "Pressure"},  {248, "Ext Temp"},  {71, "Specific Gravity"},
    {59, "API Gravity"},
};

} // namespace

QString live_item_name(int id)
{
    for (const LiveItem &item : live_item_names)
        if (item.id == id)
            return QString::fromLatin1(item.name);
    return QString();
}

// The index into live_item_names is the trace, so this table's order must match the unit list in
// processor_unit: 242 gives 5.
int live_trace(int id)
{
    for (int k = 0; k < int(std::size(live_item_names)); ++k)
        if (live_item_names[k].id == id)
            return k;
    return -1;
}

// Exact, case-sensitive match on the combo's text; unknown text gives 0, not -1.
int live_item_id(const QString &name)
{
    for (const LiveItem &item : combo_items)
        if (name == QLatin1String(item.name))
            return item.id;
    return 0;
}

QString processor_unit(int trace)
{
    // By trace index: Density, DU, DT, Frequency, Period, Pressure, Fluid
    // Temp, Case Temp, Ext Temp, Specific Gravity, API Gravity.
    static const char *const units[] = {"gr / cm^3",  "gr / cm^3",  "gr / cm^3",  "Hz", "uS", "psi",
                                        "Fahrenheit", "Fahrenheit", "Fahrenheit", "",   ""};
    // Negative traces and traces past 10 give an empty unit, just as the gravities at 9 and 10 do
    // through their "" entries.
    if (trace < 0 || trace >= int(std::size(units)))
        return QString();
    return QString::fromLatin1(units[trace]);
}
