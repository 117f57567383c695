/*
 * Builds a ValueRule for a dictionary item or a form field and checks a text against it by
 * dispatching on the rule's kind to item_checks. An item's rule comes from its dictionary kind and
 * limits. A field's rule starts from its item's rule, or from the float-wide real rule, and a real
 * rule is then narrowed by the field's bounds.
 */
#include "value_rules.h"

#include <QObject>
#include <cfloat>

namespace guard {

namespace {

// Any number a float can hold, from -FLT_MAX to FLT_MAX, with no narrower bounds and no unit.
ValueRule real_rule()
{
    ValueRule rule;
    rule.kind = item_checks::Kind::Real;
    rule.real = item_checks::RealBounds{-double(FLT_MAX), double(FLT_MAX), false, false, QString()};
    return rule;
}

} // namespace

ValueRule item_rule(int id)
{
    const item_checks::ItemRule item = item_checks::rule_for_item(id);
    // A real item's own low and high are not used; its rule is the float range.
    if (item.kind == item_checks::Kind::Real)
        return real_rule();
    ValueRule rule;
    rule.kind = item.kind;
    rule.low = item.low;
    rule.high = item.high;
    rule.max_chars = item.max_chars;
    return rule;
}

ValueRule field_rule(const fields::Field &field)
{
    using fields::Show;
    ValueRule rule;
    switch (field.show) {
    case Show::InUnit:
    case Show::AlarmLimit:
    case Show::OutputRecord:
        // In the unit shown, not the item's.
        rule = real_rule();
        break;
    default:
        // A field with no item of its own (item < 0) takes the float range.
        rule = field.item >= 0 ? item_rule(field.item) : real_rule();
        break;
    }
    const fields::Bounds &b = field.bounds;
    // Only a real rule is narrowed; an integer or text rule ignores the field's bounds.
    if (b.kind != fields::Bounds::None && rule.kind == item_checks::Kind::Real) {
        rule.real.bounded = true;
        rule.real.low = b.low;
        // Above gives an open lower end, low_excluded set, and FLT_MAX as the top. Any other
        // bounded kind takes both ends from the field.
        rule.real.high = b.kind == fields::Bounds::Above ? double(FLT_MAX) : b.high;
        rule.real.low_excluded = b.kind == fields::Bounds::Above;
        rule.real.unit = b.unit ? QString::fromLatin1(b.unit) : QString();
    }
    return rule;
}

QString check(const ValueRule &rule, const QString &text, QString *wire)
{
    switch (rule.kind) {
    case item_checks::Kind::Integer:
        return item_checks::integer(rule.low, rule.high, text, wire);
    case item_checks::Kind::Real:
        return item_checks::real(rule.real, text, wire);
    case item_checks::Kind::Text:
        return item_checks::text(rule.max_chars, text, wire);
    case item_checks::Kind::None:
        break;
    }
    // Reached for Kind::None; this function leaves *wire unchanged.
    return QObject::tr("the item holds no single value to write");
}

QString check(const fields::Field &field, const QString &text, QString *wire)
{
    return check(field_rule(field), text, wire);
}

} // namespace guard
