// A settings field of the form tied to the item it shows. The binding is
// the one place that knows how the item's value looks in the widget (in the
// unit its combo offers), where the value now on view came from, which
// texts the widget may hold, and what a Save writes from it or why it
// writes nothing. The tab controllers work on bindings, not on the form.
#pragma once

#include "field_table.h"
#include "write_plan.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <vector>

class FieldProvenance;
class ProcessorSession;
class QComboBox;

class FieldBinding {
public:
    FieldBinding(const fields::Field &row, QWidget *widget, FieldProvenance *provenance,
                 ProcessorSession *session);

    const fields::Field &row() const { return *row_; }
    const char *name() const { return row_->name; }
    QWidget *widget() const { return widget_; }
    // The combo whose unit the value is shown in (null: none).
    QComboBox *unit_combo() const { return unit_combo_; }
    void set_unit_combo(QComboBox *combo) { unit_combo_ = combo; }

    // ---- where the value on view came from ----
    void arrived(int id);
    // The program rendered the processor's value again (a unit change).
    void refilled();
    void typed();
    void forget();
    bool from_processor(int id) const;
    // From this processor (item `id`) or the user's own.
    bool known(int id) const;
    bool is_typed() const;
    // Still exactly what the program rendered from the processor's value.
    bool unchanged() const;

    // ---- its guards ----
    // Follows the user's changes and gives a line edit the validator of
    // `shown`'s item (`shown` is the display row whose reply fills it).
    void guard(const fields::DisplayRow &shown);

    // ---- what it shows ----
    // A reply `text` of the field's own item, for the kinds of the table
    // that need no other field (text, check boxes, units, dates, factors).
    void show(fields::Show kind, const QString &text);
    // The processor's stored base value `base_text` of item `id`, again in
    // the unit its combo shows; blanked when the field has not received `id`
    // from this processor (the store may hold another processor's value).
    // The user's value stays as typed, in whichever unit the combo shows.
    void show_stored(int id, const QString &base_text);

    // The processor's value as the field shows it: put on view, unless the
    // field holds the user's value, which stays; the field then notes what
    // the processor holds (marked where it differs from the user's).
    void present_text(const QString &text);
    void present_checked(bool checked);
    // A combo's entry `index`; `display` names it where the list on view
    // is not the one the processor's value picks from.
    void present_index(int index, const QString &display = QString());
    // A combo showing a code no entry offers ("unknown (7)").
    void present_unknown(qlonglong code);
    void present_date(const QDate &date);

    // Set by the program, not from a reply.
    void set_text(const QString &text);
    void set_checked(bool checked);
    bool checked() const;
    // Empties the field so that nothing is on view until its reply comes.
    void blank();

    // ---- what a Save writes ----
    // The field as the user has it now, for the write guard: its text as a
    // configuration file holds it and where that text came from.
    guard::FieldValue value() const;

private:
    // The field holds the user's value; `shown` and `display` are the
    // processor's, `same` whether the two agree.
    void hold(const QString &shown, const QString &display);
    QString with_unit(const QString &text) const;

    const fields::Field *row_;
    QWidget *widget_;
    FieldProvenance *provenance_;
    ProcessorSession *session_;
    QComboBox *unit_combo_ = nullptr;
};

// Every field of the table bound to the form's widget of its name, with the
// form's other widgets found by object name.
class FieldBindings {
public:
    // `root` holds the form; `extra` is searched too (the Debug page may be
    // out of the window).
    FieldBindings(QWidget *root, QWidget *extra, FieldProvenance *provenance,
                  ProcessorSession *session);
    ~FieldBindings();
    FieldBindings(const FieldBindings &) = delete;
    FieldBindings &operator=(const FieldBindings &) = delete;

    // The binding of the table's field `name`; nullptr (and a warning)
    // when the table or the form has none.
    FieldBinding *operator[](const char *name) const;
    FieldBinding *find(const QString &name) const;
    // Any widget of the form by object name and class; nullptr (and a
    // warning) when the form has none.
    template <class W> W *widget(const char *name) const
    {
        return qobject_cast<W *>(any_widget(name));
    }
    QWidget *any_widget(const char *name) const;
    QWidget *any_widget(const QString &name) const;
    // The fields a reply of item `id` fills.
    const QVector<FieldBinding *> &of_item(int id) const;
    // Every field as the user has it, for the write guard.
    guard::FormState form_state() const;

    FieldProvenance *provenance() const { return provenance_; }
    ProcessorSession *session() const { return session_; }
    // Whether a Save's writes reach the line yet (the link runs from the
    // page's start on; before, the form keeps its start values).
    bool started() const { return started_; }
    void start() { started_ = true; }

private:
    QWidget *root_;
    QWidget *extra_;
    FieldProvenance *provenance_;
    ProcessorSession *session_;
    bool started_ = false;
    std::vector<std::unique_ptr<FieldBinding>> all_;
    QHash<QString, FieldBinding *> by_name_;
    QHash<int, QVector<FieldBinding *>> by_item_;
};
