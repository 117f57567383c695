/*
 * Compares a configuration file's element texts with values read from the processor and gives one
 * row per element with a state. element_kind chooses how an element is compared: first from its
 * value kind, then from the show mode of its first item's display row, then from that item's type.
 * values_agree applies that choice, and numbers_agree compares reals within a relative tolerance,
 * with a fallback to the field's rounding. compare assigns each row's state in a fixed priority
 * order, then turns compared rows on LCD screens the file switches off into Unused. count_rows and
 * differing_items summarise the finished rows.
 */
#include "comparison.h"

#include "item_checks.h"
#include "item_table.h"
#include "tab_tables.h"

#include <QDate>
#include <cmath>

namespace configuration {

using namespace fields;

namespace {

// How a file text and a processor text are matched; NotHeld makes any pair agree.
enum class Kind { Text, Integer, Real, Boolean, Choice, Date, Unit, NotHeld };

struct ElementKind {
    Kind kind = Kind::NotHeld;
    // Only Real kinds read the rounding; the other kinds leave this default unused.
    Rounding rounding = Rounding::Significant10;
};

bool file_bool(const QString &text)
{
    // Any text but "True" in any letter case counts as false, so "False", "0" and "" all agree
    // with one another.
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

uint8_t item_type(int id)
{
    uint8_t type = 0xFF;
    item_type_of(id, &type);
    return type;
}

ElementKind element_kind(const Element &element)
{
    switch (element.kind) {
    case ConfigValueKind::Boolean:
    case ConfigValueKind::ScreenEnable:
        return {Kind::Boolean};
    case ConfigValueKind::Date:
        return {Kind::Date};
    case ConfigValueKind::MeterFactor:
        return {Kind::Real, Rounding::Decimals4};
    case ConfigValueKind::CurrentText:
        // A CurrentText element that is a unit choice must match as written; any other is a
        // Choice, where an empty file text may stand for a code no entry offers.
        return {is_unit_element(element) ? Kind::Unit : Kind::Choice};
    case ConfigValueKind::Text:
        break;
    }
    // A Text element with no items has nothing on the processor to compare, so any text agrees.
    if (element.items.isEmpty())
        return {Kind::NotHeld};
    // Only the first item decides the kind, and its show mode comes before its item type.
    const DisplayRow *row = display_row(element.items.first());
    if (!row)
        return {Kind::NotHeld};
    switch (row->show) {
    case Show::InUnit:
    case Show::AlarmLimit:
    case Show::OutputRecord:
        return {Kind::Real, Rounding::Significant6};
    case Show::Fixed4:
        return {Kind::Real, Rounding::Decimals4};
    default:
        break;
    }
    // Byte and long items compare as whole numbers, so "12" and "12.0" agree; item types not named
    // here compare as exact text.
    switch (item_type(element.items.first())) {
    case ITEM_BYTE:
    case ITEM_LONG:
        return {Kind::Integer};
    case ITEM_FLOAT:
        return {Kind::Real, Rounding::Significant10};
    default:
        return {Kind::Text};
    }
}

// Parses through a double, so "1.2e1" reads as 12. Fractions, infinities and NaN are refused, and
// so is any magnitude above 9e15, below which a double still holds every integer exactly (2^53 is
// about 9.007e15).
bool read_whole_number(const QString &text, qlonglong *value)
{
    double d = 0;
    if (!read_typed_number(text.trimmed(), &d) || !std::isfinite(d) || std::floor(d) != d ||
        std::fabs(d) > 9.0e15)
        return false;
    *value = qlonglong(d);
    return true;
}

// For example, 123.4567 gives "123.457" with Significant6, and 1.23456 gives "1.2346" with
// Decimals4.
QString rounded(double v, Rounding rounding)
{
    switch (rounding) {
    case Rounding::Significant10:
        return QString::number(v, 'g', 10);
    case Rounding::Significant6:
        return QString::number(v, 'g', 6);
    case Rounding::Decimals4:
        return QString::number(v, 'f', 4);
    }
    return QString();
}

// Single precision holds about seven significant digits; a value that went
// through a float on its way may differ in the last of them.
bool close_enough(double a, double b)
{
    // 1.0 against 1.0000005 differs by 5e-7, within 1e-6 of the larger, so they agree; 0 against
    // 1e-9 allows only 1e-15, so zero agrees only with exact zero.
    return a == b || std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

bool numbers_agree(const QString &file_text, const QString &processor_text, Rounding rounding)
{
    double a = 0;
    double b = 0;
    // A text that is no number, or reads as infinite or NaN, never agrees, even with an identical
    // text.
    if (!read_typed_number(file_text.trimmed(), &a) ||
        !read_typed_number(processor_text.trimmed(), &b) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    if (close_enough(a, b))
        return true;
    // The field shows the processor's number rounded; a file written from
    // the form holds no more digits than that.
    double shown = 0;
    // File "123.4567" against shown "123.457" with Significant6 differs by about 2.4e-6 relative,
    // but the file's number rounded reads 123.457 and matches.
    return read_typed_number(rounded(a, rounding), &shown) && close_enough(shown, b);
}

bool values_agree(const Element &element, const QString &file_text, const ProcessorValue &processor)
{
    const ElementKind kind = element_kind(element);
    switch (kind.kind) {
    case Kind::Text:
    case Kind::Unit:
        // Exact match, so " 5" and "5" differ.
        return file_text == processor.shown;
    case Kind::Choice:
        // A code no entry offers is the same code on both sides: a file
        // written from this processor holds it as an empty element.
        return file_text == processor.shown ||
               (file_text.isEmpty() && processor.file_text.isEmpty() && !processor.shown.isEmpty());
    case Kind::Integer: {
        qlonglong a = 0, b = 0;
        // Both texts must read as whole numbers; a text that is none never agrees, even with
        // itself.
        return read_whole_number(file_text, &a) && read_whole_number(processor.shown, &b) && a == b;
    }
    case Kind::Real:
        return numbers_agree(file_text, processor.shown, kind.rounding);
    case Kind::Boolean:
        return file_bool(file_text) == file_bool(processor.shown);
    case Kind::Date: {
        const QDate a = QDate::fromString(file_text, QStringLiteral("M/d/yyyy"));
        const QDate b = QDate::fromString(processor.shown, QStringLiteral("M/d/yyyy"));
        // A file date that parses in month/day/year form compares by meaning; otherwise the two
        // texts must be identical.
        return a.isValid() ? a == b : file_text == processor.shown;
    }
    case Kind::NotHeld:
        return true;
    }
    return false;
}

QVector<CompareRow> compare(const File &file, const QMap<QString, ProcessorValue> *processor)
{
    QVector<CompareRow> rows;
    for (const Element &element : elements()) {
        CompareRow row;
        row.section = element.section;
        row.element = &element;
        row.in_file = file.has(element);
        row.file_text = file.value(element);
        row.items = element.items;
        if (!processor) {
            row.state = RowState::FileOnly;
            rows.append(row);
            continue;
        }
        // Looked up by the element's name as this program spells it.
        row.processor = processor->value(QString::fromLatin1(element.name));
        // NotHeld comes before NotInFile, which comes before NoReply, so only elements the file
        // has and the processor answered are actually compared.
        if (!row.processor.held)
            row.state = RowState::NotHeld;
        else if (!row.in_file)
            row.state = RowState::NotInFile;
        else if (!row.processor.answered)
            row.state = RowState::NoReply;
        else
            row.state = values_agree(element, row.file_text, row.processor) ? RowState::Same
                                                                            : RowState::Differs;
        rows.append(row);
    }

    // The lines of an LCD screen the file switches off are not written, so
    // what they show does not count.
    for (const LcdScreen &screen : lcd_switchable_screens) {
        const Element *enable = of_field(QString::fromLatin1(screen.enable_box));
        // Only a screen whose enable element is known, present in the file and not "True" affects
        // rows.
        if (!enable || !file.has(*enable) || file_bool(file.value(*enable)))
            continue;
        // Only Same and Differs rows become Unused, which also keeps them out of differing_items;
        // NotHeld, NotInFile and NoReply rows keep their state.
        for (CompareRow &row : rows)
            for (const char *combo : screen.combos)
                if (qstrcmp(row.element->field, combo) == 0 &&
                    (row.state == RowState::Same || row.state == RowState::Differs))
                    row.state = RowState::Unused;
    }
    return rows;
}

int count_rows(const QVector<CompareRow> &rows, RowState state)
{
    int n = 0;
    for (const CompareRow &row : rows)
        if (row.state == state)
            ++n;
    return n;
}

// Each item of a differing row is collected once; an item shared by several such rows appears a
// single time.
QSet<int> differing_items(const QVector<CompareRow> &rows)
{
    QSet<int> items;
    for (const CompareRow &row : rows)
        if (row.state == RowState::Differs)
            for (int id : row.items)
                items.insert(id);
    return items;
}

} // namespace configuration
