// Engineering units: the base units of the processor, the unit lists the
// window offers, the LCD unit codes and the conversions between them.
#pragma once

#include <QString>
#include <QStringList>

QString convert_to_display_units(const QString &value, const QString &unit);
QString convert_to_base_units(const QString &value, const QString &unit);
int calculate_decimal_precision(const QString &item, const QString &unit);

// The five lists, in the order the window offers them.
const QStringList &density_unit_list();     // "gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3"
const QStringList &pressure_unit_list();    // "bar", "psi", "atm", "kPa", "kg / cm^2"
const QStringList &temperature_unit_list(); // "Fahrenheit", "Celcius"
const QStringList &frequency_unit_list();   // "Hz", "kHz"
const QStringList &period_unit_list();      // "uS"

// LCD unit codes 1 .. 14; 0 for an unknown unit text.
int unit_code(const QString &unit);
QString unit_of_code(int code); // "" outside 1 .. 14
