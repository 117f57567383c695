// Engineering units: conversions, decimals, unit lists and LCD unit codes.
#include "units.h"

#include <QtTest>

namespace {

// The overloads are chosen by argument types: string rows for conversions, an int row for
// decimals, a double row for round trips. Each streams values in column order, so the types must
// match the addColumn types or QTest rejects the row.
void row(const char *name, const char *a, const char *b, const char *c)
{
    QTest::newRow(name) << QString(a) << QString(b) << QString(c);
}

void row(const char *name, const char *item, const char *unit, int decimals)
{
    QTest::newRow(name) << QString(item) << QString(unit) << decimals;
}

void row(const char *name, const char *unit, double per_unit)
{
    QTest::newRow(name) << QString(unit) << per_unit;
}

} // namespace

class TestModelUnits : public QObject {
    Q_OBJECT
private slots:
    void to_display_data();
    void to_display();
    void to_base_data();
    void to_base();
    void round_trip_data();
    void round_trip();
    void decimals_data();
    void decimals();
    void lists();
    void codes();
};

void TestModelUnits::to_display_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("shown");

    // Results show 6 significant digits, as in 1234.57 and 1.23457e+08. Celcius 212 gives (212 -
    // 32) / 1.8 = 100, and Kelvin 32 gives 0 / 1.8 + 273.16.
    row("F", "212", "Fahrenheit", "212");
    row("C", "212", "Celcius", "100");
    row("C below zero", "-40", "Celcius", "-40");
    row("K uses 273.16", "32", "Kelvin", "273.16");
    row("R uses 459.69", "0", "Rankine", "459.69");
    row("psi", "14.5", "psi", "14.5");
    row("bar", "14.5", "bar", "0.99974");
    row("kPa", "1", "kPa", "6.89276");
    row("atm", "1", "atm", "0.068046");
    row("mm Hg", "1", "mm Hg", "51.71");
    row("kg / cm^2", "1", "kg / cm^2", "0.070309");
    row("gr / cm^3", "0.99823", "gr / cm^3", "0.99823");
    row("kg / m^3", "1", "kg / m^3", "1000");
    row("gr / m^3", "1", "gr / m^3", "1e+06");
    row("oz / gal", "1", "oz / gal", "160.4");
    row("lb / ft^3", "1", "lb / ft^3", "62.43");
    row("lb / in^3", "1", "lb / in^3", "0.036");
    row("kHz", "1500", "kHz", "1.5");
    row("Hz", "1500", "Hz", "1500");
    row("uS", "1234.5678", "uS", "1234.57");
    // Unit names must match exactly: a trailing blank or lower case leaves the value unconverted.
    row("trailing blank matches nothing", "14.5", "psi ", "14.5");
    row("case matters", "212", "celcius", "212");
    // Empty text counts as 0, so Celcius gives (0 - 32) / 1.8 = -17.7778. Text that is not a
    // number becomes 0 before conversion.
    row("empty value", "", "Celcius", "-17.7778");
    row("text value", "abc", "kPa", "0");
    row("single precision shown", "0.1", "psi", "0.1");
    row("six digits", "123456789", "Fahrenheit", "1.23457e+08");
}

void TestModelUnits::to_display()
{
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QTEST(convert_to_display_units(value, unit), "shown");
}

void TestModelUnits::to_base_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("base");

    // The inverse of the display rows: Celcius 100 gives 100 × 1.8 + 32 = 212.
    row("C", "100", "Celcius", "212");
    row("empty C", "", "Celcius", "32");
    row("K", "273.16", "Kelvin", "32");
    row("R", "519.69", "Rankine", "60");
    // 459.69 Rankine is expected as a small residue rather than exactly 0, so exact cancellation
    // is not assumed.
    row("R single precision", "459.69", "Rankine", "2.44141e-06");
    row("F", "70.25", "Fahrenheit", "70.25");
    row("bar", "1", "bar", "14.5038");
    row("kPa", "6.89276", "kPa", "1");
    row("atm", "1", "atm", "14.6959");
    row("mm Hg", "51.71", "mm Hg", "1");
    row("kg / cm^2", "1", "kg / cm^2", "14.2229");
    row("kg / m^3", "998.2", "kg / m^3", "0.9982");
    row("gr / m^3", "1500000", "gr / m^3", "1.5");
    row("oz / gal", "160.4", "oz / gal", "1");
    row("lb / ft^3", "62.43", "lb / ft^3", "1");
    row("lb / in^3", "0.036", "lb / in^3", "1");
    // Units with no inverse, such as kHz, and unknown names return the value unchanged;
    // non-numeric text still becomes 0.
    row("kHz has no inverse", "1.5", "kHz", "1.5");
    row("psi with blank", "14.5", "psi ", "14.5");
    row("unknown unit", "3.25", "furlong", "3.25");
    row("text value", "n/a", "bar", "0");
}

void TestModelUnits::to_base()
{
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QTEST(convert_to_base_units(value, unit), "base");
}

