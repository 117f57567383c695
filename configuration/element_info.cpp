/*
 * Derives from the field table what is shown beside an element: its caption, the element that
 * holds its unit, a fixed unit, the items whose replies it needs, and a person's reading of a
 * float text. unit_of joins unit_element and fixed_unit and prefers the unit choice when the field
 * names one.
 */
#include "element_info.h"

#include "item_table.h"
#include "number_text.h"
#include "processor_values.h"
#include "tab_tables.h"

namespace configuration {

QString caption(const Element &element)
{
    const fields::Field *f = fields::field(QString::fromLatin1(element.field));
    return f && f->caption ? QString::fromLatin1(f->caption) : QString::fromLatin1(element.name);
}

const Element *unit_element(const Element &element)
{
    const char *unit_field = value_unit_field(element.field);
    return unit_field ? of_field(QString::fromLatin1(unit_field)) : nullptr;
}

QString fixed_unit(const Element &element)
{
    const fields::Field *f = fields::field(QString::fromLatin1(element.field));
    return f && f->bounds.unit ? QString::fromLatin1(f->bounds.unit) : QString();
}

// Keeps the first-seen order, drops duplicates and negative ids. The items shown with each of the
// element's own items come first, then the records of analog outputs and the sources of alarms
// whose unit field is this element's field.
QVector<int> items_to_render(const Element &element)
{
    QVector<int> ids;
    auto add = [&ids](int id) {
        if (id >= 0 && !ids.contains(id))
            ids.append(id);
    };
    for (int id : element.items)
        for (int shown_with : items_to_show(id))
            add(shown_with);
    for (const fields::AnalogOutput &out : fields::analog_outputs)
        if (qstrcmp(out.units, element.field) == 0)
            add(out.record_id);
    for (const fields::Alarm &alarm : fields::alarms)
        if (qstrcmp(alarm.units, element.field) == 0)
            add(alarm.source_id);
    return ids;
}

bool is_number(const Element &element)
{
    if (element.kind != fields::ConfigValueKind::Text &&
        element.kind != fields::ConfigValueKind::MeterFactor)
        return false;
    uint8_t type = 0;
    if (element.items.isEmpty() || !item_type_of(element.items.first(), &type))
        return false;
    // A number requires a Text or MeterFactor kind and a first item of one of these four types.
    return type == ITEM_FLOAT || type == ITEM_RANGE || type == ITEM_BYTE || type == ITEM_LONG;
}

QString shown_text(const Element &element, const QString &file_text)
{
    uint8_t type = 0;
    if (!is_number(element) || !item_type_of(element.items.first(), &type) ||
        (type != ITEM_FLOAT && type != ITEM_RANGE))
        return file_text;
    bool ok = false;
    // Read as a float, so the shortest decimal is the one for single precision. An unreadable
    // text, or an empty shortest form, returns the file text unchanged.
    const float value = file_text.toFloat(&ok);
    const QString shortest = ok ? shortest_decimal(value) : QString();
    return shortest.isEmpty() ? file_text : shortest;
}

QString unit_of(const Element &element, const QMap<QString, QString> &texts)
{
    // Once a unit element exists, its text is returned even when empty; the fixed unit is not
    // tried.
    if (const Element *unit = unit_element(element))
        return texts.value(QString::fromLatin1(unit->name));
    return fixed_unit(element);
}

} // namespace configuration
