/*
 * Builds the table of a configuration file's elements from the form's field table, renders the
 * processor's item texts into the texts a fresh window would write for them, writes and reads the
 * XML file, and turns a file's texts back into item writes. table() is built once and shared by
 * every other function, so the element order, the file layout, read_file's name lookup and
 * writes_for's pass all follow it. The arrays METER_TYPES, SOURCES and LCD_ITEMS are used in both
 * directions, so render and writes_for map codes and names the same way. render expects the store
 * to hold every item of save_items() before it is called.
 */
#include "headless_configuration.h"

#include "field_table.h"
#include "file_errors.h"
#include "item_checks.h"
#include "item_codec.h"
#include "item_store.h"
#include "live_items.h"
#include "units.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cmath>
#include <iterator>

namespace configfile {

namespace {

// What a fresh window's form offers, where a text depends on it.
const char *const METER_TYPES[] = {"M714", "JDL", "4HX2", "QRX_M714", "Ext. Meter"};

// A source code as stored in an output record's source byte or an alarm's source item, paired with
// the text its combo shows; source_name and writes_for look it up in opposite directions.
struct Source {
    int code;
    const char *name;
};
const Source SOURCES[] = {{70, "Density"},    {71, "Specific Gravity"}, {242, "Pressure"},
                          {65, "Fluid Temp"}, {248, "Ext Temp"},        {59, "API Gravity"}};

// The unit list a source's unit combo is filled with; its first entry is
// the one a fresh window shows.
QStringList source_units(const QString &name)
{
    // A name with no list (the gravities, "off", "none", or an empty name) gets an empty list, so
    // callers taking offered.value(0) get an empty unit and the value is converted without one.
    if (name == QLatin1String("Density"))
        return density_unit_list();
    if (name == QLatin1String("Pressure"))
        return pressure_unit_list();
    if (name == QLatin1String("Fluid Temp") || name == QLatin1String("Case Temp") ||
        name == QLatin1String("Ext Temp"))
        return temperature_unit_list();
    return QStringList();
}

// A display line packs item_id into its low 12 bits and a unit code into bits 12..15;
// first_unit_code is the unit code of the list's first entry, and 0 (with no list) means the item
// has no unit. Example: Pressure with its third unit packs 242 | ((2 + 7) & 0xF) << 12 = 37106.
struct LcdItem {
    const char *name;
    int item_id;
    int first_unit_code;
    const QStringList &(*units)();
};
const LcdItem LCD_ITEMS[] = {
    {"Density", 70, 1, density_unit_list},
    {"Fluid Temp", 65, 5, temperature_unit_list},
    {"Pressure", 242, 7, pressure_unit_list},
    {"Period", 237, 12, period_unit_list},
    {"Frequency", 60, 13, frequency_unit_list},
    {"Specific Gravity", 71, 0, nullptr},
    {"API Gravity", 59, 0, nullptr},
};

// The Input tab's unit combos as the form starts them.
struct InputUnit {
    // The unit each Input range starts in; render uses it unless the reference file names another
    // unit that the list offers.
    const char *unit_element;
    const char *unit;
};
const InputUnit INPUT_UNITS[] = {{"fluid_temp_unit", "Fahrenheit"},
                                 {"case_temp_unit", "Fahrenheit"},
                                 {"aux1_fluid_pressure_unit", "psi"},
                                 {"aux2_temp_probe_unit", "Fahrenheit"}};

// The boolean spelling the file carries; texts_agree and writes_for accept either spelling in any
// letter case.
QString bool_text(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// An unknown code gives a null string, which callers treat as no name: shown_value keeps the
// number, and render writes an empty item with an empty unit.
QString source_name(uint code)
{
    for (const Source &s : SOURCES)
        if (uint(s.code) == code)
            return QString::fromLatin1(s.name);
    return QString();
}

// The items a field's element text is made from. A unit combo the
// processor decides (an output record's, an alarm's) and a screen's enable
// are made from the items that decide them; the Input tab's unit combos are
// the form's own choice.
QVector<int> element_items(fields::Rows<fields::Field> all, const fields::Field &f)
{
    using fields::Show;
    // The alarm a limit or a unit combo belongs to: the source standing
    // nearest before it on its tab.
    auto alarm_source = [&all](const fields::Field &of) {
        // Keeps the last AlarmSource on the same tab before `of`, so the answer depends on the
        // table's row order; -1 when there is none, which add() ignores. Rows are compared by
        // address, so `of` is found only as a row of `all` itself.
        int source = -1;
        for (const fields::Field &g : all) {
            if (&g == &of)
                break;
            if (g.tab == of.tab && g.show == Show::AlarmSource)
                source = g.item;
        }
        return source;
    };
    // Ids are kept once each, in the order they are first added, and negative ids are dropped.
    QVector<int> items;
    auto add = [&items](int id) {
        if (id >= 0 && !items.contains(id))
            items << id;
    };
    // A field with an item of its own lists that item first; a limit then also lists its alarm's
    // source, so the limit's text is known to depend on both.
    if (f.item >= 0) {
        add(f.item);
        // A limit is written in the unit of its alarm's source.
        if (f.show == Show::AlarmLimit)
            add(alarm_source(f));
        return items;
    }
    // A field without an item is a unit combo or a screen enable: it collects the item of every
    // output record, or the source of every alarm limit, that names it as its unit combo.
    const QLatin1String name(f.name);
    for (const fields::Field &g : all) {
        if (g.unit_combo && name == QLatin1String(g.unit_combo)) {
            if (g.show == Show::OutputRecord)
                add(g.item);
            else if (g.show == Show::AlarmLimit)
                add(alarm_source(g));
        }
    }
    if (f.file.kind == fields::ConfigValueKind::ScreenEnable) {
        // "LCDScreen2EnablecheckBox" enables the lines of "LCDScreen2...".
        const int cut = name.indexOf(QLatin1String("Enable"));
        // The part of the name before "Enable" is the prefix shared by that screen's line fields,
        // which then contribute their items.
        const QLatin1String screen = name.left(cut);
        for (const fields::Field &g : all)
            if (g.show == Show::LcdLine && QLatin1String(g.name).startsWith(screen))
                add(g.item);
    }
    return items;
}

// Built once, on the first call, from config_sections() in their order, which is the file's
// element order. Every element's widget must be a field of the table, because the result of
// fields::field() is dereferenced.
const QVector<Element> &table()
{
    static const QVector<Element> t = [] {
        QVector<Element> out;
        const fields::Rows<fields::Field> all = fields::field_table();
        for (const fields::ConfigSection &section : fields::config_sections())
            for (const fields::ConfigElement &e : section.elements)
                out.append({section.name, e.name,
                            element_items(all, *fields::field(QLatin1String(e.widget)))});
        return out;
    }();
    return t;
}

} // namespace

// Two passes: the first replaces each code unit outside XML 1.0's characters (other controls,
// U+FFFE, U+FFFF) but keeps every surrogate, because pairing cannot be judged one unit at a time.
// Example: "A", U+0001, "B" becomes "A", U+FFFD, "B".
QString xml_safe(QString text)
{
    for (QChar &c : text) {
        const ushort u = c.unicode();
        const bool allowed = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0xD800) ||
                             (u >= 0xE000 && u < 0xFFFE) || c.isSurrogate();
        if (!allowed)
            c = QChar(0xFFFD);
    }
    // Skips over a high surrogate followed by a low one, and replaces any surrogate left without
    // its partner.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar(0xFFFD);
    }
    return text;
}

