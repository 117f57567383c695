#include "item_validators.h"

#include "item_table.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>
#include <cfloat>
#include <cmath>
#include <limits>

bool decimal_comma_is_ambiguous(const QString &text);

namespace {

const char REFUSED[] = "varolux_refused";
const char OWN_TOOLTIP[] = "varolux_own_tooltip";
const char OWN_STYLE[] = "varolux_own_style";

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

QString ItemValidator::refusal(const QString &text) const
{
    QString wire;
    return check(text, &wire);
}

QString ItemValidator::wire_text(const QString &text) const
{
    QString wire;
    return check(text, &wire).isEmpty() ? wire : QString();
}

QValidator::State ItemValidator::validate(QString &input, int &) const
{
    return refusal(input).isEmpty() ? Acceptable : Intermediate;
}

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

// ---------------------------------------------------------------------------

IntegerItemValidator::IntegerItemValidator(int64_t low, int64_t high, QObject *parent)
    : ItemValidator(parent), low_(low), high_(high)
{
}

QString IntegerItemValidator::check(const QString &text, QString *wire) const
{
    if (text.trimmed().isEmpty())
        return tr("empty");
    bool ok = false;
    qlonglong v = text.toLongLong(&ok, 10);
    if (!ok) {
        // "12.0" or "1e3" mean a whole number as well; "1.5" does not.
        double d = 0;
        if (!read_typed_number(text, &d))
            return not_a_number(text);
        if (!std::isfinite(d) || std::floor(d) != d)
            return tr("%1 is not a whole number").arg(quoted(text));
        if (d < double(low_) || d > double(high_))
            return tr("%1 is outside %2 to %3").arg(quoted(text)).arg(low_).arg(high_);
        v = qlonglong(d);
    }
    if (v < low_ || v > high_)
        return tr("%1 is outside %2 to %3").arg(quoted(text)).arg(low_).arg(high_);
    // The link reads a signed 32-bit number; the upper half of an unsigned
    // 32-bit item travels as the negative number with the same bits.
    *wire = v > std::numeric_limits<int32_t>::max() ? QString::number(int32_t(uint32_t(v)))
                                                    : QString::number(v);
    return QString();
}

// ---------------------------------------------------------------------------

RealItemValidator::RealItemValidator(QObject *parent)
    : ItemValidator(parent), low_(-double(FLT_MAX)), high_(double(FLT_MAX))
{
}

RealItemValidator::RealItemValidator(double low, double high, const QString &unit, QObject *parent)
    : ItemValidator(parent), low_(low), high_(high), bounded_(true), unit_(unit)
{
}

RealItemValidator *RealItemValidator::above(double low, QObject *parent)
{
    auto *v = new RealItemValidator(parent);
    v->low_ = low;
    v->low_excluded_ = true;
    v->bounded_ = true;
    return v;
}

QString RealItemValidator::check(const QString &text, QString *wire) const
{
    if (text.trimmed().isEmpty())
        return tr("empty");
    double v = 0;
    QString c;
    if (!read_typed_number(text, &v, &c))
        return not_a_number(text);
    if (!std::isfinite(v))
        return tr("%1 is not a finite number").arg(quoted(text));
    if (std::fabs(v) > double(FLT_MAX))
        return too_large(text);
    if (bounded_) {
        if (low_excluded_ && !(v > low_))
            return tr("%1 must be greater than %2").arg(quoted(text), number_text(low_));
        if (!low_excluded_ && (v < low_ || v > high_)) {
            QString range = tr("%1 to %2").arg(number_text(low_), number_text(high_));
            if (!unit_.isEmpty())
                range += QLatin1Char(' ') + unit_;
            return tr("%1 is outside %2").arg(quoted(text), range);
        }
    }
    *wire = c;
    return QString();
}

// ---------------------------------------------------------------------------

TextItemValidator::TextItemValidator(int max_chars, QObject *parent)
    : ItemValidator(parent), max_chars_(max_chars)
{
}

QString TextItemValidator::check(const QString &text, QString *wire) const
{
    if (text.size() > max_chars_)
        return tr("%1 is longer than %2 characters").arg(quoted(text)).arg(max_chars_);
    // The link sends each character as one byte; a carriage return would
    // end the frame and a character beyond ASCII would arrive as another.
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return tr("%1 holds a character the processor cannot take").arg(quoted(text));
    *wire = text;
    return QString();
}

// ---------------------------------------------------------------------------

ItemValidator *validator_for_item(int id, QObject *parent)
{
    for (const ItemDef &def : item_table) {
        if (def.id != id)
            continue;
        switch (def.type) {
        case ITEM_BYTE:
            return new IntegerItemValidator(0, 255, parent);
        case ITEM_LONG: {
            const int bytes = def.size >= 1 && def.size <= 4 ? def.size : 4;
            return new IntegerItemValidator(0, (int64_t(1) << (8 * bytes)) - 1, parent);
        }
        case ITEM_FLOAT:
            return new RealItemValidator(parent);
        case ITEM_TEXT:
            return new TextItemValidator(def.size > 0 ? def.size - 1 : 0, parent);
        default:
            return nullptr;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

void mark_refused(QWidget *field, const QString &reason)
{
    if (!field)
        return;
    if (!field->property(REFUSED).toBool()) {
        field->setProperty(OWN_TOOLTIP, field->toolTip());
        field->setProperty(OWN_STYLE, field->styleSheet());
        field->setProperty(REFUSED, true);
        field->setStyleSheet(field->styleSheet() +
                             QStringLiteral("\n%1 { border: 2px solid #d00000; }")
                                 .arg(QLatin1String(field->metaObject()->className())));
    }
    field->setToolTip(QObject::tr("Not written: %1").arg(reason));
}

void clear_refusal(QWidget *field)
{
    if (!field || !field->property(REFUSED).toBool())
        return;
    field->setStyleSheet(field->property(OWN_STYLE).toString());
    field->setToolTip(field->property(OWN_TOOLTIP).toString());
    field->setProperty(REFUSED, false);
}

bool is_marked_refused(const QWidget *field)
{
    return field && field->property(REFUSED).toBool();
}
