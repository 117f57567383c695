// The items by name, as the command line and the gateway take them, and the
// access level each needs for a write: the settings tabs' fields by the
// names the window and the configuration file give them, and the live values
// by the names of the Display/Record tab.
#pragma once

#include "field_table.h"

#include <QString>
#include <QVector>

namespace fields {

struct NamedItem {
    int id;
    const char *name; // as the window's field or the file's element is named
};

// The settings fields in tab order.
const QVector<NamedItem> &settings_items();

// The item `text` names: a number 0 .. 335, a field name, a live value's
// name ("Density", "fluid_temp" or "Fluid Temp"), or the dictionary's
// mnemonic, letters in any case. -1 when it names none.
int item_of_name(const QString &text);

// The name the output uses for item `id`: the field's, the live value's,
// or the mnemonic.
QString item_name(int id);

// The level a write of item `id` needs: that of the Save that writes it;
// Factory for items no Save writes (only the Debug tab can).
int write_level(int id);
QString level_name(int level);

// The unit the processor holds live item `id` in ("" for others and for
// the gravities).
QString processor_unit_of(int id);

} // namespace fields
