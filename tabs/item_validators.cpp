/*
 * A QValidator that judges a field's text by a guard::ValueRule, together with the marks a field
 * can carry. The marks are dynamic properties on the widget. decorate() reads them and sets a
 * coloured border and a tooltip, saving the widget's own style and tooltip when it is first marked
 * and restoring them when the last mark goes. mark_refused, clear_refusal and mark_edited change a
 * property and redecorate. follow_typing applies the validator's verdict to a line edit's refusal
 * mark.
 */
#include "item_validators.h"

#include <QLineEdit>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace {

// The marks a field carries, and what it had of its own before the first.
const char REFUSED[] = "varolux_refused"; // the reason, empty: none
const char EDITED[] = "varolux_edited";
const char HELD[] = "varolux_held"; // what the processor now holds, as shown
const char DECORATED[] = "varolux_decorated";
const char OWN_TOOLTIP[] = "varolux_own_tooltip";
const char OWN_STYLE[] = "varolux_own_style";

} // namespace

ItemValidator::ItemValidator(const guard::ValueRule &rule, QObject *parent)
    : QValidator(parent), rule_(rule)
{
}

// guard::check returns the reason, which is empty when the text passes. wire_text returns the wire
// form it wrote only in that case, and an empty string otherwise.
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

// Failing text is Intermediate, never Invalid, so the line edit still lets the user type it and
// only reports it as not acceptable.
QValidator::State ItemValidator::validate(QString &input, int &) const
{
    return refusal(input).isEmpty() ? Acceptable : Intermediate;
}

// ---------------------------------------------------------------------------

namespace {

// The field's look and tooltip from its marks, over its own.
void decorate(QWidget *field)
{
    const QString refused = field->property(REFUSED).toString();
    const bool edited = field->property(EDITED).toBool();
    const QString held = field->property(HELD).toString();
    const bool marked = !refused.isEmpty() || edited;
    // A property never set reads as false or empty, so a field that was never decorated and
    // carries no mark is left alone.
    if (!field->property(DECORATED).toBool()) {
        if (!marked)
            return;
        field->setProperty(OWN_TOOLTIP, field->toolTip());
        field->setProperty(OWN_STYLE, field->styleSheet());
        field->setProperty(DECORATED, true);
    }
    const QString own_style = field->property(OWN_STYLE).toString();
    const QString own_tooltip = field->property(OWN_TOOLTIP).toString();
    // The last mark gone: the saved style and tooltip come back, and the next mark saves them
    // afresh.
    if (!marked) {
        field->setStyleSheet(own_style);
        field->setToolTip(own_tooltip);
        field->setProperty(DECORATED, false);
        return;
    }
    // Red for a value that will not be written; amber for an edit the
    // processor's value has moved away from; blue for an edit.
    const char *colour = !refused.isEmpty() ? "#d00000" : !held.isEmpty() ? "#d08000" : "#2a6fd6";
    // For a refused line edit this appends "QLineEdit { border: 2px solid #d00000; }" to its own
    // style. The class name is that of the field's own widget type.
    field->setStyleSheet(own_style + QStringLiteral("\n%1 { border: 2px solid %2; }")
                                         .arg(QLatin1String(field->metaObject()->className()),
                                              QLatin1String(colour)));
    QStringList lines;
    if (!refused.isEmpty())
        lines << QObject::tr("Not written: %1").arg(refused);
    if (edited) {
        lines << QObject::tr("Edited, not saved (F5 reads the processor's value again)");
        if (!held.isEmpty())
            lines << QObject::tr("The processor now holds %1").arg(held);
    }
    if (!own_tooltip.isEmpty())
        lines << own_tooltip;
    field->setToolTip(lines.join(QLatin1Char('\n')));
}

} // namespace

void mark_refused(QWidget *field, const QString &reason)
{
    if (!field)
        return;
    // Never empty, which would read as no refusal.
    field->setProperty(REFUSED, reason.isEmpty() ? QObject::tr("refused") : reason);
    decorate(field);
}

void clear_refusal(QWidget *field)
{
    if (!field || field->property(REFUSED).toString().isEmpty())
        return;
    field->setProperty(REFUSED, QString());
    decorate(field);
}

bool is_marked_refused(const QWidget *field)
{
    return field && !field->property(REFUSED).toString().isEmpty();
}

void mark_edited(QWidget *field, bool edited, const QString &held)
{
    if (!field)
        return;
    // Held text is kept only while the field is edited. If both values are unchanged, the style is
    // not reapplied.
    const QString shown_held = edited ? held : QString();
    if (field->property(EDITED).toBool() == edited &&
        field->property(HELD).toString() == shown_held)
        return;
    field->setProperty(EDITED, edited);
    field->setProperty(HELD, shown_held);
    decorate(field);
}

bool is_marked_edited(const QWidget *field)
{
    return field && field->property(EDITED).toBool();
}

void follow_typing(QWidget *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    const auto *validator = edit ? qobject_cast<const ItemValidator *>(edit->validator()) : nullptr;
    if (!validator)
        return;
    // An empty field is never marked refused here, whatever the rule says.
    const QString reason = edit->text().isEmpty() ? QString() : validator->refusal(edit->text());
    if (reason.isEmpty())
        clear_refusal(edit);
    else
        mark_refused(edit, reason);
}
