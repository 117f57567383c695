/*
 * Turns the values held in an ItemStore into the texts the settings form shows and a configuration
 * file holds. values_of walks every element: a unit element gets the unit a Renderer picks from
 * the reference or from the processor's own source item, and an element whose items have all
 * arrived is rendered by its display row's Show kind. processor_values and render both build on
 * it; render counts every item as arrived and lets units fall back to the form's first choice.
 * fields_for_item_value decodes a candidate value into a scratch store holding copies of the other
 * items and renders that, and shown_value gives one written value its word and unit.
 */
#include "processor_values.h"

#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "live_items.h"
#include "tab_tables.h"
#include "units.h"
#include "value_rules.h"

#include <QDate>
#include <QObject>

namespace configuration {

using namespace fields;

namespace {

QString unknown_code(qlonglong code)
{
    return QObject::tr("unknown (%1)").arg(code);
}

QString bool_text(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

// The item field whose quantity decides a unit field's list; nullptr for
// the Input ranges, whose lists are fixed.
const char *source_field_of(const char *unit_field)
{
    for (const AnalogOutput &out : analog_outputs)
        if (qstrcmp(out.units, unit_field) == 0)
            return out.item;
    for (const Alarm &alarm : alarms)
        if (qstrcmp(alarm.units, unit_field) == 0)
            return alarm.item;
    return nullptr;
}

// Whether the form knows which units `item_text` is shown in (none, for
// the gravities); false for a name it does not list.
bool has_unit_family(const QString &item_text)
{
    for (const UnitFamily &family : output_unit_families)
        if (item_text == QLatin1String(family.item_name))
            return true;
    return false;
}

bool is_input_unit(const char *unit_field)
{
    for (const InputRange &range : input_ranges())
        if (qstrcmp(range.unit_combo, unit_field) == 0)
            return true;
    return false;
}

// The unit of a list in which values are shown as the processor holds them.
QString base_unit(const QStringList &units)
{
    // A unit counts as the base when converting both 1 and 100 into base units leaves them
    // unchanged, which a scaled or offset unit fails for at least one; when none passes, the
    // list's first entry is used, and an empty list gives "".
    for (const QString &unit : units)
        if (convert_to_base_units(QStringLiteral("1"), unit) == QLatin1String("1") &&
            convert_to_base_units(QStringLiteral("100"), unit) == QLatin1String("100"))
            return unit;
    return units.value(0);
}

int lcd_code(ItemStore &store, int id)
{
    // Only the low 16 bits of the item's text, read as unsigned, carry the line's packed code; a
    // text that is no number gives 0.
    return int(store.text(id).toUInt() & 0xFFFF);
}

// The name the form gives a source item code: "none" for 0 on an alarm.
QString source_text(uint code, bool alarm, QString *placeholder)
{
    // 0 means no source only on an alarm; any other code no entry lists returns an empty name and
    // leaves "unknown (code)" in `placeholder`, which callers test to tell a missing name from
    // "none".
    if (alarm && code == 0)
        return QStringLiteral("none");
    if (const SourceItem *source = source_by_code(int(code)))
        return QString::fromLatin1(source->name);
    *placeholder = unknown_code(code);
    return QString();
}

class Renderer {
public:
    // `form_defaults`: a unit the reference does not name is the one a
    // freshly started form shows (its list's first), not the processor's.
    Renderer(ItemStore &store, const QMap<QString, QString> &reference, bool form_defaults)
        : store_(store), reference_(reference), form_defaults_(form_defaults)
    {
    }

    // The item text the unit field's list follows: the reference's when it
    // names one the form lists, else the processor's own source.
    QString source_item(const char *unit_field)
    {
        // A unit field that no analog output or alarm points at has no source item.
        const char *source = source_field_of(unit_field);
        if (!source)
            return QString();
        const Element *element = of_field(QString::fromLatin1(source));
        const QString name = element ? QString::fromLatin1(element->name) : QString();
        // The reference decides only when it names an item the unit families know, so a file
        // naming an unlisted item cannot choose the unit list; otherwise the processor's own
        // record decides.
        if (reference_.contains(name) && has_unit_family(reference_.value(name)))
            return reference_.value(name);
        for (const AnalogOutput &out : analog_outputs) {
            if (qstrcmp(out.item, source) != 0)
                continue;
            uint8_t EN = 0, ID = 0;
            float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
            // When get_range gives a nonzero result the list has no source item, and offered_units
            // then finds no family for it.
            if (store_.get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
                return QString();
            QString placeholder;
            return source_text(ID, false, &placeholder);
        }
        for (const Alarm &alarm : alarms) {
            if (qstrcmp(alarm.item, source) != 0)
                continue;
            QString placeholder;
            // An alarm's source code is the text of its own source item; code 0 gives "none".
            return source_text(store_.text(alarm.source_id).toUInt(), true, &placeholder);
        }
        return QString();
    }

    // The unit the processor's values of `unit_field` are shown in: the
    // reference's if the form offers it, else the processor's own unit
    // ("" where the quantity has no unit).
    QString used_unit(const char *unit_field)
    {
        // An empty list means the quantity has no unit, so the field shows "".
        const QStringList units = offered_units(unit_field, source_item(unit_field));
        if (units.isEmpty())
            return QString();
        const Element *element = of_field(QString::fromLatin1(unit_field));
        const QString wanted =
            element ? reference_.value(QString::fromLatin1(element->name)) : QString();
        // A reference unit is used only when this list offers it, so a unit a file chose for
        // another source item is ignored.
        if (units.contains(wanted))
            return wanted;
        // A freshly started form shows the list's first unit; processor values fall back to the
        // unit that leaves numbers as the processor holds them.
        return form_defaults_ ? units.first() : base_unit(units);
    }

    QString unit_for(const char *value_field)
    {
        const char *unit_field = value_unit_field(value_field);
        return unit_field ? used_unit(unit_field) : QString();
    }

    // Fills `v` for an element whose items have all arrived.
    void render(const Element &element, ProcessorValue *v);

private:
    ItemStore &store_;
    const QMap<QString, QString> &reference_;
    bool form_defaults_;
};

QMap<QString, ProcessorValue> values_of(ItemStore &store, const QMap<QString, QString> &reference,
                                        const QSet<int> &arrived, bool form_defaults);

void Renderer::render(const Element &element, ProcessorValue *v)
{
    // The element's first item selects the display row and the raw text every case below starts
    // from.
    const int id = element.items.first();
    const DisplayRow *row = display_row(id);
    const QString text = store_.text(id);
    const char *field = element.field;
    // Shown and file texts are equal for plain values.
    auto plain = [&](const QString &shown) {
        v->shown = shown;
        v->file_text = shown;
    };
    // An unnamed code is shown as "unknown (n)" but leaves the file text empty; meter type code 42
    // with no entry shows "unknown (42)" and writes "".
    auto code = [&](const QString &name, qlonglong number) {
        v->shown = name.isEmpty() ? unknown_code(number) : name;
        v->file_text = name;
    };

    // An item without a display row is shown as its raw text.
    switch (row ? row->show : Show::Text) {
    case Show::Text:
        plain(text);
        break;
    case Show::CheckedIfOne:
        // Only the exact text "1" is True here, so "2" is False; the next case counts any number
        // above 0, and text that is no number reads as 0, so False.
        plain(bool_text(text == QLatin1String("1")));
        break;
    case Show::CheckedIfPositive:
        plain(bool_text(text.toInt() > 0));
        break;
    case Show::InUnit:
    case Show::AlarmLimit:
        plain(convert_to_display_units(text, unit_for(field)));
        break;
    case Show::Date: {
        // A date held as month/day/year without padding is shown zero-padded; text that does not
        // parse is shown unchanged.
        const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
        plain(date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : text);
        break;
    }
    case Show::Fixed4:
        // Four decimals always, so 1.5 is shown as "1.5000".
        plain(QString::number(text.toDouble(), 'f', 4));
        break;
    case Show::MeterType: {
        const MeterType *type = meter_type_by_code(text.toInt());
        code(type ? QString::fromLatin1(type->name) : QString(), text.toLongLong());
        break;
    }
    case Show::OutputRecord: {
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        // When the record cannot be read the element stays answered but with empty texts.
        if (store_.get_range(id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
            break;
        // One range record serves several fields of an output; the field name picks which part it
        // shows: enable, source item, zero, full or fixed value.
        for (const AnalogOutput &out : analog_outputs) {
            if (out.record_id != id)
                continue;
            if (qstrcmp(field, out.enable) == 0) {
                plain(bool_text(EN != 0));
            } else if (qstrcmp(field, out.item) == 0) {
                const SourceItem *source = source_by_code(ID);
                code(source ? QString::fromLatin1(source->name) : QString(), ID);
            } else if (qstrcmp(field, out.zero) == 0) {
                // Zero and full are formatted to six significant digits and then converted into
                // the unit the output's source item uses.
                plain(
                    convert_to_display_units(QString::number(double(Vm), 'g', 6), unit_for(field)));
            } else if (qstrcmp(field, out.full) == 0) {
                plain(
                    convert_to_display_units(QString::number(double(VM), 'g', 6), unit_for(field)));
            } else if (qstrcmp(field, out.fixed) == 0) {
                plain(QString::number(double(Oa), 'g', 6));
            }
        }
        break;
    }
    case Show::AlarmSource: {
        QString placeholder;
        const QString name = source_text(text.toUInt(), true, &placeholder);
        // A listed source, or "none" for 0, is a plain name; an unlisted code is shown as unknown
        // and writes no file text.
        if (placeholder.isEmpty())
            plain(name);
        else
            code(QString(), text.toUInt());
        break;
    }
    case Show::LcdInterval: {
        const int seconds = text.toInt();
        // Only intervals from LCD_INTERVAL_FIRST to LCD_INTERVAL_LAST are named by their seconds;
        // any other count is shown as unknown.
        const bool listed = seconds >= LCD_INTERVAL_FIRST && seconds <= LCD_INTERVAL_LAST;
        code(listed ? QString::number(seconds) : QString(), text.toLongLong());
        break;
    }
    case Show::LcdLine:
        for (const LcdLine &line : lcd_lines) {
            if (line.id != id)
                continue;
            // The packed code carries both the line's item and its unit; the field name picks
            // which one this element shows.
            const int packed = lcd_code(store_, id);
            if (line.enable_box && qstrcmp(field, line.enable_box) == 0) {
                plain(bool_text(lcd_screen_on(
                    line.enable_box, [this](int line_id) { return lcd_code(store_, line_id); })));
            } else if (qstrcmp(field, line.item_combo) == 0) {
                plain(QString::fromLatin1(lcd_items[lcd_item_of_code(packed)].name));
            } else if (qstrcmp(field, line.unit_combo) == 0) {
                plain(lcd_unit_of_code(packed));
            }
        }
        break;
    }
}

} // namespace

QStringList offered_units(const char *unit_field, const QString &item_text)
{
    // Built once on the first call and shared by later calls; family.units is a member pointer
    // into it, and a family without one has no unit.
    static const UnitLists lists;
    // Input range fields have fixed lists, so item_text is not consulted for them.
    if (is_input_unit(unit_field))
        return input_range_units(unit_field);
    for (const UnitFamily &family : output_unit_families)
        if (item_text == QLatin1String(family.item_name))
            return family.units ? lists.*family.units : QStringList();
    return QStringList();
}

QMap<QString, ProcessorValue> processor_values(ItemStore &store,
                                               const QMap<QString, QString> &reference,
                                               const QSet<int> &arrived)
{
    return values_of(store, reference, arrived, false);
}

namespace {

QMap<QString, ProcessorValue> values_of(ItemStore &store, const QMap<QString, QString> &reference,
                                        const QSet<int> &arrived, bool form_defaults)
{
    Renderer renderer(store, reference, form_defaults);
    QMap<QString, ProcessorValue> values;
    for (const Element &element : elements()) {
        ProcessorValue v;
        // An element that is neither a unit element nor has items is left not held and unanswered,
        // with empty texts; render fills its text from elsewhere.
        if (is_unit_element(element)) {
            // The processor holds no unit; its values are shown in this one.
            v.held = true;
            v.answered = true;
            v.shown = renderer.used_unit(element.field);
            v.file_text = v.shown;
        } else if (!element.items.isEmpty()) {
            v.held = true;
            v.answered = true;
            // An element is answered only when each of its items is in `arrived`; an unanswered
            // one keeps empty texts.
            for (int id : element.items)
                v.answered = v.answered && arrived.contains(id);
            // A screen's switch follows both of its lines.
            if (element.kind == ConfigValueKind::ScreenEnable)
                for (const LcdLine &line : lcd_lines)
                    if (line.enable_box && qstrcmp(line.enable_box, element.field) == 0)
                        v.answered = v.answered && arrived.contains(line.id);
            if (v.answered)
                renderer.render(element, &v);
        }
        values.insert(QString::fromLatin1(element.name), v);
    }
    return values;
}

} // namespace

QMap<QString, QString> render(ItemStore &store, const QMap<QString, QString> &own)
{
    // Every item counts as arrived, so each element is rendered from whatever the store holds,
    // read on this line or not.
    QSet<int> all;
    for (const Element &element : elements())
        for (int id : element.items)
            all.insert(id);
    const QMap<QString, ProcessorValue> values = values_of(store, own, all, true);
    QMap<QString, QString> out;
    for (const Element &element : elements()) {
        const QString name = QString::fromLatin1(element.name);
        const ProcessorValue &v = values[name];
        // Elements the processor does not hold take `own`'s text, else the text the field starts
        // with.
        if (v.held)
            out.insert(name, v.file_text);
        else
            out.insert(name, own.contains(name) ? own.value(name)
                                                : QString::fromLatin1(start_text(element.field)));
    }
    return out;
}

bool fields_for_item_value(ItemStore &store, int id, const QString &value,
                           const QMap<QString, QString> &reference,
                           QMap<QString, QString> *field_texts, QString *refusal)
{
    uint8_t type = 0;
    // An id with no known type is refused before any check runs.
    if (!item_type_of(id, &type)) {
        *refusal = QObject::tr("no such item");
        return false;
    }
    // The item's own checks first: the codec would wrap a number too large.
    QString checked = value;
    const guard::ValueRule rule = guard::item_rule(id);
    if (rule.kind != item_checks::Kind::None) {
        // A non-empty result is the reason for refusal; otherwise `checked` holds the text that
        // gets encoded, which may differ from the user's.
        const QString why = guard::check(rule, value, &checked);
        if (!why.isEmpty()) {
            *refusal = why;
            return false;
        }
    }
    QByteArray wire;
    // Encoding into a scratch store leaves `store` untouched; a failure to encode or decode is
    // reported with the user's own text.
    ItemStore scratch;
    if (!encode_item_value(type, checked, &wire) || !scratch.decode(id, wire)) {
        *refusal = QObject::tr("\"%1\" is no value of the item").arg(value);
        return false;
    }
    QSet<int> all;
    for (const Element &element : elements())
        for (int other : element.items) {
            all.insert(other);
            if (other != id)
                scratch.decode(other, store.wire_value(other));
        }
    const QMap<QString, ProcessorValue> values = processor_values(scratch, reference, all);
    // Texts go under each field name, not the element name, for every element this item feeds.
    for (const Element &element : elements())
        if (element.items.contains(id)) {
            const ProcessorValue &v = values[QString::fromLatin1(element.name)];
            field_texts->insert(QString::fromLatin1(element.field), v.file_text);
        }
    // A plain-text item whose widget no element covers still gets a field text: the item's raw
    // text.
    if (fields::display_row(id) && fields::display_row(id)->show == Show::Text &&
        !of_field(QString::fromLatin1(fields::display_row(id)->widget)))
        field_texts->insert(QString::fromLatin1(fields::display_row(id)->widget), scratch.text(id));
    return true;
}

QVector<int> items_to_show(int id)
{
    // An alarm limit also needs the alarm's source item, whose unit it is held in; an id bounding
    // several alarms adds each source.
    QVector<int> ids{id};
    for (const Alarm &alarm : alarms)
        if (alarm.low_id == id || alarm.high_id == id)
            ids.append(alarm.source_id);
    return ids;
}

ShownValue shown_value(int id, const QString &rendered, const std::function<QString(int)> &known)
{
    // A source item's unit is the processor unit of its live trace.
    auto unit_of = [](int source) { return processor_unit(live_trace(source)); };
    if (const DisplayRow *row = display_row(id)) {
        // A switch by its word, as its check box reads, not by its code.
        if (row->show == Show::CheckedIfOne || row->show == Show::CheckedIfPositive) {
            // The code is trimmed first; "2" reads as on when it needs only to be positive, but as
            // "off (2)" when it must be 1, while "0" is plain "off".
            const QString code = rendered.trimmed();
            bool number = false;
            const long long v = code.toLongLong(&number);
            const bool on =
                row->show == Show::CheckedIfOne ? code == QLatin1String("1") : number && v > 0;
            if (on)
                return {QStringLiteral("on"), QString()};
            return {code == QLatin1String("0") ? QStringLiteral("off")
                                               : QStringLiteral("off (%1)").arg(code),
                    QString()};
        }
        if (row->show == Show::MeterType) {
            const MeterType *type = meter_type_by_code(rendered.toInt());
            // A meter type code with no entry is shown as its rendered text.
            return {type ? QString::fromLatin1(type->name) : rendered, QString()};
        }
        if (row->show == Show::AlarmSource) {
            QString placeholder;
            const QString name = source_text(rendered.toUInt(), true, &placeholder);
            // An alarm source 0 reads "none"; an unlisted code falls back to its rendered text.
            return {name.isEmpty() ? rendered : name, QString()};
        }
    }
    // An alarm's limits are held in the unit of what it watches.
    for (const Alarm &alarm : alarms)
        if (alarm.low_id == id || alarm.high_id == id) {
            // When no `known` is given or it returns a null text for a source not yet arrived, the
            // limit is shown without a unit.
            const QString source = known ? known(alarm.source_id) : QString();
            return {rendered, source.isNull() ? QString() : unit_of(int(source.toUInt()))};
        }
    // The Input tab's ranges, in the unit of the value each bounds.
    for (const InputRange &range : input_ranges())
        if (range.min_id == id || range.max_id == id)
            return {rendered, unit_of(range.measured_id)};
    // Any other item takes the unit of its own live trace.
    return {rendered, unit_of(id)};
}

} // namespace configuration