namespace {

struct Lcd {
    QString item;
    QString unit;
    bool enabled = false;
};

// Example: the text "37106" gives item code 37106 & 0xFFF = 242 and unit code 9; the Pressure row
// matches, and the unit index is 9 - 7 = 2. An item code matching no row falls back to row 0 with
// unit index 0. A line counts as enabled when any bit of the item or unit is set, so 0 means the
// line is off.
Lcd lcd_line(ItemStore &store, int id)
{
    const uint v = store.text(id).toUInt(nullptr, 10);
    const int item_code = int(v & 0xFFF);
    const int unit_code = int((v & 0xF000) >> 12);
    int item = 0;
    int unit = 0;
    for (int i = 0; i < int(std::size(LCD_ITEMS)); ++i) {
        if (LCD_ITEMS[i].item_id != item_code)
            continue;
        item = i;
        unit = LCD_ITEMS[i].first_unit_code == 0 ? 0 : unit_code - LCD_ITEMS[i].first_unit_code;
        break;
    }
    Lcd lcd;
    lcd.item = QString::fromLatin1(LCD_ITEMS[item].name);
    lcd.unit = LCD_ITEMS[item].units ? LCD_ITEMS[item].units().value(unit) : QString();
    lcd.enabled = item_code != 0 || unit_code != 0;
    return lcd;
}

} // namespace

