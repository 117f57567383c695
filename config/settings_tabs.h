// What the configuration commands need of the settings tabs: their
// read-backs and Saves, the fields by object name, and the change history
// that records what the Saves write. The settings page (tabs/) implements
// it, so that the commands need nothing of the window.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class FieldProvenance;
class ItemFilter;
class QWidget;
class ReadBatch;
class SaveReport;

class SettingsTabs {
public:
    virtual ~SettingsTabs() = default;

    // Blanks settings tab `index` (0 Main .. 6 LCD Display) and reads it
    // again; with `batch`, the reads are made through it so that its owner
    // learns their outcomes.
    virtual void read_tab(int index, ReadBatch *batch = nullptr) = 0;
    // What opening tab `index` does: it shows what the processor holds now.
    virtual void show_processor_values(int index) = 0;
    // Queues the Save of tab `index` as written at access `level`; what it
    // leaves out goes into `report`. With `only`, just the items the filter
    // names are considered.
    virtual void save_tab(int index, int level, bool read_back, SaveReport &report,
                          ItemFilter *only = nullptr) = 0;
    // The chosen access level; the factory flag counts as Factory.
    virtual int user_level() const = 0;
    // The items an upload at `level` may write (see upload_items()).
    virtual QSet<int> uploadable_items(int level, const QSet<int> *only, SaveReport &report) = 0;
    // The calculated K0 from the densities the Density tab shows now.
    virtual bool recalculate_k0(SaveReport *refused) = 0;

    // Where each field's value came from; null before the tabs have one.
    virtual FieldProvenance *provenance() const = 0;
    // The form's field of that object name (nullptr when there is none).
    virtual QWidget *field(const char *object_name) const = 0;
    // The field as the user knows it, with its file element:
    // "Fluid Temperature 4mA (fluid_temp_min)".
    virtual QString field_caption(const QString &object_name) const = 0;
    // The units the output and alarm unit combos offer for the process
    // value `item_name`: false when the item has no list of its own (the
    // combo keeps what it has), an empty list for a value without unit.
    virtual bool offered_units(const QString &item_name, QStringList *units) const = 0;
    // The units an LCD screen line offers for entry `item_index` of its
    // item list (empty without unit).
    virtual QStringList lcd_units(int item_index) const = 0;

    // The change history: names the change set the writes queued next form,
    // and records the fields guards left out of them.
    virtual void name_next_changes(const QString &kind, const QString &file) = 0;
    virtual void record_refused(const SaveReport &report) = 0;
};
