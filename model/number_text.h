// Numbers as people and JSON readers get them: the fewest digits that read
// back as the very value the processor holds, so a float keeps no noise
// from its binary form ("0.8123", not "0.8123000264") and loses nothing.
#pragma once

#include <QString>

class ItemStore;

// The shortest decimal that reads back as `value` in single precision:
// "0.8123" for the float nearest 0.8123, "100" rather than "1e+02",
// "1e-05" for 1e-5; "" for a value that is not finite.
QString shortest_decimal(float value);
// The same as a double that holds exactly that decimal (for JSON numbers,
// which a reader takes as doubles); NaN for a value that is not finite.
double shortest_double(float value);

// Item `id` of `store` as a person reads it: a float as its shortest
// decimal, any other item as its text (format_item_value).
QString shortest_item_text(ItemStore &store, int id);