// The order of the checks matters: the meter type and the alarm sources are named first, then
// alarm limits take their source's unit, then the Input ranges take the unit of the value they
// bound, and any other item takes its own unit.
ShownValue shown_value(int id, const QString &rendered, const std::function<QString(int)> &known)
{
    auto unit_of = [](int source) { return processor_unit(live_trace(source)); };
    // An unknown meter type code keeps the rendered number rather than an empty text.
    if (id == 4) {
        const QString name = meter_type_name(rendered.toInt());
        return {name.isEmpty() ? rendered : name, QString()};
    }
    // Source code 0 is shown as "none", which is also the text the alarm combo and writes_for use
    // for it.
    if (id == 288 || id == 293) {
        const uint code = rendered.toUInt();
        const QString name = code == 0 ? QStringLiteral("none") : source_name(code);
        return {name.isEmpty() ? rendered : name, QString()};
    }
    // An alarm's limits are held in the unit of what it watches.
    static const struct {
        int limit;
        int source_item;
    } ALARM_LIMITS[] = {{290, 288}, {291, 288}, {295, 293}, {296, 293}};
    // An empty `known`, or a null text for a source that was not read, leaves the limit without a
    // unit; otherwise the source's code picks the unit.
    for (const auto &a : ALARM_LIMITS)
        if (a.limit == id) {
            const QString source = known ? known(a.source_item) : QString();
            return {rendered, source.isNull() ? QString() : unit_of(int(source.toUInt()))};
        }
    // The Input tab's ranges, in the unit of the value each bounds.
    static const struct {
        int item;
        int measured;
    } RANGES[] = {{51, 65},   {52, 65},   {234, 136}, {235, 136},
                  {227, 242}, {228, 242}, {232, 248}, {233, 248}};
    // Each range maps to the item it bounds, e.g. 51 and 52 take the unit of 65.
    for (const auto &r : RANGES)
        if (r.item == id)
            return {rendered, unit_of(r.measured)};
    return {rendered, unit_of(id)};
}

QString meter_type_name(int code)
{
    // Codes outside 0..4 give an empty text.
    return code >= 0 && code < int(std::size(METER_TYPES)) ? QString::fromLatin1(METER_TYPES[code])
                                                           : QString();
}

const QVector<Element> &elements()
{
    return table();
}

const QStringList &sections()
{
    // Built once; same order as table() uses, so file_bytes writes the sections in this order.
    static const QStringList s = [] {
        QStringList out;
        for (const fields::ConfigSection &section : fields::config_sections())
            out << QString::fromLatin1(section.name);
        return out;
    }();
    return s;
}

