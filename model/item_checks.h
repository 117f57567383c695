// The checks a value must pass before it is written to an item, shared by
// the window's fields and the command line: the link drops a value it cannot
// encode without a word and wraps an integer into the item's bytes, so a
// value is checked before it is queued, and one that passes goes to the
// link in the C locale's form, which the link encodes as the user meant it.
#pragma once

#include <QString>
#include <cstdint>

// Reads a typed number: the C locale's form ("12.5", "-1e-5"), or a
// decimal comma that can be nothing else ("12,5", "0,872"; not "1,000",
// which may be a thousands separator), in every locale. Sets *c_text to
// the C locale's form. Non-finite values are read as well; callers check.
bool read_typed_number(const QString &text, double *value, QString *c_text = nullptr);
bool decimal_comma_is_ambiguous(const QString &text);

// Why a number too large for a single-precision item is refused.
QString too_large(const QString &text);

namespace item_checks {

// Each returns why `text` cannot be written, or an empty text and the text
// to queue in *wire.

// Whole numbers in [low, high] (byte and long items).
QString integer(int64_t low, int64_t high, const QString &text, QString *wire);

// Finite numbers a float can hold; with `bounded`, between low and high
// (both included, `unit` named in the refusal) or, with `low_excluded`,
// greater than low.
struct RealBounds {
    double low;
    double high;
    bool bounded = false;
    bool low_excluded = false;
    QString unit;
};
QString real(const RealBounds &bounds, const QString &text, QString *wire);

// At most `max_chars` printable ASCII characters.
QString text(int max_chars, const QString &text, QString *wire);

// What can be written to item `id` at all, by the dictionary's type and
// size.
enum class Kind { None, Integer, Real, Text };
struct ItemRule {
    Kind kind = Kind::None; // None: no such item, or no single value
    int64_t low = 0, high = 0;
    int max_chars = 0;
};
ItemRule rule_for_item(int id);

// The check of item `id`'s rule; a refusal for items without one.
QString item(int id, const QString &text, QString *wire);

} // namespace item_checks
