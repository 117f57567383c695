// Where the value a settings field shows came from. A Save may write a
// field only when its value arrived from the processor now on the line (after
// the last port change and the field's last read-back) or was put there by
// the user since (typed, chosen, or loaded from a configuration file); any
// other value is a leftover of an earlier read or of another processor.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

class FieldProvenance : public QObject {
    Q_OBJECT

public:
    explicit FieldProvenance(QObject *parent = nullptr);

    // Follows the user's own changes of `field`: text edited in a line
    // edit, an entry chosen in a combo box, a check box clicked, a date
    // changed outside a Filling scope.
    void watch(QWidget *field);

    // The processor's value of item `id` arrived for `field`: it is shown
    // there, unless the field holds the user's value, which stays.
    void arrived(QWidget *field, int id);
    // A reply for `field`, which holds the user's value: what the processor
    // holds, as field_value_text() would give it once on view (`shown`) and
    // as the user reads it (`display`).
    void held(QWidget *field, const QString &shown, const QString &display);
    // The user's value of `field` went to the processor: the reply that
    // reads it back is shown in its place.
    void sent(QWidget *field);
    // The program has put a stored value into `field` again (a unit
    // change re-renders it): whatever the user had typed there is gone.
    void refilled(QWidget *field);
    // The value in `field` is the user's own.
    void typed(QWidget *field);
    // Nothing is known about `field` any more (read again, or blanked).
    void forget(QWidget *field);
    // A new processor may be on the line: nothing shown is known.
    void forget_all();

    bool is_typed(const QWidget *field) const;
    // The user's value differs from what the processor's value was shown
    // as (or nothing of the processor was shown): an unsaved edit.
    bool has_edit(const QWidget *field) const;
    // How many fields hold unsaved edits.
    int typed_count() const;
    bool from_processor(const QWidget *field, int id) const;
    // The items whose processor value `field` shows.
    QSet<int> arrived_items(const QWidget *field) const;
    bool known(const QWidget *field, int id) const
    {
        return is_typed(field) || from_processor(field, id);
    }
    // The field still shows exactly what the program rendered there from
    // the processor's value; a Save then writes the stored value itself,
    // never a rounded rendering of it.
    bool unchanged(const QWidget *field) const;

    // Program changes made while a Filling exists are not the user's (only
    // date edits need this: they have no signal for user edits alone).
    class Filling {
    public:
        explicit Filling(FieldProvenance *p) : p_(p)
        {
            if (p_)
                ++p_->filling_;
        }
        ~Filling()
        {
            if (p_)
                --p_->filling_;
        }
        Filling(const Filling &) = delete;
        Filling &operator=(const Filling &) = delete;

    private:
        FieldProvenance *p_;
    };

signals:
    // The user changed `field` (not emitted for a loaded file).
    void edited(QWidget *field);

private:
    struct State {
        QSet<int> ids; // items whose processor value the field shows
        bool typed = false;
        bool sent = false; // the next reply replaces the user's value
        bool has_shown = false;
        // The processor's value as the program rendered it (or, while the
        // field holds the user's value, would render it).
        QString shown;
        QString held; // the same as the user reads it, from a later reply
    };
    void user_changed(QWidget *field);
    bool has_edit(const State &state, const QWidget *field) const;
    // Marks `field` as its state says.
    void remark(QWidget *field);

    QHash<const QWidget *, State> states_;
    int filling_ = 0;
};

// A field's value as one text: line edit text, combo box index and text,
// check state, date. Used to tell whether the user changed a field.
QString field_value_text(const QWidget *field);
