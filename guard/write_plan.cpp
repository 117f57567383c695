#include "write_plan.h"

#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "units.h"
#include "value_rules.h"

#include <QDate>
#include <QObject>
#include <cmath>

namespace guard {

using namespace fields;

// ---------------------------------------------------------------------------

FieldValue FieldValue::processor(const QString &text, const QSet<int> &ids,
                                 const QString &placeholder)
{
    FieldValue v;
    v.text = text;
    v.placeholder = placeholder;
    v.arrived = ids;
    v.unchanged = true;
    return v;
}

FieldValue FieldValue::user(const QString &text)
{
    FieldValue v;
    v.text = text;
    v.typed = true;
    return v;
}

void Plan::leave_out(const QString &field, const QString &reason, bool mark, int needs)
{
    if (leaves_out(field))
        return;
    left_out.append({field, reason, mark, needs});
}

bool Plan::leaves_out(const QString &field) const
{
    for (const LeftOut &l : left_out)
        if (l.field == field)
            return true;
    return false;
}

QVector<int> Plan::items() const
{
    QVector<int> ids;
    for (const PlannedWrite &w : writes)
        if (!ids.contains(w.id))
            ids.append(w.id);
    return ids;
}

QString Plan::details(QString (*rename)(const QString &)) const
{
    QStringList parts;
    for (const LeftOut &l : left_out)
        parts << QStringLiteral("%1 (%2)").arg(rename ? rename(l.field) : l.field, l.reason);
    return parts.join(QStringLiteral("; "));
}

QString no_value_reason()
{
    return QObject::tr("not read from this processor");
}

QString no_entry_reason(const QString &placeholder)
{
    if (!placeholder.isEmpty())
        return QObject::tr("%1 kept").arg(placeholder);
    return QObject::tr("nothing chosen");
}

QString level_reason(int needed)
{
    return needed == FACTORY ? QObject::tr("needs the Factory level")
                             : QObject::tr("needs the Administrator level");
}

QString own_serial_reason()
{
    return QObject::tr("the processor's own serial number is never written from a file");
}

const QVector<int> &upload_order()
{
    static const QVector<int> order = {MAIN, INPUT, OUTPUT, DENSITY, SAMPLING, LCD, METER_PROVING};
    return order;
}

namespace {

// The user changed the field from what the processor holds.
bool changed(const FieldValue &v)
{
    return v.typed && !v.unchanged;
}

// One Save's, upload's or write's planning: the common steps the tabs'
// special cases are made of.
class Planner {
public:
    Planner(Plan &plan, const FormState &form, ItemStore &store, int level, const QSet<int> *only)
        : plan_(plan), form_(form), store_(store), level_(level), only_(only)
    {
    }

    bool wants(int id) const { return !only_ || only_->contains(id); }
    FieldValue value(const char *field) const { return form_.value(field); }
    ItemStore &store() const { return store_; }
    int level() const { return level_; }

    void write(int id, const QString &wire, const char *field)
    {
        if (group_.isEmpty())
            plan_.writes.append({id, wire, QString::fromLatin1(field)});
        else
            held_.append({id, wire, QString::fromLatin1(field)});
    }

    // The writes between begin_group() and end_group() go out together or
    // not at all: a member left out holds the others back.
    void begin_group(const QString &name)
    {
        end_group();
        group_ = name;
        group_failed_ = false;
    }
    void end_group()
    {
        const QVector<PlannedWrite> held = held_;
        const QString group = group_;
        const bool failed = group_failed_;
        held_.clear();
        group_.clear();
        group_failed_ = false;
        for (const PlannedWrite &h : held) {
            if (!failed)
                plan_.writes.append(h);
            else
                plan_.leave_out(
                    h.field,
                    QObject::tr("held back: %1 is written whole or not at all").arg(group));
        }
    }

    void leave_out(const char *field, const QString &reason, bool mark = false, int needs = -1)
    {
        if (!group_.isEmpty())
            group_failed_ = true;
        plan_.leave_out(QString::fromLatin1(field), reason, mark, needs);
    }
    // Left out, keeping the processor's own value: named, but its group
    // still goes out.
    void keep(const char *field, const QString &reason)
    {
        const bool failed = group_failed_;
        leave_out(field, reason);
        group_failed_ = failed;
    }

