#include "item_validators.h"

#include "item_checks.h"
#include "item_table.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const char REFUSED[] = "varolux_refused";
const char OWN_TOOLTIP[] = "varolux_own_tooltip";
const char OWN_STYLE[] = "varolux_own_style";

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

// ---------------------------------------------------------------------------

IntegerItemValidator::IntegerItemValidator(int64_t low, int64_t high, QObject *parent)
    : ItemValidator(parent), low_(low), high_(high)
{
}

QString IntegerItemValidator::check(const QString &text, QString *wire) const
{
    return item_checks::integer(low_, high_, text, wire);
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
    return item_checks::real(item_checks::RealBounds{low_, high_, bounded_, low_excluded_, unit_},
                             text, wire);
}

// ---------------------------------------------------------------------------

TextItemValidator::TextItemValidator(int max_chars, QObject *parent)
    : ItemValidator(parent), max_chars_(max_chars)
{
}

QString TextItemValidator::check(const QString &text, QString *wire) const
{
    return item_checks::text(max_chars_, text, wire);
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

void follow_typing(QWidget *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    const auto *validator = edit ? qobject_cast<const ItemValidator *>(edit->validator()) : nullptr;
    if (!validator)
        return;
    const QString reason = edit->text().isEmpty() ? QString() : validator->refusal(edit->text());
    if (reason.isEmpty())
        clear_refusal(edit);
    else
        mark_refused(edit, reason);
}
