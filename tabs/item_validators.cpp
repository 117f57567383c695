#include "item_validators.h"

#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace {

const char REFUSED[] = "varolux_refused";
const char OWN_TOOLTIP[] = "varolux_own_tooltip";
const char OWN_STYLE[] = "varolux_own_style";

} // namespace

ItemValidator::ItemValidator(const guard::ValueRule &rule, QObject *parent)
    : QValidator(parent), rule_(rule)
{
}

QString ItemValidator::refusal(const QString &text) const
{
    QString wire;
    return guard::check(rule_, text, &wire);
}

QString ItemValidator::wire_text(const QString &text) const
{
    QString wire;
    return guard::check(rule_, text, &wire).isEmpty() ? wire : QString();
}

QValidator::State ItemValidator::validate(QString &input, int &) const
{
    return refusal(input).isEmpty() ? Acceptable : Intermediate;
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
