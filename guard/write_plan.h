// What a Save, an upload or a single write sends to the processor, decided
// in one place for every face. A face describes the settings as the user
// has them (each field's text as a configuration file holds it, and where
// that text came from); the plan says which items get which wire texts,
// in which order, and names every field it leaves out with the reason.
//
// A field is written only when its value is one the user meant: the
// processor's own value of this line (written back as the processor holds
// it, never as a rounded rendering), or one the user typed, chose or
// loaded, and only when the item can hold it. Fields that belong together
// go out together or not at all. A level writes what it may change; an
// upload (a file's values) also writes no more than the user could change
// by hand at the level, and never the processor's own serial number.
#pragma once

#include "field_table.h"
#include "tab_tables.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class ItemStore;

namespace guard {

// One field as the user has it.
struct FieldValue {
    // As a configuration file holds it: a line edit's text, a combo's
    // entry ("" for none), "True"/"False", a date as "MM/dd/yyyy".
    QString text;
    // A combo without an entry that shows a code the processor reported
    // and no entry offers ("unknown (7)").
    QString placeholder;
    // The items whose value on this line the field shows.
    QSet<int> arrived;
    // The user's own: typed, chosen, or loaded from a file.
    bool typed = false;
    // Still exactly what was rendered from the processor's value.
    bool unchanged = false;

    bool known(int id) const { return typed || arrived.contains(id); }
    bool checked() const { return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0; }

    // The processor's value of `ids`, shown as `text` and not changed since.
    static FieldValue processor(const QString &text, const QSet<int> &ids,
                                const QString &placeholder = QString());
    // The user's value.
    static FieldValue user(const QString &text);
};

// The settings by form field name; a field not named is unknown.
class FormState {
public:
    void set(const QString &field, const FieldValue &value) { fields_.insert(field, value); }
    FieldValue value(const QString &field) const { return fields_.value(field); }
    FieldValue value(const char *field) const { return value(QString::fromLatin1(field)); }
    bool has(const QString &field) const { return fields_.contains(field); }
    const QHash<QString, FieldValue> &all() const { return fields_; }

private:
    QHash<QString, FieldValue> fields_;
};

struct PlannedWrite {
    int id;
    QString wire;  // the text the link encodes
    QString field; // the field it is written from
};

struct LeftOut {
    QString field;
    QString reason;
    bool mark = false; // the field's own text is at fault: the face marks it
    int needs = -1;    // the level it needs, when the level in force was the reason
};

struct Plan {
    QVector<PlannedWrite> writes;
    // In the order found; one entry per field, its first reason.
    QVector<LeftOut> left_out;
    // Fields whose text passed its checks (a mark of an earlier refusal goes).
    QStringList accepted;
    // A record that could not be encoded at all ended the planning.
    bool stopped = false;

    void leave_out(const QString &field, const QString &reason, bool mark = false, int needs = -1);
    bool leaves_out(const QString &field) const;
    QVector<int> items() const;
    // "a (why); b (why)", with `rename` giving the name a field is called by.
    QString details(QString (*rename)(const QString &) = nullptr) const;
};

// Texts the plans give for fields they leave out.
QString no_value_reason();
QString no_entry_reason(const QString &placeholder);
QString level_reason(int needed);
QString own_serial_reason();

// The settings tabs in the order an upload writes them: Main .. Sampling,
// LCD Display, then Meter Proving.
const QVector<int> &upload_order();

// A tab's Save (0 Main .. 6 LCD Display) at `level`; with `only`, just
// those items are considered and the rest passed over without a word.
Plan plan_tab(int tab, const FormState &form, ItemStore &store, int level,
              const QSet<int> *only = nullptr);

// A file's values (Load Configuration, "Upload differences", a restore)
// at `level`: every tab in upload order, restricted to `only` when given,
// writing only what the level lets the user change by hand, never the
// processor's own serial number; what differs from the processor and is
// left out for either is named.
Plan plan_upload(const FormState &form, ItemStore &store, int level,
                 const QSet<int> *only = nullptr);

// The lowest level at which tab `tab`'s Save may be used: that of its most
// open field.
int save_level(int tab);

// The items a tab's Save may write at all (its rows, records and lines).
QSet<int> tab_items(int tab);
// The tab whose Save writes item `id`; -1 for none.
int tab_of_item(int id);

// The K0 field calibration: the calculated K0 from K0 and the meter's and
// the true density (each a number as typed). False with the inputs that
// are no number in `refused` (field, reason) and no result.
bool calculate_k0(const QString &k0, const QString &actual_density, const QString &meter_density,
                  QString *result, QVector<LeftOut> *refused);

} // namespace guard
