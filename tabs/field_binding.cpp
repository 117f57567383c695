/*
 * Ties each table field to its form widget and routes processor replies into it: show() and the
 * present_* methods either put a value on view or, when the provenance tracker says the user typed
 * the field, keep the user's value and record the processor's beside it through hold(). The
 * provenance calls are forwarded to the FieldProvenance; without one they do nothing and the
 * queries answer false. FieldBindings builds one binding per table field found on the form, gives
 * each its unit combo once all exist, and indexes them by item for replies; value() and
 * form_state() read the fields back for the write guard.
 */
#include "field_binding.h"

#include "field_provenance.h"
#include "item_checks.h"
#include "item_validators.h"
#include "processor_session.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "units.h"
#include "value_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QObject>
#include <cmath>

using namespace fields;

namespace {

// Empties a date edit's whole text. QDateEdit::clear() empties only the
// section under the cursor, which leaves most of the old date on view.
void blank_date(QDateEdit *date)
{
    date->QAbstractSpinBox::clear();
}

} // namespace

FieldBinding::FieldBinding(const fields::Field &row, QWidget *widget, FieldProvenance *provenance,
                           ProcessorSession *session)
    : row_(&row), widget_(widget), provenance_(provenance), session_(session)
{
}

// ---------------------------------------------------------------------------

void FieldBinding::arrived(int id)
{
    // Each provenance forwarder accepts a null tracker: the note is dropped, and the queries below
    // answer false, so such a field never counts as received, typed or unchanged.
    if (provenance_)
        provenance_->arrived(widget_, id);
}

void FieldBinding::refilled()
{
    if (provenance_)
        provenance_->refilled(widget_);
}

void FieldBinding::typed()
{
    if (provenance_)
        provenance_->typed(widget_);
}

void FieldBinding::forget()
{
    if (provenance_)
        provenance_->forget(widget_);
}

bool FieldBinding::from_processor(int id) const
{
    return provenance_ && provenance_->from_processor(widget_, id);
}

bool FieldBinding::known(int id) const
{
    return provenance_ && provenance_->known(widget_, id);
}

bool FieldBinding::is_typed() const
{
    return provenance_ && provenance_->is_typed(widget_);
}

bool FieldBinding::unchanged() const
{
    return provenance_ && provenance_->unchanged(widget_);
}

// ---------------------------------------------------------------------------

void FieldBinding::guard(const DisplayRow &shown)
{
    // Every widget kind is watched, before the line-edit test, so check boxes, combos and date
    // edits follow the user's changes too; only line edits get a validator. The rule comes from
    // the field's own row, not from `shown`.
    if (provenance_)
        provenance_->watch(widget_);
    auto *edit = qobject_cast<QLineEdit *>(widget_);
    if (!edit)
        return;
    Q_UNUSED(shown);
    const guard::ValueRule rule = guard::field_rule(*row_);
    // With no check for this field the edit is left as it is: no validator and no length limit are
    // set.
    if (rule.kind == item_checks::Kind::None)
        return;
    // The validator is parented to the edit, so Qt deletes it with the edit.
    edit->setValidator(new ItemValidator(rule, edit));
    // A shorter field would cut the processor's text on display and a Save
    // would write the cut text back.
    if (rule.kind == item_checks::Kind::Text)
        edit->setMaxLength(rule.max_chars);
}

// ---------------------------------------------------------------------------

void FieldBinding::set_text(const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget_)) {
        edit->setText(text);
        edit->setCursorPosition(0); // a long value shows its leading digits
    }
}

void FieldBinding::set_checked(bool checked)
{
    if (auto *box = qobject_cast<QCheckBox *>(widget_))
        box->setChecked(checked);
}

bool FieldBinding::checked() const
{
    const auto *box = qobject_cast<const QCheckBox *>(widget_);
    return box && box->isChecked();
}

void FieldBinding::show(Show kind, const QString &text)
{
    switch (kind) {
    case Show::Text:
    case Show::AlarmLimit:
        // A typed field keeps the user's text here too, as present_text only records the
        // processor's value beside it.
        present_text(text);
        break;
    case Show::CheckedIfOne:
        // Only the exact text "1" checks the box; "01" or " 1" leave it unchecked.
        present_checked(text == QLatin1String("1"));
        break;
    case Show::CheckedIfPositive:
        // toInt() gives 0 for a text that is no number, so "abc" and "-2" uncheck the box and "3"
        // checks it.
        present_checked(text.toInt() > 0);
        break;
    case Show::InUnit:
        // The base value is converted into the unit the combo shows now; with no combo the unit
        // passed is empty.
        present_text(
            ::convert_to_display_units(text, unit_combo_ ? unit_combo_->currentText() : QString()));
        break;
    case Show::Date: {
        const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
        // A text that is no date in this form, or a widget that is no date edit, drops the field's
        // record of where its value came from, unless the user typed it.
        if (qobject_cast<QDateEdit *>(widget_) && date.isValid())
            present_date(date);
        else if (!is_typed())
            forget(); // the field does not show this reply
        break;
    }
    case Show::Fixed4:
        // Four decimals: "2.5" shows "2.5000", and a text that is no number shows "0.0000".
        present_text(QString::number(text.toDouble(), 'f', 4));
        break;
    default: // the tab's controller shows the rest
        break;
    }
}

