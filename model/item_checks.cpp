#include "item_checks.h"

#include "item_table.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The window's validators have always put their refusals in these
// contexts; the texts stay where a translation would look for them.
QString tr_integer(const char *text)
{
    return QCoreApplication::translate("IntegerItemValidator", text);
}
QString tr_real(const char *text)
{
    return QCoreApplication::translate("RealItemValidator", text);
}
QString tr_text(const char *text)
{
    return QCoreApplication::translate("TextItemValidator", text);
}

QString quoted(const QString &text)
{
    return QStringLiteral("\"%1\"").arg(text);
}

QString number_text(double v)
{
    return QString::number(v, 'g', 10);
}

QString not_a_number(const QString &text)
{
    if (text.contains(QLatin1Char(',')) && decimal_comma_is_ambiguous(text))
        return QObject::tr("%1 could be read two ways: write decimals with a point")
            .arg(quoted(text));
    return QObject::tr("%1 is not a number").arg(quoted(text));
}

} // namespace

bool decimal_comma_is_ambiguous(const QString &text)
{
    // "1,000" or "12,500" may be a thousands separator as much as decimals;
    // "0,872", "12,5" and "1,2345" can only be decimals.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?[1-9][0-9]{0,2},[0-9]{3}$"));
    return grouped.match(text.trimmed()).hasMatch();
}

bool read_typed_number(const QString &text, double *value, QString *c_text)
{
    bool ok = false;
    double v = text.toDouble(&ok); // the C locale, as the link reads it
    QString c = text;
    if (!ok) {
        // One rule for every field, whatever the desktop's locale: a single
        // comma that can only be a decimal comma reads as a point.
        const QChar comma(QLatin1Char(','));
        if (text.count(comma) == 1 && !text.contains(QLatin1Char('.')) &&
            !decimal_comma_is_ambiguous(text)) {
            c.replace(comma, QLatin1Char('.'));
            v = c.toDouble(&ok);
        }
    }
    if (!ok)
        return false;
    if (value)
        *value = v;
    if (c_text)
        *c_text = c;
    return true;
}

QString too_large(const QString &text)
{
    return QObject::tr("%1 is too large for the item (at most %2)")
        .arg(quoted(text), number_text(double(FLT_MAX)));
}

namespace item_checks {

QString integer(int64_t low, int64_t high, const QString &text, QString *wire)
{
    if (text.trimmed().isEmpty())
        return tr_integer("empty");
    bool ok = false;
    qlonglong v = text.toLongLong(&ok, 10);
    if (!ok) {
        // "12.0" or "1e3" mean a whole number as well; "1.5" does not.
        double d = 0;
        if (!read_typed_number(text, &d))
            return not_a_number(text);
        if (!std::isfinite(d) || std::floor(d) != d)
            return tr_integer("%1 is not a whole number").arg(quoted(text));
        if (d < double(low) || d > double(high))
            return tr_integer("%1 is outside %2 to %3").arg(quoted(text)).arg(low).arg(high);
        v = qlonglong(d);
    }
    if (v < low || v > high)
        return tr_integer("%1 is outside %2 to %3").arg(quoted(text)).arg(low).arg(high);
    // The link reads a signed 32-bit number; the upper half of an unsigned
    // 32-bit item travels as the negative number with the same bits.
    *wire = v > std::numeric_limits<int32_t>::max() ? QString::number(int32_t(uint32_t(v)))
                                                    : QString::number(v);
    return QString();
}

QString real(const RealBounds &bounds, const QString &text, QString *wire)
{
    if (text.trimmed().isEmpty())
        return tr_real("empty");
    double v = 0;
    QString c;
    if (!read_typed_number(text, &v, &c))
        return not_a_number(text);
    if (!std::isfinite(v))
        return tr_real("%1 is not a finite number").arg(quoted(text));
    if (std::fabs(v) > double(FLT_MAX))
        return too_large(text);
    if (bounds.bounded) {
        if (bounds.low_excluded && !(v > bounds.low))
            return tr_real("%1 must be greater than %2").arg(quoted(text), number_text(bounds.low));
        if (!bounds.low_excluded && (v < bounds.low || v > bounds.high)) {
            QString range =
                tr_real("%1 to %2").arg(number_text(bounds.low), number_text(bounds.high));
            if (!bounds.unit.isEmpty())
                range += QLatin1Char(' ') + bounds.unit;
            return tr_real("%1 is outside %2").arg(quoted(text), range);
        }
    }
    *wire = c;
    return QString();
}

QString text(int max_chars, const QString &text, QString *wire)
{
    if (text.size() > max_chars)
        return tr_text("%1 is longer than %2 characters").arg(quoted(text)).arg(max_chars);
    // The link sends each character as one byte; a carriage return would
    // end the frame and a character beyond ASCII would arrive as another.
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return tr_text("%1 holds a character the processor cannot take").arg(quoted(text));
    *wire = text;
    return QString();
}

ItemRule rule_for_item(int id)
{
    ItemRule rule;
    for (const ItemDef &def : item_table) {
        if (def.id != id)
            continue;
        switch (def.type) {
        case ITEM_BYTE:
            rule.kind = Kind::Integer;
            rule.low = 0;
            rule.high = 255;
            break;
        case ITEM_LONG: {
            const int bytes = def.size >= 1 && def.size <= 4 ? def.size : 4;
            rule.kind = Kind::Integer;
            rule.low = 0;
            rule.high = (int64_t(1) << (8 * bytes)) - 1;
            break;
        }
        case ITEM_FLOAT:
            rule.kind = Kind::Real;
            break;
        case ITEM_TEXT:
            rule.kind = Kind::Text;
            rule.max_chars = def.size > 0 ? def.size - 1 : 0;
            break;
        default:
            break;
        }
        break;
    }
    return rule;
}

QString item(int id, const QString &value, QString *wire)
{
    const ItemRule rule = rule_for_item(id);
    switch (rule.kind) {
    case Kind::Integer:
        return integer(rule.low, rule.high, value, wire);
    case Kind::Real:
        return real(RealBounds{-double(FLT_MAX), double(FLT_MAX), false, false, QString()}, value,
                    wire);
    case Kind::Text:
        return text(rule.max_chars, value, wire);
    case Kind::None:
        break;
    }
    return QObject::tr("item %1 has no single value that can be written").arg(id);
}

} // namespace item_checks