void TestModelUnits::round_trip_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("per_unit"); // base units per display unit
    // per_unit scales display magnitudes back to base units in the tolerance. For Celcius it is
    // 1.8, because one display degree spans 1.8 base degrees.
    row("Celcius", "Celcius", 1.8);
    row("Kelvin", "Kelvin", 1.8);
    row("Rankine", "Rankine", 1.0);
    row("kPa", "kPa", 1 / 6.89276);
    row("atm", "atm", 1 / 0.068046);
    row("mm Hg", "mm Hg", 1 / 51.71);
    row("kg / cm^2", "kg / cm^2", 1 / 0.070309);
    row("bar", "bar", 1 / 0.0689476);
    row("kg / m^3", "kg / m^3", 1e-3);
    row("gr / m^3", "gr / m^3", 1e-6);
    row("oz / gal", "oz / gal", 1 / 160.4);
    row("lb / ft^3", "lb / ft^3", 1 / 62.43);
    row("lb / in^3", "lb / in^3", 1 / 0.036);
}

// There and back changes a value only by the rounding to 6 digits, so the
// two directions use the same factors and offsets.
void TestModelUnits::round_trip()
{
    QFETCH(QString, unit);
    QFETCH(double, per_unit);
    // The values include -40, where Celcius and Fahrenheit agree, as well as negative, fractional
    // and large inputs.
    for (double base : {-40.0, 0.5, 1.0, 14.7, 68.0, 212.0, 1013.25}) {
        const QString shown = convert_to_display_units(QString::number(base), unit);
        const double back = convert_to_base_units(shown, unit).toDouble();
        // Tolerance is 1e-5 of both magnitudes in base units. For example, 212 shown as 100
        // Celcius allows 1e-5 × (212 + 100 × 1.8) = 0.00392.
        const double tolerance = 1e-5 * (qAbs(base) + qAbs(shown.toDouble()) * per_unit);
        QVERIFY2(qAbs(back - base) <= tolerance,
                 qPrintable(QString("%1 -> %2 -> %3").arg(base).arg(shown).arg(back)));
    }
}

void TestModelUnits::decimals_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");

    // Decimals depend on both the item name and the unit. An unknown item, or a name in another
    // case, gives 0.
    row("fluid temp", "Fluid Temp", "Celcius", 1);
    row("case temp", "Case Temp", "", 1);
    row("ext temp", "Ext Temp", "Fahrenheit", 1);
    row("density gr/cm3", "Density", "gr / cm^3", 5);
    row("DU lb/in3", "DU", "lb / in^3", 5);
    row("density kg/m3", "Density", "kg / m^3", 2);
    row("DT lb/ft3", "DT", "lb / ft^3", 2);
    row("density other", "Density", "oz / gal", 0);
    row("SG gr/cm3", "Specific Gravity", "gr / cm^3", 5);
    row("API kg/m3", "API Gravity", "kg / m^3", 5);
    row("SG no unit", "Specific Gravity", "", 5);
    row("pressure bar", "Pressure", "bar", 3);
    row("pressure atm", "Pressure", "atm", 3);
    row("pressure kg/cm2", "Pressure", "kg / cm^2", 3);
    row("pressure kPa", "Pressure", "kPa", 1);
    row("pressure psi", "Pressure", "psi", 0);
    row("frequency Hz", "Frequency", "Hz", 3);
    row("frequency kHz", "Frequency", "kHz", 1);
    row("frequency other", "Frequency", "uS", 0);
    row("period", "Period", "uS", 3);
    row("output 1", "Output 1", "mA", 2);
    row("output 2", "Output 2", "", 2);
    row("unknown item", "Viscosity", "gr / cm^3", 0);
    row("case matters", "density", "gr / cm^3", 0);
}

void TestModelUnits::decimals()
{
    QFETCH(QString, item);
    QFETCH(QString, unit);
    QTEST(calculate_decimal_precision(item, unit), "decimals");
}

void TestModelUnits::lists()
{
    // Order is compared exactly. Kelvin and Rankine convert but are not in the temperature list.
    QCOMPARE(density_unit_list(), QStringList({"gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3"}));
    QCOMPARE(pressure_unit_list(), QStringList({"bar", "psi", "atm", "kPa", "kg / cm^2"}));
    QCOMPARE(temperature_unit_list(), QStringList({"Fahrenheit", "Celcius"}));
    QCOMPARE(frequency_unit_list(), QStringList({"Hz", "kHz"}));
    QCOMPARE(period_unit_list(), QStringList({"uS"}));
}

void TestModelUnits::codes()
{
    // The list index is the code; entry 0 is an empty placeholder so codes 1 to 14 index directly.
    const QStringList by_code = {"",           "gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3",
                                 "Fahrenheit", "Celcius",   "bar",      "psi",       "atm",
                                 "kPa",        "kg / cm^2", "uS",       "Hz",        "kHz"};
    // Each code must map to its unit and back again.
    for (int code = 1; code <= 14; ++code) {
        QCOMPARE(unit_of_code(code), by_code[code]);
        QCOMPARE(unit_code(by_code[code]), code);
    }
    // Codes outside 1 to 14 give an empty unit.
    for (int code : {0, 15, -1, 255})
        QCOMPARE(unit_of_code(code), QString());
    // Units with no code, including the convertible Kelvin and mm Hg, and near-miss spellings give
    // 0.
    for (const char *u : {"", "Kelvin", "mm Hg", "psi ", "KHZ"})
        QCOMPARE(unit_code(u), 0);
}

QTEST_APPLESS_MAIN(TestModelUnits)
#include "test_model_units.moc"
