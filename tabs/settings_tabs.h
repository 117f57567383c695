// What the configuration commands need of the settings tabs: their
// read-backs and Saves, the fields as the user has them, showing a file's
// values and sending an upload's writes, and the change history that records
// what the Saves write. The settings page implements it, so that the
// commands need nothing of the window.
#pragma once

#include "write_plan.h"

#include <QSet>
#include <QString>
#include <QVector>

class FieldProvenance;
class QWidget;
class ReadBatch;
class SaveReport;

namespace configuration {
struct File;
}

class SettingsTabs {
public:
    virtual ~SettingsTabs() = default;

    // Blanks settings tab `index` (0 Main .. 6 LCD Display) and reads it
    // again; with `batch`, the reads are made through it so that its owner
    // learns their outcomes. A field holding the user's unsaved value keeps
    // it: its reply only tells what the processor holds.
    virtual void read_tab(int index, ReadBatch *batch = nullptr) = 0;
    // Reads tab `index` again and shows what the processor holds now in
    // every field, the user's unsaved values dropped (F5, a Save's
    // read-back).
    virtual void show_processor_values(int index) = 0;
    // Queues the Save of tab `index` as written at access `level`; what it
    // leaves out goes into `report`.
    virtual void save_tab(int index, int level, bool read_back, SaveReport &report) = 0;
    // The chosen access level; the factory flag counts as Factory.
    virtual int user_level() const = 0;

    // Shows a file's values in the fields as the user's own, those of the
    // elements of `only`'s items (every element when null); a value a field
    // cannot show leaves it as it was, marked, and is named in `refused`.
    // Calibration densities in the file give the calculated K0.
    virtual void load_values(const configuration::File &file, const QSet<int> *only,
                             SaveReport *refused) = 0;
    // Queues an upload's writes under the report's action and marks the
    // fields it refused; returns the items queued, in order.
    virtual QVector<int> send(const guard::Plan &plan, SaveReport &report) = 0;
    // The settings as the form shows them now.
    virtual guard::FormState form_state() const = 0;

    // Where each field's value came from; null before the tabs have one.
    virtual FieldProvenance *provenance() const = 0;
    // The form's field of that object name (nullptr when there is none).
    virtual QWidget *field(const char *object_name) const = 0;
    // The field as the user knows it, with its file element:
    // "Fluid Temperature 4mA (fluid_temp_min)".
    virtual QString field_caption(const QString &object_name) const = 0;

    // The change history: names the change set the writes queued next form,
    // and records the fields guards left out of them.
    virtual void name_next_changes(const QString &kind, const QString &file) = 0;
    virtual void record_refused(const SaveReport &report) = 0;
};
