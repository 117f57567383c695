// What the processor holds for each element of a configuration file, as the
// settings tabs show it: in the units a reference chooses (the file being
// compared or uploaded, or the window's own choices), an enumeration by the
// name its combo gives it, a code no entry offers as "unknown (7)".
#pragma once

#include "elements.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class ItemStore;

namespace configuration {

struct ProcessorValue {
    bool held = false;     // the processor holds the element at all
    bool answered = false; // every item it comes from has arrived
    QString shown;         // as the form shows it ("unknown (7)" for a code no entry offers)
    QString file_text;     // as a configuration file holds it ("" for such codes)
};

// Every element's value; `arrived` are the items read from the processor
// now on the line (an element with an item not among them is unanswered).
// `reference` gives the units (element name -> text) the values are shown
// in where the form offers them; otherwise the processor's own unit.
QMap<QString, ProcessorValue> processor_values(ItemStore &store,
                                               const QMap<QString, QString> &reference,
                                               const QSet<int> &arrived);

// The texts of a configuration file of the processor's values: each
// element as processor_values() gives it, with `own` naming the texts of
// the elements the processor does not hold (the unit choices, the
// calibration densities); without one they are as a fresh window shows them.
QMap<QString, QString> render(ItemStore &store, const QMap<QString, QString> &own = {});

// The texts the form's fields show when item `id` holds `value` (its text
// as the item's type renders it, or a range record's wire text), with every
// other item as `store` holds it and the units of `reference`: by field
// name. False with the reason when the item cannot hold the value.
bool fields_for_item_value(ItemStore &store, int id, const QString &value,
                           const QMap<QString, QString> &reference,
                           QMap<QString, QString> *field_texts, QString *refusal);

// The items whose values the fields of item `id` need to be shown: the item
// itself, and the source item whose unit an alarm limit is held in.
QVector<int> items_to_show(int id);

// The units a unit element's field offers once `item_text` is the source
// item its values follow (ignored for the Input ranges, whose lists are
// fixed); empty for a quantity without unit.
QStringList offered_units(const char *unit_field, const QString &item_text);

// A written value as the user sees it: `rendered` is the value text as the
// item's type renders it. A switch (an enable) reads "on" or "off"; an
// enumeration (the meter type, an alarm's source) is named as its combo
// shows it; a measured value, and a range or
// limit of one, gets the unit the processor holds it in. `known` gives the
// processor's text of another item (null when it has not arrived), for the
// limits whose unit follows their alarm's source.
struct ShownValue {
    QString text;
    QString unit;
};
ShownValue shown_value(int id, const QString &rendered, const std::function<QString(int)> &known);

} // namespace configuration
