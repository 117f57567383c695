// What a face shows beside an element's value: the caption the form gives
// it and the unit the value is in, so that every face names a setting and
// its unit alike.
#pragma once

#include "elements.h"

#include <QMap>
#include <QString>
#include <QVector>

namespace configuration {

// The caption the configuration sheet gives the element's field
// ("Fluid temp min"); the element's name where it has none.
QString caption(const Element &element);

// The element whose text names the unit the value of `element` is in
// (fluid_temp_unit for fluid_temp_min, output_units_1 for output_zero_1,
// alarm_units_1 for low_alarm_1); nullptr for a value without a unit choice.
const Element *unit_element(const Element &element);

// The unit the value of `element` is in whatever is chosen elsewhere ("mA"
// for a fixed output current); "" where there is none or it follows a unit
// choice.
QString fixed_unit(const Element &element);

// The items to read from the processor before processor_values() can give
// `element`: its own, the source an alarm limit's unit follows, and the
// record or source an output's or an alarm's unit choice follows.
QVector<int> items_to_render(const Element &element);

// An element's text as a person reads it: a number the processor holds as
// a float in its shortest decimal ("0.012", where a file holds
// "0.0120000001"); any other text as it is.
QString shown_text(const Element &element, const QString &file_text);
// Whether the element's value is a number (a JSON reader gets it as one).
bool is_number(const Element &element);

// The unit of `element`'s value, given the texts of the elements as a file
// holds them (a file's, or the file_text of processor_values()): the text
// of its unit element, else its fixed unit; "" for none.
QString unit_of(const Element &element, const QMap<QString, QString> &texts);

} // namespace configuration
