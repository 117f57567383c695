/*
 * Converts values between the processor's base units (Fahrenheit, psi, gr / cm^3, Hz) and the
 * units shown, using chains of exact unit-text comparisons. It also picks how many decimals each
 * item shows, and maps the unit lists to LCD codes. unit_code and unit_of_code walk the same table
 * of lists in opposite directions, so each code is one list position.
 */
#include "units.h"

namespace {

QString format6(double v)
{
    return QString::number(v, 'g', 6);
}

// Most results are shown as the single-precision number the processor
// would hold; the large-factor density units and kHz keep double precision.
QString format6_single(double v)
{
    // The float cast means the six digits come from the nearest single-precision value, not from
    // the double product of the scaling.
    return format6(double(float(v)));
}

} // namespace

QString convert_to_display_units(const QString &value, const QString &unit)
{
    const float x = value.toFloat(); // non-numeric text counts as 0
    const double v = x;
    // Unit text must match exactly, spelling included ("Celcius"). Any other unit, such as "Hz" or
    // "uS", falls through to the unscaled value at the end.
    if (unit == "Fahrenheit")
        return format6_single(v);
    // For example, 212 Fahrenheit gives (212 - 32) * 0.5555... = 100.
    if (unit == "Celcius")
        return format6_single((v - 32) * 0.5555555555555556);
    if (unit == "Kelvin")
        return format6_single((v - 32) * 0.5555555555555556 + 273.16);
    if (unit == "Rankine")
        return format6_single(v + 459.69);
    if (unit == "psi")
        return format6_single(v);
    if (unit == "kPa")
        return format6_single(v * 6.89276);
    if (unit == "atm")
        return format6_single(v * 0.068046);
    if (unit == "mm Hg")
        return format6_single(v * 51.71);
    if (unit == "kg / cm^2")
        return format6_single(v * 0.070309);
    if (unit == "bar")
        return format6_single(v * 0.0689476);
    if (unit == "gr / cm^3")
        return format6_single(v);
    // For example, 0.8123 gr / cm^3 shows as "812.3" kg / m^3.
    if (unit == "kg / m^3")
        return format6(v * 1000);
    if (unit == "gr / m^3")
        return format6(v * 1000000);
    if (unit == "oz / gal")
        return format6_single(v * 160.4);
    if (unit == "lb / ft^3")
        return format6_single(v * 62.43);
    if (unit == "lb / in^3")
        return format6_single(v * 0.036);
    if (unit == "kHz")
        return format6(v / 1000);
    return format6_single(v);
}

QString convert_to_base_units(const QString &value, const QString &unit)
{
    const float x = value.toFloat();
    const double v = x;
    if (unit == "Fahrenheit")
        return format6_single(v);
    // Undoes the display branch: 100 Celcius gives 100 * 9 / 5 + 32 = 212.
    if (unit == "Celcius")
        return format6_single(v * 9 / 5 + 32);
    if (unit == "Kelvin")
        return format6_single((v - 273.16) * 9 / 5 + 32);
    if (unit == "Rankine")
        return format6_single(v - 459.69);
    if (unit == "psi")
        return format6_single(v);
    if (unit == "kPa")
        return format6_single(v / 6.89276);
    if (unit == "atm")
        return format6_single(v / 0.068046);
    if (unit == "mm Hg")
        return format6_single(v / 51.71);
    if (unit == "kg / cm^2")
        return format6_single(v / 0.070309);
    if (unit == "bar")
        return format6_single(v / 0.0689476);
    if (unit == "gr / cm^3")
        return format6_single(v);
    if (unit == "kg / m^3")
        return format6(v / 1000);
    if (unit == "gr / m^3")
        return format6(v / 1000000);
    if (unit == "oz / gal")
        return format6_single(v / 160.4);
    if (unit == "lb / ft^3")
        return format6_single(v / 62.43);
    if (unit == "lb / in^3")
        return format6_single(v / 0.036);
    return format6_single(v);
}

// Tests run in order, so density and gravity items in gr / cm^3 or lb / in^3 get 5 before the
// per-quantity rules apply. For example, "Density" in "kg / m^3" gives 2, and in "gr / m^3" gives
// 0. Any item or unit not named here gives 0.
int calculate_decimal_precision(const QString &item, const QString &unit)
{
    const bool density = item == "Density" || item == "DU" || item == "DT";
    const bool gravity = item == "Specific Gravity" || item == "API Gravity";
    if (item == "Fluid Temp" || item == "Case Temp" || item == "Ext Temp")
        return 1;
    if ((density || gravity) && (unit == "gr / cm^3" || unit == "lb / in^3"))
        return 5;
    if (gravity)
        return 5;
    if (density)
        return (unit == "kg / m^3" || unit == "lb / ft^3") ? 2 : 0;
    if (item == "Pressure") {
        if (unit == "bar" || unit == "atm" || unit == "kg / cm^2")
            return 3;
        return unit == "kPa" ? 1 : 0;
    }
    if (item == "Frequency") {
        if (unit == "Hz")
            return 3;
        return unit == "kHz" ? 1 : 0;
    }
    if (item == "Period")
        return 3;
    if (item == "Output 1" || item == "Output 2")
        return 2;
    return 0;
}

const QStringList &density_unit_list()
{
    // Each list is built once, and its order sets the LCD codes through code_blocks.
    static const QStringList l{"gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3"};
    return l;
}

const QStringList &pressure_unit_list()
{
    static const QStringList l{"bar", "psi", "atm", "kPa", "kg / cm^2"};
    return l;
}

const QStringList &temperature_unit_list()
{
    static const QStringList l{"Fahrenheit", "Celcius"};
    return l;
}

const QStringList &frequency_unit_list()
{
    static const QStringList l{"Hz", "kHz"};
    return l;
}

const QStringList &period_unit_list()
{
    static const QStringList l{"uS"};
    return l;
}

namespace {

// Code = position in the quantity's list + the quantity's base.
struct CodeBlock {
    const QStringList &(*list)();
    int base;
};

// The blocks leave no gaps: density 1-4, temperature 5-6, pressure 7-11, period 12, frequency
// 13-14. For example, "atm" is index 2 of the pressure list, which gives code 9.
const CodeBlock code_blocks[] = {
    {density_unit_list, 1}, {temperature_unit_list, 5}, {pressure_unit_list, 7},
    {period_unit_list, 12}, {frequency_unit_list, 13},
};

} // namespace

int unit_code(const QString &unit)
{
    for (const CodeBlock &b : code_blocks) {
        const int i = b.list().indexOf(unit);
        if (i >= 0)
            return b.base + i;
    }
    return 0;
}

// For example, code 12 gives index 0 of the period block, "uS". Code 0 or 15 fits no block and
// yields an empty string.
QString unit_of_code(int code)
{
    for (const CodeBlock &b : code_blocks) {
        const int i = code - b.base;
        if (i >= 0 && i < b.list().size())
            return b.list().at(i);
    }
    return QString();
}