    // The field shows item `id` as the processor reported it, or the
    // user's value; otherwise it is left out.
    bool known(const char *field, int id)
    {
        if (value(field).known(id))
            return true;
        leave_out(field, no_value_reason());
        return false;
    }

    // A value typed into a field the level shows read-only is not the
    // user's to write: nobody could have typed it by hand.
    bool level_allows(const char *field)
    {
        const Field *f = fields::field(QString::fromLatin1(field));
        if (!f || level_ <= f->level || !changed(value(field)))
            return true;
        leave_out(field, level_reason(f->level), false, f->level);
        return false;
    }

    // The field's text as the link takes it, if the field's rule accepts it.
    bool typed_number(const char *field, QString *wire)
    {
        const Field *f = fields::field(QString::fromLatin1(field));
        const QString text = value(field).text;
        const QString refusal = f ? check(*f, text, wire) : QObject::tr("not on the form");
        if (!refusal.isEmpty()) {
            leave_out(field, refusal, f != nullptr);
            return false;
        }
        plan_.accepted.append(QString::fromLatin1(field));
        return true;
    }

    // The units the field `unit_field` offers given what the form shows.
    QStringList offered_units(const char *unit_field) const;

    // A number shown in its unit combo's unit, as the base-unit text.
    bool in_base_unit(const char *field, int id, const char *unit_field, QString *wire)
    {
        const FieldValue v = value(field);
        if (!v.known(id)) {
            leave_out(field, no_value_reason());
            return false;
        }
        QString unit;
        if (unit_field) {
            const QStringList offered = offered_units(unit_field);
            unit = value(unit_field).text;
            // A unit list without a choice would take the number as base units.
            if (!offered.isEmpty() && !offered.contains(unit)) {
                leave_out(field, QObject::tr("no unit chosen"));
                return false;
            }
            if (offered.isEmpty())
                unit.clear();
        }
        if (v.unchanged) {
            *wire = store_.text(id);
            return true;
        }
        if (!level_allows(field))
            return false;
        QString typed;
        if (!typed_number(field, &typed))
            return false;
        const QString base = convert_to_base_units(typed, unit);
        bool ok = false;
        const float f = base.toFloat(&ok);
        if (!ok || !std::isfinite(f)) {
            leave_out(field,
                      too_large(QStringLiteral("%1 %2").arg(value(field).text, unit).trimmed()),
                      true);
            return false;
        }
        *wire = base;
        return true;
    }

    // What the row's field gives to write; false when it is left out.
    bool row_value(const SaveRow &row, QString *wire)
    {
        const char *field = row.widget;
        if (row.write == Write::InBaseUnit)
            return in_base_unit(field, row.id, row.unit_combo, wire);
        const FieldValue v = value(field);
        if (!v.known(row.id)) {
            leave_out(field, no_value_reason());
            return false;
        }
        switch (row.write) {
        case Write::Text:
            // The field may show fewer digits than the processor holds.
            if (v.unchanged) {
                *wire = store_.text(row.id);
                return true;
            }
            return level_allows(field) && typed_number(field, wire);
        case Write::OneIfChecked:
            // A switch is on for "True" in any letter case and off for
            // anything else, as the form shows a file's text.
            if (!v.unchanged && !level_allows(field))
                return false;
            *wire = v.checked() ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        case Write::Date: {
            if (v.unchanged) {
                *wire = store_.text(row.id); // the processor's own text of the date
                return true;
            }
            if (!level_allows(field))
                return false;
            const QDate date = QDate::fromString(v.text.trimmed(), QStringLiteral("M/d/yyyy"));
            if (!date.isValid()) {
                leave_out(field, QObject::tr("no date"), !v.text.isEmpty());
                return false;
            }
            plan_.accepted.append(QString::fromLatin1(field));
            *wire = date.toString(QStringLiteral("MM/dd/yyyy"));
            return true;
        }
        case Write::MeterTypeCode: {
            const MeterType *type = meter_type_by_name(v.text);
            if (!type || type->code < 0) {
                leave_out(field, no_entry_reason(v.placeholder));
                return false;
            }
            if (!v.unchanged && !level_allows(field))
                return false;
            *wire = QString::number(type->code);
            return true;
        }
        case Write::InBaseUnit:
            break;
        }
        leave_out(field, no_value_reason());
        return false;
    }