void FieldBinding::show_stored(int id, const QString &base_text)
{
    // Three cases: neither received from this processor nor typed, the field is blanked and
    // forgotten; typed but not received, it is left alone; received, it is rendered again in the
    // unit now chosen.
    const bool arrived = provenance_ && provenance_->from_processor(widget_, id);
    if (!arrived && !is_typed()) {
        set_text(QString());
        forget();
        return;
    }
    if (!arrived)
        return; // the user's value, and nothing of the processor's to tell
    present_text(::convert_to_display_units(base_text,
                                            unit_combo_ ? unit_combo_->currentText() : QString()));
    // Only an untyped field is marked refilled, so that it still counts as exactly the program's
    // rendering after the unit change.
    if (!is_typed())
        refilled();
}

// ---------------------------------------------------------------------------

namespace {

// Two texts of a line edit that mean the same value.
bool same_text(const QString &a, const QString &b)
{
    // Trimmed texts are compared first; otherwise both must read as numbers of equal value, so
    // "1.50" and "1.5" match, while a text that fails to read never matches.
    if (a.trimmed() == b.trimmed())
        return true;
    double x = 0, y = 0;
    return read_typed_number(a, &x) && read_typed_number(b, &y) && x == y;
}

} // namespace

QString FieldBinding::with_unit(const QString &text) const
{
    const QString unit = unit_combo_ ? unit_combo_->currentText() : QString();
    // An empty text stays empty so that no lone unit is shown; "12.5" with unit "psi" gives "12.5
    // psi".
    return unit.isEmpty() || text.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

void FieldBinding::hold(const QString &shown, const QString &display)
{
    if (provenance_)
        provenance_->held(widget_, shown, display);
}

void FieldBinding::present_text(const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(widget_);
    if (!edit)
        return;
    if (!is_typed()) {
        set_text(text);
        return;
    }
    // The display text is empty when the edit already shows the same value, so nothing is marked
    // as differing.
    hold(text, same_text(edit->text(), text) ? QString() : with_unit(text));
}

void FieldBinding::present_checked(bool on)
{
    auto *box = qobject_cast<QCheckBox *>(widget_);
    if (!box)
        return;
    if (!is_typed()) {
        box->setChecked(on);
        return;
    }
    // Recorded as "1" or "0"; the display text is empty when the box agrees, else "on" or "off".
    hold(on ? QStringLiteral("1") : QStringLiteral("0"), box->isChecked() == on ? QString()
                                                         : on                   ? QObject::tr("on")
                                                              : QObject::tr("off"));
}

void FieldBinding::present_index(int index, const QString &display)
{
    auto *combo = qobject_cast<QComboBox *>(widget_);
    if (!combo)
        return;
    if (!is_typed()) {
        // No longer a code no entry offers.
        combo->setPlaceholderText(QString());
        combo->setCurrentIndex(index);
        return;
    }
    // A null `display` names the entry by the combo's own text; the record reads "index:name",
    // such as "2:Name", and is marked when either the index or the text on view differs.
    const QString name = display.isNull() ? combo->itemText(index) : display;
    hold(QString::number(index) + QLatin1Char(':') + name,
         combo->currentIndex() == index && combo->currentText() == name ? QString() : name);
}

void FieldBinding::present_unknown(qlonglong code)
{
    auto *combo = qobject_cast<QComboBox *>(widget_);
    if (!combo)
        return;
    if (!is_typed()) {
        tabs::show_unknown_code(combo, code);
        return;
    }
    const QString name = QObject::tr("unknown (%1)").arg(code);
    // "-1:" stands for no entry; it counts as the same only when the combo has no selection and
    // its placeholder already names this code.
    hold(QStringLiteral("-1:"),
         combo->currentIndex() < 0 && combo->placeholderText() == name ? QString() : name);
}

void FieldBinding::present_date(const QDate &date)
{
    auto *edit = qobject_cast<QDateEdit *>(widget_);
    if (!edit)
        return;
    if (!is_typed()) {
        edit->setDate(date);
        return;
    }
    // An empty text means a blanked edit, whose date() still holds the old date, so a blanked
    // field counts as differing even when the dates match.
    const bool same = edit->date() == date && !edit->text().isEmpty();
    // Recorded in ISO form, and shown to the user in the edit's own display format.
    hold(date.toString(Qt::ISODate), same ? QString() : date.toString(edit->displayFormat()));
}

void FieldBinding::blank()
{
    // A combo loses its selection and its placeholder; a widget of any other kind is left
    // unchanged.
    if (auto *edit = qobject_cast<QLineEdit *>(widget_))
        edit->clear();
    else if (auto *date = qobject_cast<QDateEdit *>(widget_))
        blank_date(date);
    else if (auto *box = qobject_cast<QCheckBox *>(widget_))
        box->setChecked(false);
    else if (auto *combo = qobject_cast<QComboBox *>(widget_)) {
        combo->setPlaceholderText(QString());
        combo->setCurrentIndex(-1);
    }
}

// ---------------------------------------------------------------------------

guard::FieldValue FieldBinding::value() const
{
    guard::FieldValue v;
    if (auto *edit = qobject_cast<const QLineEdit *>(widget_)) {
        v.text = edit->text();
    } else if (auto *combo = qobject_cast<const QComboBox *>(widget_)) {
        // A combo with no selection gives an empty text and passes its placeholder on, so that the
        // guard can see an unknown code being shown.
        v.text = combo->currentIndex() >= 0 ? combo->currentText() : QString();
        if (combo->currentIndex() < 0)
            v.placeholder = combo->placeholderText();
    } else if (auto *box = qobject_cast<const QCheckBox *>(widget_)) {
        v.text = box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    } else if (auto *date = qobject_cast<const QDateEdit *>(widget_)) {
        // A blanked date edit gives an empty text, since only a valid date with text on view is
        // written as MM/dd/yyyy.
        if (date->date().isValid() && !date->text().isEmpty())
            v.text = date->date().toString(QStringLiteral("MM/dd/yyyy"));
    }
    // Without a tracker the provenance members keep their defaults.
    if (provenance_) {
        v.arrived = provenance_->arrived_items(widget_);
        v.typed = provenance_->is_typed(widget_);
        v.unchanged = provenance_->unchanged(widget_);
    }
    return v;
}

// ---------------------------------------------------------------------------

FieldBindings::FieldBindings(QWidget *root, QWidget *extra, FieldProvenance *provenance,
                             ProcessorSession *session)
    : root_(root), extra_(extra), provenance_(provenance), session_(session)
{
    for (const fields::Field &row : fields::field_table()) {
        const QString name = QString::fromLatin1(row.name);
        QWidget *widget = root_->findChild<QWidget *>(name);
        if (!widget && extra_)
            widget = extra_->findChild<QWidget *>(name);
        // A field missing from both root and extra gets no binding, so operator[] and find()
        // return nullptr for it later.
        if (!widget) {
            qWarning("tabs: the form has no widget %s", row.name);
            continue;
        }
        all_.push_back(std::make_unique<FieldBinding>(row, widget, provenance_, session_));
        by_name_.insert(name, all_.back().get());
    }
    // Unit combos are resolved only after every binding exists; widget<QComboBox>() gives nullptr,
    // with a warning, for a name that is missing or is no combo.
    for (const auto &binding : all_)
        if (const char *combo = binding->row().unit_combo)
            binding->set_unit_combo(widget<QComboBox>(combo));
    // Needs by_name_ to be filled; each display row gets an entry, empty when none of its fields
    // is bound, and names without a binding are skipped with a warning.
    for (const DisplayRow &row : fields::display_rows()) {
        QVector<FieldBinding *> &filled = by_item_[row.id];
        for (const char *name : item_field_names(row.id))
            if (FieldBinding *binding = (*this)[name])
                filled << binding;
    }
}

FieldBindings::~FieldBindings() = default;

FieldBinding *FieldBindings::find(const QString &name) const
{
    // Unlike operator[], gives nullptr without a warning.
    return by_name_.value(name);
}

FieldBinding *FieldBindings::operator[](const char *name) const
{
    if (!name)
        return nullptr;
    FieldBinding *binding = by_name_.value(QString::fromLatin1(name));
    if (!binding)
        qWarning("tabs: no field %s is bound", name);
    return binding;
}

QWidget *FieldBindings::any_widget(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    // Bound fields come from the map; other widgets are searched in root, then in extra.
    if (FieldBinding *binding = by_name_.value(name))
        return binding->widget();
    QWidget *found = root_->findChild<QWidget *>(name);
    if (!found && extra_)
        found = extra_->findChild<QWidget *>(name);
    return found;
}

QWidget *FieldBindings::any_widget(const char *name) const
{
    if (!name)
        return nullptr;
    // The QString overload warns of nothing; only this one warns when no widget is found.
    QWidget *found = any_widget(QString::fromLatin1(name));
    if (!found)
        qWarning("tabs: the form has no widget %s", name);
    return found;
}

guard::FormState FieldBindings::form_state() const
{
    guard::FormState form;
    // One entry per binding, keyed by its field name.
    for (const auto &binding : all_)
        form.set(QString::fromLatin1(binding->name()), binding->value());
    return form;
}

const QVector<FieldBinding *> &FieldBindings::of_item(int id) const
{
    // An id without fields gets a static empty list, so the returned reference stays valid.
    static const QVector<FieldBinding *> none;
    const auto it = by_item_.constFind(id);
    return it == by_item_.cend() ? none : *it;
}
