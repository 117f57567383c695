// The elements of a configuration file: their names and order, the form
// field each belongs to, and the items each is read from and written to.
// Made from the field table, the one description of every setting.
#pragma once

#include "field_table.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace configuration {

using fields::ConfigValueKind;

struct Element {
    int section;       // the tab element that holds it: settings tab 0 Main .. 6 LCD Display
    const char *name;  // as written
    const char *field; // the form field it is loaded into and written from
    ConfigValueKind kind;
    // The items its value comes from and goes to; empty for the unit choices
    // and the calibration densities, which the processor does not hold.
    QVector<int> items;
};

// Every element in file order.
const QVector<Element> &elements();
// The element named `name` in any letter case, or nullptr.
const Element *find(const QString &name);
// The element of form field `field`, or nullptr.
const Element *of_field(const QString &field);

// The tab elements in file order ("main_tab" .. "lcd_tab").
const QStringList &section_names();
// The title of settings tab `tab` ("Main" .. "LCD Display").
QString section_title(int tab);

// Every item a configuration save reads, in the order the window reads the
// tabs: Main, Density, Input, Output, Sampling, LCD Display, Meter Proving.
const QVector<int> &save_items();

// The unit choice of an Input range, an output or an alarm.
bool is_unit_element(const Element &element);
// The unit field whose unit the value of `field` is shown in, or nullptr.
const char *value_unit_field(const char *field);
// The form fields a reply of item `id` fills.
QVector<const char *> fields_of_item(int id);

} // namespace configuration
