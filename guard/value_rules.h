// What a setting's text must be before it goes to the processor, for every
// face alike. The link drops a value it cannot encode without a word and
// wraps an integer into the item's bytes, so each value is checked here
// first: by the item's type and size, and by the range its field gives it
// (the meter factor above 0, the fixed output within the loop's 4 to 20 mA).
// A text that passes becomes the C locale's form the link encodes exactly.
#pragma once

#include "field_table.h"
#include "item_checks.h"

#include <QString>
#include <cstdint>

namespace guard {

struct ValueRule {
    item_checks::Kind kind = item_checks::Kind::None;            // None: no single value to check
    int64_t low = 0, high = 0;                                   // whole numbers
    item_checks::RealBounds real{0, 0, false, false, QString()}; // numbers
    int max_chars = 0;                                           // texts
};

// The rule of item `id` by the dictionary's type and size.
ValueRule item_rule(int id);
// The rule of a form field: its item's, narrowed by the field's range. A
// field shown in a unit of its own (a range in °C, an output's span in
// kg/m³) takes any number; the unit's conversion is checked on its own.
ValueRule field_rule(const fields::Field &field);

// Why `text` cannot be written under `rule`; empty, with the text to queue
// in *wire, when it can.
QString check(const ValueRule &rule, const QString &text, QString *wire);
QString check(const fields::Field &field, const QString &text, QString *wire);

} // namespace guard
