/*
 * Keeps one State per field, keyed by the widget, recording which items' processor values the
 * field shows, whether the user has typed over it, whether that typed value has been sent, and the
 * processor's value as rendered. Connections made by watch() feed user_changed(), which marks the
 * field typed and emits edited. The reply path calls arrived() before rendering a reply and
 * refilled() after it, while held() and sent() handle replies that meet a typed field. arrived(),
 * held(), refilled() and typed() end in remark(), which turns the state into the edited mark, so
 * the field's look follows has_edit().
 */
#include "field_provenance.h"

#include "item_validators.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

FieldProvenance::FieldProvenance(QObject *parent) : QObject(parent) {}

// Each widget kind is connected to a signal that fires on user action only. A date edit has no
// such signal, so its dateChanged counts only while filling_ is zero, outside every Filling scope.
// A widget of any other kind is not followed.
void FieldProvenance::watch(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { user_changed(edit); });
    } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
        connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                [this, combo] { user_changed(combo); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(field)) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { user_changed(button); });
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(field)) {
        connect(date, &QDateTimeEdit::dateChanged, this, [this, date] {
            if (filling_ == 0)
                user_changed(date);
        });
    }
}

// The state is updated before edited is emitted, so slots of edited already see the field as
// typed.
void FieldProvenance::user_changed(QWidget *field)
{
    typed(field);
    emit edited(field);
}

// The id is recorded even when the user's value stays, so from_processor() and arrived_items()
// count the item. A typed field is reset only after sent(), when this reply is its read-back. The
// reply path calls this before rendering, so shown is first the field's previous text, and the
// later refilled() replaces it.
void FieldProvenance::arrived(QWidget *field, int id)
{
    if (!field)
        return;
    State &s = states_[field];
    s.ids.insert(id);
    if (s.typed && !s.sent)
        return; // the user's value stays; held() tells what came
    // A value that replaces a refused one takes the refusal's mark away.
    clear_refusal(field);
    s.typed = false;
    s.sent = false;
    s.held.clear();
    s.shown = field_value_text(field);
    s.has_shown = true;
    remark(field);
}

// typed is left as it is: the user's value stays on view. shown now lets has_edit() go false if
// the user's text matches the processor's rendering, and the held text feeds the mark's tooltip.
void FieldProvenance::held(QWidget *field, const QString &shown, const QString &display)
{
    if (!field)
        return;
    State &s = states_[field];
    s.shown = shown;
    s.has_shown = true;
    s.held = display;
    remark(field);
}

// Only a typed field is flagged, so a field with no state, or one holding the processor's value,
// is not reset by the next reply.
void FieldProvenance::sent(QWidget *field)
{
    const auto it = states_.find(field);
    if (it != states_.end() && it->typed)
        it->sent = true;
}

// Unlike arrived(), this resets even a typed, unsent field and records no item id.
void FieldProvenance::refilled(QWidget *field)
{
    if (!field)
        return;
    clear_refusal(field);
    State &s = states_[field];
    s.typed = false;
    s.sent = false;
    s.held.clear();
    s.shown = field_value_text(field);
    s.has_shown = true;
    remark(field);
}

// Clearing sent means a value typed after a send is not overwritten by the reply to that earlier
// send.
void FieldProvenance::typed(QWidget *field)
{
    if (!field)
        return;
    State &s = states_[field];
    s.typed = true;
    s.sent = false;
    remark(field);
}

// Any refusal mark stays; only the edited mark is removed, and only when a state existed.
void FieldProvenance::forget(QWidget *field)
{
    if (states_.remove(field) > 0)
        mark_edited(field, false);
}

void FieldProvenance::forget_all()
{
    // The keys are copied first so the marks can be removed once states_ is empty.
    const QList<const QWidget *> fields = states_.keys();
    states_.clear();
    // The widgets are the form's, which outlives this record of them.
    for (const QWidget *field : fields)
        mark_edited(const_cast<QWidget *>(field), false);
}

// A typed field is an edit unless a processor value has arrived and the field holds exactly its
// rendering again. For example, if shown is "3:Gallons" and the user picks another entry and then
// that one back, it is no edit. With no arrived item, a typed value is always an edit.
bool FieldProvenance::has_edit(const State &s, const QWidget *field) const
{
    return s.typed && !(!s.ids.isEmpty() && s.has_shown && s.shown == field_value_text(field));
}

bool FieldProvenance::has_edit(const QWidget *field) const
{
    const auto it = states_.constFind(field);
    return it != states_.cend() && has_edit(*it, field);
}

void FieldProvenance::remark(QWidget *field)
{
    const auto it = states_.constFind(field);
    if (it == states_.cend())
        mark_edited(field, false);
    else
        mark_edited(field, has_edit(*it, field), it->held);
}

// Counts by has_edit(), not by the typed flag, so typed fields back at the processor's value are
// left out.
int FieldProvenance::typed_count() const
{
    int n = 0;
    for (auto it = states_.cbegin(); it != states_.cend(); ++it)
        n += has_edit(*it, it.key()) ? 1 : 0;
    return n;
}

bool FieldProvenance::is_typed(const QWidget *field) const
{
    const auto it = states_.constFind(field);
    return it != states_.cend() && it->typed;
}

bool FieldProvenance::from_processor(const QWidget *field, int id) const
{
    const auto it = states_.constFind(field);
    return it != states_.cend() && it->ids.contains(id);
}

QSet<int> FieldProvenance::arrived_items(const QWidget *field) const
{
    const auto it = states_.constFind(field);
    return it == states_.cend() ? QSet<int>() : it->ids;
}

// Needs an arrived item: a field only typed or loaded from a file is never unchanged.
bool FieldProvenance::unchanged(const QWidget *field) const
{
    const auto it = states_.constFind(field);
    return it != states_.cend() && !it->ids.isEmpty() && it->has_shown &&
           it->shown == field_value_text(field);
}

// A combo's text carries its index, so entries with equal text still differ. Any other widget kind
// gives an empty string.
QString field_value_text(const QWidget *field)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(field))
        return QString::number(combo->currentIndex()) + QLatin1Char(':') + combo->currentText();
    if (auto *button = qobject_cast<const QAbstractButton *>(field))
        return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto *date = qobject_cast<const QDateTimeEdit *>(field))
        return date->date().toString(Qt::ISODate);
    return QString();
}