    bool write_row(const SaveRow &row)
    {
        if (!wants(row.id))
            return false;
        QString wire;
        if (!row_value(row, &wire))
            return false;
        write(row.id, wire, row.widget);
        return true;
    }

    // A row the level may not write is passed over; a value of the user's
    // in it that is not what the processor showed is named.
    void withhold(const SaveRow &row, int needed)
    {
        if (!wants(row.id) || !changed(value(row.widget)))
            return;
        leave_out(row.widget, level_reason(std::min(needed, row.lowest_level)), false,
                  std::min(needed, row.lowest_level));
    }

    void write_rows(Rows<SaveRow> rows)
    {
        const char *group = nullptr;
        for (const SaveRow &row : rows) {
            if (row.group != group) {
                end_group();
                group = row.group;
                if (group)
                    begin_group(QObject::tr(group));
            }
            if (level_ <= row.lowest_level)
                write_row(row);
            else
                withhold(row, row.lowest_level);
        }
        end_group();
    }

private:
    Plan &plan_;
    const FormState &form_;
    ItemStore &store_;
    int level_;
    const QSet<int> *only_;
    QString group_;
    bool group_failed_ = false;
    QVector<PlannedWrite> held_;
};

QStringList Planner::offered_units(const char *unit_field) const
{
    static const UnitLists lists;
    // The Input tab's ranges: a list of their own.
    for (const InputRange &range : input_ranges())
        if (qstrcmp(range.unit_combo, unit_field) == 0)
            return input_range_units(range.unit_combo);
    // An output's or alarm's: the list its source item offers.
    const char *source = nullptr;
    for (const AnalogOutput &out : analog_outputs)
        if (qstrcmp(out.units, unit_field) == 0)
            source = out.item;
    for (const Alarm &alarm : alarms)
        if (qstrcmp(alarm.units, unit_field) == 0)
            source = alarm.item;
    if (!source)
        return QStringList();
    const QString item = value(source).text;
    for (const UnitFamily &family : output_unit_families)
        if (item == QLatin1String(family.item_name))
            return family.units ? lists.*family.units : QStringList();
    return QStringList();
}

// ---------------------------------------------------------------------------
// The tabs' own cases.

// Density: the calculated K0 and its switch belong together.
void plan_density(Planner &p)
{
    QString k0_calculated;
    bool k0_calculated_ok = false;
    if (p.wants(K0_CALCULATED_ID) || p.wants(K0_ENABLE_ID))
        for (const SaveRow &row : tab_writes(DENSITY))
            if (row.id == K0_CALCULATED_ID && p.level() <= row.lowest_level)
                k0_calculated_ok = p.row_value(row, &k0_calculated);

    for (const SaveRow &row : tab_writes(DENSITY)) {
        if (p.level() > row.lowest_level) {
            p.withhold(row, row.lowest_level);
            continue;
        }
        if (!p.wants(row.id))
            continue;
        if (row.id == K0_CALCULATED_ID) {
            if (k0_calculated_ok)
                p.write(row.id, k0_calculated, row.widget);
            continue;
        }
        // Enabling K0 while its calculated value is left out would make the
        // processor use a K0 nobody calculated.
        if (row.id == K0_ENABLE_ID && !k0_calculated_ok && p.value(K0_ENABLE).checked()) {
            p.leave_out(K0_ENABLE,
                        QObject::tr("goes with %1, which was left out").arg(K0_CALCULATED));
            continue;
        }
        p.write_row(row);
    }
}

// One end of an output's value range in base units: the stored value when
// the field still shows it, else the typed number converted.
bool range_end(Planner &p, const AnalogOutput &out, const char *field, float stored, float *value)
{
    if (p.value(field).unchanged) {
        *value = stored;
        return true;
    }
    QString base;
    if (!p.in_base_unit(field, out.record_id, out.units, &base))
        return false;
    *value = base.toFloat();
    return true;
}

// An output's range record: every part goes out in one write, so one part
// that may not be written keeps the whole record as the processor has it.
// False when the record cannot be encoded at all, which ends the plan.
bool plan_record(Planner &p, const AnalogOutput &out)
{
    if (!p.wants(out.record_id))
        return true;
    bool ok = true;
    for (const char *part : {out.enable, out.item, out.zero, out.full, out.fixed})
        ok = p.known(part, out.record_id) && ok;
    if (!ok)
        return true;
    for (const char *part : {out.enable, out.item, out.units, out.zero, out.full, out.fixed})
        ok = p.level_allows(part) && ok;
    if (!ok)
        return true;

    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
    const bool stored = p.store().get_range(out.record_id, EN, ID, Vm, VM, Oa, Om, OM) == 0;

    EN = p.value(out.enable).checked() ? 1 : 0;
    const FieldValue item = p.value(out.item);
    if (const SourceItem *source = source_by_name(item.text)) {
        ID = uint8_t(source->code);
    } else if (!(stored && item.text.isEmpty() && item.unchanged)) {
        // Only the processor's own source, shown as "unknown (n)", may stay
        // what it is without an entry to show it.
        p.leave_out(out.item, no_entry_reason(item.placeholder));
        return true;
    }

    ok = range_end(p, out, out.zero, Vm, &Vm);
    ok = range_end(p, out, out.full, VM, &VM) && ok;
    if (!(stored && p.value(out.fixed).unchanged)) { // else Oa as the processor holds it
        QString typed;
        if (p.typed_number(out.fixed, &typed)) // 4 .. 20 mA
            Oa = typed.toFloat();
        else
            ok = false;
    }
    if (!ok)
        return true;

    // A range of zero width has no finite slope: the processor would
    // divide by zero.
    if (!std::isfinite(Vm) || !std::isfinite(VM) || Vm == VM) {
        p.leave_out(out.zero, QObject::tr("zero and full span no range"), true);
        p.leave_out(out.full, QObject::tr("zero and full span no range"), true);
        return true;
    }
    Om = OUTPUT_LOW_MA;
    OM = OUTPUT_HIGH_MA;
    if (!stored)
        return false;
    // Encoded from these values, not through the store: a reply decoded
    // into the store meanwhile must not replace the user's record.
    p.write(out.record_id, range_record_wire_text(EN, ID, Vm, VM, Oa, Om, OM), out.zero);
    return true;
}

void plan_alarm_source(Planner &p, const Alarm &alarm)
{
    if (!p.wants(alarm.source_id) || !p.known(alarm.item, alarm.source_id) ||
        !p.level_allows(alarm.item))
        return;
    const FieldValue item = p.value(alarm.item);
    const SourceItem *source = source_by_name(item.text);
    if (item.text == QLatin1String("none"))
        p.write(alarm.source_id, QStringLiteral("0"), alarm.item);
    else if (source)
        p.write(alarm.source_id, QString::number(source->code), alarm.item);
    else if (item.text.isEmpty() && item.unchanged)
        p.keep(alarm.item, no_entry_reason(item.placeholder)); // "unknown (n)" stays
    else
        p.leave_out(alarm.item, no_entry_reason(item.placeholder));
}

bool plan_output(Planner &p)
{
    int number = 0;
    for (const AnalogOutput &out : analog_outputs) {
        // The fixed-mode switch without its record would hold the loop at
        // the old fixed current.
        p.begin_group(QObject::tr("Output %1").arg(++number));
        if (!plan_record(p, out))
            return false;
        p.write_row({out.fixed_enable_id, out.fixed_enable, Write::OneIfChecked});
        p.end_group();
    }

    for (const PlainItem &corr : output_corrections())
        p.write_row({corr.id, corr.widget, Write::Text});

    number = 0;
    for (const Alarm &alarm : alarms) {
        // Switching an alarm off is safe whatever else is refused; switching
        // it on goes with its item and limits, or it would watch the old ones.
        const bool switched_on = p.value(alarm.enable).checked();
        if (!switched_on)
            p.write_row({alarm.enable_id, alarm.enable, Write::OneIfChecked});
        p.begin_group(QObject::tr("Alarm %1").arg(++number));
        if (switched_on)
            p.write_row({alarm.enable_id, alarm.enable, Write::OneIfChecked});
        plan_alarm_source(p, alarm);
        p.write_row({alarm.low_id, alarm.low, Write::InBaseUnit, alarm.units});
        p.write_row({alarm.high_id, alarm.high, Write::InBaseUnit, alarm.units});
        p.end_group();
    }
    return true;
}

void plan_lcd(Planner &p)
{
    if (p.wants(LCD_INTERVAL_ID) && p.known(LCD_INTERVAL_COMBO, LCD_INTERVAL_ID)) {
        // No entry chosen would write 1 s, outside the processor's 2 .. 10 s.
        const FieldValue interval = p.value(LCD_INTERVAL_COMBO);
        bool listed = false;
        const int seconds = interval.text.toInt(&listed);
        listed = listed && seconds >= LCD_INTERVAL_FIRST && seconds <= LCD_INTERVAL_LAST;
        if (listed)
            p.write(LCD_INTERVAL_ID, QString::number(seconds), LCD_INTERVAL_COMBO);
        else
            p.leave_out(LCD_INTERVAL_COMBO, no_entry_reason(interval.placeholder));
    }

    static const UnitLists lists;
    for (const LcdLine &line : lcd_lines) {
        int packed = 0;
        if (!p.wants(line.id))
            continue;
        if (line.enable_box && !p.known(line.enable_box, line.id))
            continue;
        // A line shown as the processor holds it goes back as it is: the
        // form cannot show a line that is off inside a screen that is on.
        const bool untouched = p.value(line.item_combo).unchanged &&
                               p.value(line.unit_combo).unchanged &&
                               (!line.enable_box || p.value(line.enable_box).unchanged) &&
                               p.value(line.item_combo).arrived.contains(line.id);
        if (untouched) {
            p.write(line.id, lcd_wire_text(int(p.store().text(line.id).toUInt() & 0xFFFF)),
                    line.item_combo);
            continue;
        }
        if (!line.enable_box || p.value(line.enable_box).checked()) {
            const bool item_known = p.known(line.item_combo, line.id);
            if (!p.known(line.unit_combo, line.id) || !item_known)
                continue;
            const int item = lcd_item_index(p.value(line.item_combo).text);
            if (item < 0) {
                p.leave_out(line.item_combo, no_entry_reason(QString()));
                continue;
            }
            const LcdItem &lcd = lcd_items[item];
            const QStringList units = lcd.units ? lists.*lcd.units : QStringList();
            packed = lcd_pack(item, int(units.indexOf(p.value(line.unit_combo).text)));
        }
        p.write(line.id, lcd_wire_text(packed), line.item_combo);
    }
}

// Runs tab `tab`'s Save; false when it ended early.
bool run_tab(Planner &p, int tab)
{
    switch (tab) {
    case OUTPUT:
        return plan_output(p);
    case DENSITY:
        plan_density(p);
        return true;
    case LCD:
        plan_lcd(p);
        return true;
    default:
        p.write_rows(tab_writes(tab));
        return true;
    }
}

// A tab whose Save button the level keeps closed writes nothing; what the
// user changed on it is named.
bool button_open(Plan &plan, const FormState &form, int tab, int level, const QSet<int> *only)
{
    const int needed = save_level(tab);
    if (level <= needed)
        return true;
    for (const Field &f : field_table()) {
        // Fields without an item of their own (units, calibration
        // densities) go out only through the values they shape.
        if (f.tab != tab || f.item < 0 || !changed(form.value(f.name)))
            continue;
        if (only && !only->contains(f.item))
            continue;
        plan.leave_out(QString::fromLatin1(f.name), level_reason(needed), false, needed);
    }
    return false;
}

} // namespace

Plan plan_tab(int tab, const FormState &form, ItemStore &store, int level, const QSet<int> *only)
{
    Plan plan;
    if (tab < 0 || tab >= TAB_COUNT || !button_open(plan, form, tab, level, only))
        return plan;
    Planner p(plan, form, store, level, only);
    plan.stopped = !run_tab(p, tab);
    return plan;
}

Plan plan_upload(const FormState &form, ItemStore &store, int level, const QSet<int> *only)
{
    Plan plan;
    QSet<int> allowed;
    if (only) {
        allowed = *only;
    } else {
        for (int id = 0; id < ITEM_COUNT; ++id)
            allowed.insert(id);
    }
    {
        Planner p(plan, form, store, level, only);
        if (level > FACTORY) {
            // What the level shows read-only or disabled is left out; what
            // differs from the processor there is named.
            for (const Withheld &left : upload_withheld(level)) {
                if (!allowed.contains(left.row.id))
                    continue;
                allowed.remove(left.row.id);
                p.withhold(left.row, left.needed);
            }
            for (int id : upload_passed_over(level))
                allowed.remove(id);
        }
        // A file holds the serial number of the board it was saved from;
        // only a write of its own, at the Factory level, may change the
        // board's.
        for (const Field &f : field_table()) {
            if (f.identity != Identity::Board || !allowed.remove(f.item))
                continue;
            const FieldValue serial = form.value(f.name);
            if (changed(serial) && serial.text != store.text(f.item))
                p.leave_out(f.name, own_serial_reason());
        }
    }
    for (int tab : upload_order()) {
        Plan part;
        if (button_open(part, form, tab, level, &allowed)) {
            Planner p(part, form, store, level, &allowed);
            part.stopped = !run_tab(p, tab);
        }
        plan.writes += part.writes;
        for (const LeftOut &l : part.left_out)
            plan.leave_out(l.field, l.reason, l.mark, l.needs);
        plan.accepted += part.accepted;
        if (part.stopped) {
            plan.stopped = true;
            break;
        }
    }
    return plan;
}

int save_level(int tab)
{
    int level = NOBODY;
    for (const Field &f : field_table())
        if (f.tab == tab)
            level = std::max(level, f.level);
    return level;
}

QSet<int> tab_items(int tab)
{
    QSet<int> ids;
    for (const Field &f : field_table())
        if (f.tab == tab && f.item >= 0 && f.level != NOBODY)
            ids.insert(f.item);
    return ids;
}

int tab_of_item(int id)
{
    // The meter type is read by Main and Density and saved by Main.
    for (int tab = 0; tab < TAB_COUNT; ++tab)
        if (tab_items(tab).contains(id))
            return tab;
    return -1;
}

bool calculate_k0(const QString &k0, const QString &actual_density, const QString &meter_density,
                  QString *result, QVector<LeftOut> *refused)
{
    // Each input must be a number as typed: a density read as 0 (a decimal
    // comma, an empty field) would shift the calculated K0 by a whole
    // density.
    const struct {
        const char *field;
        const QString &text;
    } inputs[3] = {
        {"k0_edit", k0}, {"actual_density", actual_density}, {"meter_density", meter_density}};
    double values[3] = {};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        const Field *f = fields::field(QString::fromLatin1(inputs[i].field));
        QString wire;
        QString reason = f ? check(*f, inputs[i].text, &wire) : QString();
        if (reason.isEmpty() && !read_typed_number(wire, &values[i]))
            reason = QObject::tr("\"%1\" is not a number").arg(inputs[i].text);
        if (!reason.isEmpty()) {
            ok = false;
            if (refused)
                refused->append({QString::fromLatin1(inputs[i].field), reason, true});
        }
    }
    if (!ok)
        return false;
    *result = QString::number(values[1] - values[2] + values[0], 'f', 9);
    return true;
}

} // namespace guard
