// The settings of the processor as the program keeps them: one row per form
// field, saying which item it shows, how a reply shows in it and how a Save
// writes it, which level may change it, which element of a configuration
// file holds it and what the configuration sheet calls it. Every list the
// tabs, the configuration files and the sheet walk is made from this table,
// so a setting is described in exactly one place.
//
// Fields are named by their form object names; nothing here knows widgets.
#pragma once

#include <QString>
#include <QVector>
#include <cstddef>

namespace fields {

// A view of a constant table.
template <class T> struct Rows {
    const T *first;
    std::size_t count;
    const T *begin() const { return first; }
    const T *end() const { return first + count; }
    std::size_t size() const { return count; }
    const T &operator[](std::size_t i) const { return first[i]; }
};
template <class T, std::size_t N> constexpr Rows<T> rows(const T (&a)[N])
{
    return {a, N};
}
template <class T> Rows<T> rows(const QVector<T> &v)
{
    return {v.constData(), std::size_t(v.size())};
}

// Access levels: 0 Factory, 1 Administrator, 2 User. A field no level may
// change (the firmware revision) is NOBODY's.
enum Level : int { NOBODY = -1, FACTORY = 0, ADMINISTRATOR = 1, USER = 2 };

// The settings tabs by their index on the form; each is also a section of a
// configuration file.
enum Tab : int { MAIN, INPUT, OUTPUT, DENSITY, SAMPLING, METER_PROVING, LCD, TAB_COUNT };

// How a reply of the field's item reaches it.
enum class Show {
    Text,              // line edit shows the value text
    CheckedIfOne,      // check box checked exactly when the text is "1"
    CheckedIfPositive, // check box checked when the text as integer is > 0
    InUnit,            // line edit shows the base value in the unit combo's unit
    Date,              // date edit takes the text parsed as "M/d/yyyy"
    Fixed4,            // line edit shows the number with 4 decimals
    MeterType,         // item 4: combo, label and coefficient enables
    OutputRecord,      // range record of an analog output
    AlarmSource,       // source item code of an alarm
    AlarmLimit,        // alarm limit, re-rendered in the alarm's unit
    LcdInterval,       // combo index = seconds - 2
    LcdLine,           // LCD screen line
};

// How a tab's Save writes the field.
enum class Write {
    Text,          // the line edit's text as typed
    OneIfChecked,  // "1" when the check box is checked, else "0"
    InBaseUnit,    // the line edit's number converted from the unit combo's unit
    Date,          // the date edit's date as "MM/dd/yyyy"
    MeterTypeCode, // the meter type combo's text as its code; nothing for unknown text
};

// How a configuration file holds the field.
enum class ConfigValueKind {
    Text,         // line edit text, as shown
    CurrentText,  // combo box current item text; empty without a current item
    Boolean,      // check box: "True" / "False"
    ScreenEnable, // LCD screen check box; loading also enables its four combos
    Date,         // date edit, "MM/dd/yyyy" when written
    MeterFactor,  // line edit text; loading reformats it with 4 decimals
};

struct FileElement {
    const char *name; // element name as written; nullptr: no file holds the field
    ConfigValueKind kind;
};

// Where the field stands in the lists made from the table; 0: not there.
// Within a tab the clears and reads of its read-back share one count. A
// file's elements stand in the order of the table's rows.
struct At {
    short display; // display rows: the item's place (on the first field of the item)
    short clear;   // tab read-back: the clear of the field
    short read;    // tab read-back: the read of the item (on the first field of the item)
    short save;    // the tab's Save rows
    short sheet;   // the sheet's identification, which stands for the Main tab
};

// The read-back of another tab that also reads the field's item.
struct ReadAlso {
    int tab;
    short read;
};

// A range narrower than the item's type allows.
struct Bounds {
    enum Kind : char { None, Above, Between };
    Kind kind = None;
    double low = 0;
    double high = 0;
    const char *unit = nullptr; // named in refusals
};

// What a field tells about the processor it was read from.
enum class Identity : char {
    None,
    Meter, // the meter's serial number: a file of another meter is asked about
    Board, // the board's own serial number: never written from a file
};

struct Field {
    const char *name; // form object name
    int tab;
    int item;    // -1: the processor holds no item for it (units, calibration densities)
    Show show;   // how a reply of `item` shows in it
    Write write; // how a Save writes it; the tab's Save has a row for it when at.save > 0
    int level;   // the lowest level that may change it; the levels below see it read-only
    FileElement file;
    const char *caption; // on the configuration sheet; nullptr: not on it
    At at;
    const char *unit_combo = nullptr; // the combo whose unit the value is shown in
    // Fields of one group are written together or not at all (the two ends
    // of an input's range, a slope with its offset).
    const char *group = nullptr;
    // The tab's Save writes the field only at its level and above, though
    // the button is open to lower levels too (the meter's coefficients, the
    // K0 field calibration); other fields go wherever their Save button is.
    bool save_checks_level = false;
    ReadAlso also = {-1, 0};
    Bounds bounds = {};
    Identity identity = Identity::None;
    int measured = -1; // the live value whose unit the field's value is held in
};

// The whole table, tab by tab, each tab's fields in file order.
Rows<Field> field_table();
// The field named `name`, or nullptr.
const Field *field(const QString &name);

// ---------------------------------------------------------------------------
// Item dispatch: how a reported item reaches its fields.

struct DisplayRow {
    int id;
    const char *widget; // nullptr where the handler finds its widgets itself
    Show show;
    const char *unit_combo = nullptr;
};

Rows<DisplayRow> display_rows();
const DisplayRow *display_row(int id);

// ---------------------------------------------------------------------------
// Tab read-back: the fixed sequence of clears and reads of each settings tab.
// Each tab's reads go out in this order.

enum class ReadOp {
    Clear,   // empty a line edit or date edit
    Uncheck, // uncheck a check box
    Read,    // queue a read of the item
};

struct ReadStep {
    ReadOp op;
    const char *widget;
    int id;
};

Rows<ReadStep> tab_reads(int tab);

// ---------------------------------------------------------------------------
// Tab saves: what each Save writes, in order. The Output and LCD Display
// tabs build their records themselves and have no rows here.

struct SaveRow {
    int id;
    const char *widget;
    Write write;
    const char *unit_combo = nullptr;
    int lowest_level = USER; // written at this level and every level above it
    const char *group = nullptr;
};

Rows<SaveRow> tab_writes(int tab);

// ---------------------------------------------------------------------------
// An upload (a file or the differences to one) writes at the level in force
// only what the user could change by hand at that level.

struct Withheld {
    SaveRow row;
    int needed; // the level the field needs
};

// The Save rows an upload at `level` leaves out, in the order it names them:
// those of a level above, unless their Save checks the level itself while
// its button is open at `level`.
QVector<Withheld> upload_withheld(int level);
// The items of fields without Save rows (the outputs and alarms) an upload
// at `level` passes over.
QVector<int> upload_passed_over(int level);

// ---------------------------------------------------------------------------
// Configuration files: the tab elements in file order, with their fields.

struct ConfigElement {
    const char *name;   // element name as written
    const char *widget; // object name of the form widget
    ConfigValueKind kind;
};

struct ConfigSection {
    const char *name; // tab element name
    QVector<ConfigElement> elements;
};

// The seven tab elements in file order.
const QVector<ConfigSection> &config_sections();

// ---------------------------------------------------------------------------
// The configuration sheet: each tab's settings with their captions. The Main
// tab is the identification, in its own order, and includes the firmware
// revision, which no file holds (element nullptr).

struct SheetRow {
    const char *element;
    const char *caption;
};

Rows<SheetRow> sheet_rows(int tab);
// The caption of a file element, or nullptr.
const char *sheet_caption_of(const QString &element_name);

} // namespace fields