const Element *find_element(const QString &name)
{
    // Linear and case-insensitive; the first match wins, and the pointer stays valid for the
    // program's life because it points into the static table.
    for (const Element &e : table())
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

QVector<int> save_items()
{
    // The window's order: Main, Density, Input, Output, Sampling, LCD
    // Display, and Meter Proving, whose field a fresh window has blank.
    static const char *const order[] = {"main_tab",         "density_tab",  "input_tab",
                                        "output_tab",       "sampling_tab", "lcd_tab",
                                        "meter_proving_tab"};
    QVector<int> ids;
    // Sections are visited in the order listed and, within each, in table order; each id is added
    // once, at its first appearance. A section missing from the list contributes nothing.
    for (const char *section : order) {
        for (const Element &e : table()) {
            if (qstrcmp(e.section, section) != 0)
                continue;
            for (int id : e.items)
                if (!ids.contains(id))
                    ids << id;
        }
        // The Main tab shows the firmware revision as well.
        if (qstrcmp(section, "main_tab") == 0 && !ids.contains(20))
            ids << 20;
    }
    return ids;
}

QMap<QString, QString> render(ItemStore &store)
{
    return render(store, QMap<QString, QString>());
}

// Each unit combo takes the reference's unit only when its offered list contains it; otherwise it
// takes the form's starting unit or the list's first entry. Without a reference every combo starts
// where a fresh window does.
QMap<QString, QString> render(ItemStore &store, const QMap<QString, QString> &reference)
{
    // The reference's unit, when the list offers it; else the form's.
    auto chosen = [&reference](const char *element, const QStringList &offered,
                               const QString &fallback) {
        const QString wanted = reference.value(QString::fromLatin1(element));
        return offered.contains(wanted) ? wanted : fallback;
    };
    QMap<QString, QString> out;
    auto set = [&out](const char *name, const QString &text) {
        out.insert(QString::fromLatin1(name), text);
    };
    auto text = [&store](int id) { return store.text(id); };

    // Main
    {
        // An out-of-range code renders as an empty text, whereas shown_value keeps the number.
        const int code = text(4).toInt();
        set("Meter_Type", code >= 0 && code < int(std::size(METER_TYPES))
                              ? QString::fromLatin1(METER_TYPES[code])
                              : QString());
    }
    set("Model_Number", text(3));
    set("Serial_Number", text(6));
    set("Processor_Serial_Number", text(5));
    set("Amplifier_Serial_Number", text(224));
    set("tag_number", text(223));
    {
        // A one-digit month or day gains a leading zero; a text that does not parse as M/d/yyyy is
        // written empty.
        const QDate date = QDate::fromString(text(225), QStringLiteral("M/d/yyyy"));
        set("Calibration_Date",
            date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : QString());
    }
    set("rs485_id", text(1));

    // Input: ranges in the unit the form starts with.
    const struct {
        const char *unit, *min, *max;
        int min_id, max_id;
    } ranges[] = {
        {"fluid_temp_unit", "fluid_temp_min", "fluid_temp_max", 51, 52},
        {"case_temp_unit", "case_temp_min", "case_temp_max", 234, 235},
        {"aux1_fluid_pressure_unit", "aux1_fluid_pressure_min", "aux1_fluid_pressure_max", 227,
         228},
        {"aux2_temp_probe_unit", "aux2_temp_probe_min", "aux2_temp_probe_max", 232, 233},
    };
    // Only the pressure range looks in the pressure list; the other three use the temperature
    // list. The limits are converted from the processor's unit into the unit chosen, so the file's
    // numbers always go with its unit element.
    for (const auto &r : ranges) {
        QString unit;
        for (const InputUnit &u : INPUT_UNITS)
            if (qstrcmp(u.unit_element, r.unit) == 0)
                unit = QString::fromLatin1(u.unit);
        unit = chosen(r.unit,
                      qstrcmp(r.unit, "aux1_fluid_pressure_unit") == 0 ? pressure_unit_list()
                                                                       : temperature_unit_list(),
                      unit);
        set(r.unit, unit);
        set(r.min, convert_to_display_units(text(r.min_id), unit));
        set(r.max, convert_to_display_units(text(r.max_id), unit));
    }
    set("external_temp_enable", bool_text(text(100) == QLatin1String("1")));
    set("aux1_slope_corr", text(249));
    set("aux1_offset_corr", text(250));
    set("aux2_slope_corr", text(251));
    set("aux2_offset_corr", text(252));

    // Output: each record fills its unit combo with its source's list, the
    // first unit chosen.
    const struct {
        int id, fixed_enable_id;
        const char *enable, *item, *units, *zero, *full, *fixed_enable, *fixed;
    } outputs[] = {
        {123, 126, "output_1_enable", "output_item_1", "output_units_1", "output_zero_1",
         "output_full_1", "output_fixed_1_enable", "output_fixed_1"},
        {124, 127, "output_2_enable", "output_item_2", "output_units_2", "output_zero_2",
         "output_full_2", "output_fixed_2_enable", "output_fixed_2"},
    };
    // get_range fills the whole record; only the enable, source, zero, full and fixed output are
    // used here. An unknown source looks up "off", whose empty list makes the unit empty.
    for (const auto &o : outputs) {
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        store.get_range(o.id, EN, ID, Vm, VM, Oa, Om, OM);
        const QString source = source_name(ID);
        const QStringList offered = source_units(source.isEmpty() ? QStringLiteral("off") : source);
        const QString unit = chosen(o.units, offered, offered.value(0));
        set(o.enable, bool_text(EN != 0));
        set(o.item, source);
        set(o.units, unit);
        set(o.zero, convert_to_display_units(QString::number(double(Vm), 'g', 6), unit));
        set(o.full, convert_to_display_units(QString::number(double(VM), 'g', 6), unit));
        set(o.fixed_enable, bool_text(text(o.fixed_enable_id) == QLatin1String("1")));
        set(o.fixed, QString::number(double(Oa), 'g', 6));
    }
    set("output_4ma_corr_1", text(256));
    set("output_20ma_corr_1", text(257));
    set("output_4ma_corr_2", text(258));
    set("output_20ma_corr_2", text(259));
    // Source code 0 renders as "none"; any code not in SOURCES gives an empty item and, with it,
    // an empty unit.
    const struct {
        int enable_id, source_id, low_id, high_id;
        const char *enable, *item, *units, *low, *high;
    } alarms[] = {
        {289, 288, 290, 291, "alarm_enable_1", "alarm_item_1", "alarm_units_1", "low_alarm_1",
         "high_alarm_1"},
        {294, 293, 295, 296, "alarm_enable_2", "alarm_item_2", "alarm_units_2", "low_alarm_2",
         "high_alarm_2"},
    };
    for (const auto &a : alarms) {
        const uint code = text(a.source_id).toUInt();
        const QString source = code == 0 ? QStringLiteral("none") : source_name(code);
        const QStringList offered = source_units(source);
        const QString unit = chosen(a.units, offered, offered.value(0));
        set(a.enable, bool_text(text(a.enable_id) == QLatin1String("1")));
        set(a.item, source);
        set(a.units, unit);
        set(a.low, convert_to_display_units(text(a.low_id), unit));
        set(a.high, convert_to_display_units(text(a.high_id), unit));
    }

    // Density: coefficients as the processor sent them; the calibration
    // densities as the form starts them.
    for (const Element &e : table()) {
        if (qstrcmp(e.section, "density_tab") != 0 || e.items.isEmpty() ||
            qstrcmp(e.name, "K0_enable") == 0)
            continue;
        set(e.name, text(e.items.first()));
    }
    set("actual_density", QStringLiteral("0.0"));
    set("meter_density", QStringLiteral("0.0"));
    set("K0_enable", bool_text(text(193).toInt() > 0));

    // Sampling, Meter Proving
    set("averaging", text(64));
    set("tube_freq_min", text(62));
    set("tube_freq_max", text(63));
    set("period_max_change", text(195));
    set("period_change_samples", text(196));
    set("density_meter_factor", QString::number(text(179).toDouble(), 'f', 4));

    // LCD Display: a screen's box follows the line read last.
    const struct {
        int id;
        const char *item, *unit;
    } lines[] = {
        {206, "lcd_screen1_item1", "lcd_screen1_unit1"},
        {207, "lcd_screen1_item2", "lcd_screen1_unit2"},
        {208, "lcd_screen2_item1", "lcd_screen2_unit1"},
        {209, "lcd_screen2_item2", "lcd_screen2_unit2"},
        {210, "lcd_screen3_item1", "lcd_screen3_unit1"},
        {211, "lcd_screen3_item2", "lcd_screen3_unit2"},
    };
    // Each line's item and unit come from its own packed value; a screen's enable box then comes
    // from its second line alone, and screen 1 has no enable element.
    for (const auto &l : lines) {
        const Lcd lcd = lcd_line(store, l.id);
        set(l.item, lcd.item);
        set(l.unit, lcd.unit);
    }
    set("lcd_screen2_enable", bool_text(lcd_line(store, 209).enabled));
    set("lcd_screen3_enable", bool_text(lcd_line(store, 211).enabled));
    {
        // Only intervals from 2 to 10 seconds are shown; anything else, including a text that is
        // not a number, writes an empty element.
        const int seconds = text(205).toInt();
        set("lcd_screen_time_interval",
            seconds >= 2 && seconds <= 10 ? QString::number(seconds) : QString());
    }
    return out;
}

// Sections and elements are written in table order, one text element each; a name missing from
// `values` writes an empty element. Each text passes through xml_safe first, so a control
// character cannot make the writer fail.
QByteArray file_bytes(const QMap<QString, QString> &values)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeProcessingInstruction(QStringLiteral("xml-stylesheet"),
                                      QStringLiteral("type=\"text/xsl\" href=\"style.xsl\""));
    writer.writeStartElement(QStringLiteral("configuration"));
    for (const QString &section : sections()) {
        writer.writeStartElement(section);
        for (const Element &e : table())
            if (section == QLatin1String(e.section))
                writer.writeTextElement(QString::fromLatin1(e.name),
                                        xml_safe(values.value(QString::fromLatin1(e.name))));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

// QSaveFile writes a temporary file and replaces the target only on commit, and a failed write
// makes commit fail, so the target is never left half written. errno is cleared before each step
// so that the reason reflects that step alone.
bool write_file(const QString &path, const QMap<QString, QString> &values, QString *error)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    file.write(file_bytes(values));
    errno = 0;
    if (!file.commit()) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    return true;
}

// The size is checked before parsing. Elements are matched by name at any depth, the text of their
// children included; unknown elements are stepped into, and a later element of the same name
// overwrites an earlier one. `values` is assigned only on success.
bool read_file(const QString &path, QMap<QString, QString> *values, QString *error)
{
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    // A configuration file is a few kilobytes; anything far larger is none.
    if (file.size() > 4 * 1024 * 1024) {
        *error = QObject::tr("the file is too large to be a configuration");
        return false;
    }
    QXmlStreamReader reader(&file);
    QMap<QString, QString> read;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const Element *e = find_element(reader.name().toString());
        if (!e)
            continue;
        const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError())
            break;
        read.insert(QString::fromLatin1(e->name), value);
    }
    if (reader.hasError()) {
        *error = QObject::tr("%1 (line %2, column %3)")
                     .arg(reader.errorString())
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber());
        return false;
    }
    if (read.isEmpty()) {
        *error = QObject::tr("no configuration elements in the file");
        return false;
    }
    *values = read;
    return true;
}

} // namespace configfile

