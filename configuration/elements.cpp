/*
 * Builds the element list once from the field table's config sections and answers lookups on it:
 * by name in any letter case, by form field, plus section names and titles and the items a save
 * reads. Each table is a function-local static built on first call and never changed afterwards,
 * so the pointers returned by find and of_field stay valid for as long as the program runs.
 */
#include "elements.h"

#include "tab_tables.h"

#include <QHash>
#include <QObject>

namespace configuration {

namespace {

// The items a field's element is read from: those whose replies fill it.
QVector<int> items_of_field(const char *field)
{
    // Display rows whose id was already collected are skipped.
    QVector<int> items;
    for (const fields::DisplayRow &row : fields::display_rows()) {
        if (items.contains(row.id))
            continue;
        for (const char *name : fields::item_field_names(row.id))
            if (qstrcmp(name, field) == 0)
                items.append(row.id);
    }
    return items;
}

} // namespace

const QVector<Element> &elements()
{
    static const QVector<Element> all = [] {
        QVector<Element> out;
        const QVector<fields::ConfigSection> &sections = fields::config_sections();
        for (int s = 0; s < sections.size(); ++s)
            for (const fields::ConfigElement &e : sections[s].elements)
                out.append({s, e.name, e.widget, e.kind, items_of_field(e.widget)});
        return out;
    }();
    return all;
}

const Element *find(const QString &name)
{
    static const QHash<QString, const Element *> by_name = [] {
        QHash<QString, const Element *> map;
        // Keys are lowercased, so two names that differ only in letter case keep the later
        // element.
        for (const Element &e : elements())
            map.insert(QString::fromLatin1(e.name).toLower(), &e);
        return map;
    }();
    return by_name.value(name.toLower(), nullptr);
}

const Element *of_field(const QString &field)
{
    // A linear scan that returns the first element with this field.
    for (const Element &e : elements())
        if (field == QLatin1String(e.field))
            return &e;
    return nullptr;
}

const QStringList &section_names()
{
    static const QStringList names = [] {
        QStringList out;
        for (const fields::ConfigSection &section : fields::config_sections())
            out << QString::fromLatin1(section.name);
        return out;
    }();
    return names;
}

QString section_title(int tab)
{
    static const char *const titles[fields::TAB_COUNT] = {
        "Main", "Input", "Output", "Density", "Sampling", "Meter Proving", "LCD Display"};
    // A tab outside 0 to TAB_COUNT - 1 gives an empty string.
    return tab >= 0 && tab < fields::TAB_COUNT ? QObject::tr(titles[tab]) : QString();
}

const QVector<int> &save_items()
{
    static const QVector<int> ids = [] {
        QVector<int> out;
        // Only Read steps are kept, and an item already collected keeps its first position.
        for (int tab : {fields::MAIN, fields::DENSITY, fields::INPUT, fields::OUTPUT,
                        fields::SAMPLING, fields::LCD, fields::METER_PROVING})
            for (const fields::ReadStep &step : fields::tab_reads(tab))
                if (step.op == fields::ReadOp::Read && !out.contains(step.id))
                    out.append(step.id);
        return out;
    }();
    return ids;
}

bool is_unit_element(const Element &element)
{
    if (element.kind != ConfigValueKind::CurrentText)
        return false;
    // An element counts as a unit choice only if some field names its field as unit_combo.
    for (const fields::Field &f : fields::field_table())
        if (f.unit_combo && qstrcmp(f.unit_combo, element.field) == 0)
            return true;
    return false;
}

const char *value_unit_field(const char *field)
{
    const fields::Field *f = fields::field(QString::fromLatin1(field));
    return f ? f->unit_combo : nullptr;
}

QVector<const char *> fields_of_item(int id)
{
    return fields::item_field_names(id);
}

} // namespace configuration