namespace configfile {

// True exactly when the element is read from at least one item.
bool holds_value(const Element &element)
{
    if (element.items.isEmpty())
        return false;
    return true;
}

bool texts_agree(const QString &file_text, const QString &processor_text)
{
    if (file_text == processor_text)
        return true;
    const bool file_bool = file_text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
                           file_text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
    if (file_bool)
        return file_text.compare(processor_text, Qt::CaseInsensitive) == 0;
    double a = 0, b = 0;
    if (!read_typed_number(file_text.trimmed(), &a) || !read_typed_number(processor_text, &b))
        return false;
    // Single precision holds about seven significant digits; a value shown
    // with six may differ in the last of them.
    return a == b || std::fabs(a - b) <= 1e-5 * std::max(std::fabs(a), std::fabs(b));
}

// One pass over the table in file order, for the named elements that have items. `done` makes the
// first element to write an item win, and later ones are dropped without a refusal. `refusals`
// must not be null, since every refusal appends to it.
QVector<ItemWrite> writes_for(const QMap<QString, QString> &file, const QStringList &names,
                              ItemStore &store, QStringList *refusals)
{
    QVector<ItemWrite> writes;
    QSet<int> done;
    auto wanted = [&names](const char *name) { return names.contains(QString::fromLatin1(name)); };
    auto value = [&file](const char *name) { return file.value(QString::fromLatin1(name)); };
    auto refuse = [refusals](const char *name, const QString &why) {
        refusals->append(QStringLiteral("%1: %2").arg(QString::fromLatin1(name), why));
    };
    // item_checks::item returns an empty reason when the text is accepted and sets the wire text;
    // a refused item is not marked done, so a later element may still write it.
    auto add = [&](int id, const QString &text, const char *element) {
        if (done.contains(id))
            return;
        QString wire;
        const QString why = item_checks::item(id, text, &wire);
        if (!why.isEmpty()) {
            refuse(element, why);
            return;
        }
        done.insert(id);
        writes.append({id, wire, QString::fromLatin1(element)});
    };
    // Only "True", in any letter case, gives "1"; every other text, including an empty one, gives
    // "0".
    auto boolean = [&](const char *name) {
        return value(name).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("1")
                   : QStringLiteral("0");
    };
    // A number of the file in `unit`, in the processor's unit.
    auto base = [&](const char *name, const QString &unit, QString *out) {
        double v = 0;
        QString c;
        if (!read_typed_number(value(name).trimmed(), &v, &c)) {
            refuse(name, QObject::tr("\"%1\" is not a number").arg(value(name)));
            return false;
        }
        *out = unit.isEmpty() ? c : convert_to_base_units(c, unit);
        return true;
    };

    for (const Element &e : table()) {
        if (!wanted(e.name) || e.items.isEmpty())
            continue;
        const QString name = QString::fromLatin1(e.name);
        const int id = e.items.first();
        // The meter type must match its combo text exactly, letter case included.
        if (name == QLatin1String("Meter_Type")) {
            int code = -1;
            for (int i = 0; i < int(std::size(METER_TYPES)); ++i)
                if (value(e.name) == QLatin1String(METER_TYPES[i]))
                    code = i;
            if (code < 0)
                refuse(e.name, QObject::tr("no such meter type"));
            else
                add(4, QString::number(code), e.name);
        } else if (name == QLatin1String("Calibration_Date")) {
            const QDate date = QDate::fromString(value(e.name), QStringLiteral("M/d/yyyy"));
            if (!date.isValid())
                refuse(e.name, QObject::tr("\"%1\" is no date").arg(value(e.name)));
            else
                add(225, date.toString(QStringLiteral("MM/dd/yyyy")), e.name);
        } else if (name.endsWith(QLatin1String("_min")) || name.endsWith(QLatin1String("_max"))) {
            // The tube frequency limits have no unit element and pass their text through
            // unchanged. The others find their unit by swapping the suffix: "fluid_temp_min" loses
            // "_min" and reads "fluid_temp_unit".
            if (name.startsWith(QLatin1String("tube_freq"))) {
                add(id, value(e.name), e.name);
                continue;
            }
            const QString unit_element = name.left(name.size() - 4) + QStringLiteral("_unit");
            const QString unit = file.value(unit_element);
            QString wire;
            if (base(e.name, unit, &wire))
                add(id, wire, e.name);
        } else if (name.contains(QLatin1String("enable")) &&
                   !name.startsWith(QLatin1String("lcd_")) && id != 123 && id != 124) {
            add(id, boolean(e.name), e.name);
        } else if (id == 123 || id == 124) {
            if (done.contains(id))
                continue;
            const int n = id == 123 ? 1 : 2;
            auto part = [n](const char *stem) {
                return QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(n).toLatin1();
            };
            const QByteArray enable = part("output"), item = part("output_item"),
                             units = part("output_units"), zero = part("output_zero"),
                             full = part("output_full"), fixed = part("output_fixed");
            const QByteArray enable_name =
                QByteArrayLiteral("output_") + QByteArray::number(n) + QByteArrayLiteral("_enable");
            Q_UNUSED(enable);
            uint8_t EN = 0, ID = 0;
            float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
            store.get_range(id, EN, ID, Vm, VM, Oa, Om, OM);
            EN = boolean(enable_name.constData()) == QLatin1String("1") ? 1 : 0;
            int code = -1;
            for (const Source &s : SOURCES)
                if (value(item.constData()) == QLatin1String(s.name))
                    code = s.code;
            if (code < 0) {
                refuse(item.constData(), QObject::tr("no such output item"));
                continue;
            }
            ID = uint8_t(code);
            QString zero_text, full_text, fixed_text;
            const QString unit = value(units.constData());
            if (!base(zero.constData(), unit, &zero_text) ||
                !base(full.constData(), unit, &full_text) ||
                !base(fixed.constData(), QString(), &fixed_text))
                continue;
            Vm = zero_text.toFloat();
            VM = full_text.toFloat();
            Oa = fixed_text.toFloat();
            if (!(Oa >= 4.0f && Oa <= 20.0f)) {
                refuse(fixed.constData(), QObject::tr("outside 4 to 20 mA"));
                continue;
            }
            if (!std::isfinite(Vm) || !std::isfinite(VM) || Vm == VM) {
                refuse(zero.constData(), QObject::tr("zero and full span no range"));
                continue;
            }
            done.insert(id);
            writes.append({id, range_record_wire_text(EN, ID, Vm, VM, Oa, 4.0f, 20.0f),
                           QString::fromLatin1(e.name)});
        } else if (id == 288 || id == 293) {
            if (name.startsWith(QLatin1String("alarm_units")))
                continue;
            const QString source = value(e.name);
            int code = source == QLatin1String("none") ? 0 : -1;
            for (const Source &s : SOURCES)
                if (source == QLatin1String(s.name))
                    code = s.code;
            if (code < 0)
                refuse(e.name, QObject::tr("no such alarm item"));
            else
                add(id, QString::number(code), e.name);
        } else if (id == 290 || id == 291 || id == 295 || id == 296) {
            // Limits 290 and 291 belong to alarm 1; 295 and 296 to alarm 2.
            const QString unit = value(id < 295 ? "alarm_units_1" : "alarm_units_2");
            QString wire;
            if (base(e.name, unit, &wire))
                add(id, wire, e.name);
        } else if (id >= 206 && id <= 211) {
            if (done.contains(id))
                continue;
            const int line = id - 206; // 0 .. 5
            const int screen = line / 2 + 1;
            const QByteArray item =
                QStringLiteral("lcd_screen%1_item%2").arg(screen).arg(line % 2 + 1).toLatin1();
            const QByteArray unit =
                QStringLiteral("lcd_screen%1_unit%2").arg(screen).arg(line % 2 + 1).toLatin1();
            int packed = 0;
            // Screen 1 is always on; the line of a screen whose enable is not "True" is written as
            // 0.
            const bool on =
                screen == 1 ||
                boolean(QStringLiteral("lcd_screen%1_enable").arg(screen).toLatin1().constData()) ==
                    QLatin1String("1");
            if (on) {
                int index = -1;
                for (int i = 0; i < int(std::size(LCD_ITEMS)); ++i)
                    if (value(item.constData()) == QLatin1String(LCD_ITEMS[i].name))
                        index = i;
                if (index < 0) {
                    refuse(item.constData(), QObject::tr("no such display item"));
                    continue;
                }
                const LcdItem &lcd = LCD_ITEMS[index];
                packed = lcd.item_id;
                if (lcd.first_unit_code != 0) {
                    // A unit the list does not offer falls back to the list's first entry.
                    const int unit_index = qMax(0, lcd.units().indexOf(value(unit.constData())));
                    packed |= ((unit_index + lcd.first_unit_code) & 0xF) << 12;
                }
            }
            done.insert(id);
            // The packed value is sent as a signed 16-bit number, so 37106 is written as -28430.
            writes.append({id, QString::number(int(int16_t(uint16_t(packed & 0xFFFF)))),
                           QString::fromLatin1(e.name)});
        } else if (id == 205) {
            // The screen time passes unchanged to item_checks, which decides whether it is
            // accepted.
            add(id, value(e.name), e.name);
        } else {
            add(id, value(e.name), e.name);
        }
    }
    return writes;
}

} // namespace configfile
