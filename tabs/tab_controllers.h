// One controller per settings tab: its read-back, its Save and the replies
// it shows through more than one field. The plain tabs (Sampling, Meter
// Proving) are a TabController as it is; the others add their special
// cases: the meter type on Main, the ranges' units on Input, the output
// records and alarms on Output, K0 on Density, the screen lines on LCD
// Display. Controllers reach the form only through the field bindings.
#pragma once

#include "field_binding.h"
#include "tab_tables.h"

#include <QGraphicsScene>
#include <QObject>
#include <QPixmap>
#include <QString>

class QComboBox;
class QPushButton;
class ReadBatch;
class SaveReport;
class WriteGuard;

class TabController : public QObject {
    Q_OBJECT

public:
    // `save_button` is disabled while a Save's writes are out (null: the
    // tab's button stays enabled).
    TabController(int index, FieldBindings &fields, QPushButton *save_button, QObject *parent);

    int index() const { return index_; }

    // Blanks the tab's fields, each just before its own read is queued, so
    // that it stays empty until its reply arrives; until then no Save
    // writes it. Reads go into `batch` when one is given.
    void read_back(ReadBatch *batch);
    // Queues the tab's writes at `level`; false when the Save ends early
    // (a record that cannot be encoded at all).
    bool save(WriteGuard &guard, int level);
    // Shows a reply of item `row.id` that fills more than one field.
    virtual void show_reply(const fields::DisplayRow &row, const QString &text);
    // Forgets what the tab shows besides its fields (another processor
    // may be on the line).
    virtual void forget() {}

protected:
    virtual bool write(WriteGuard &guard, int level);

    FieldBindings &fields_;

private:
    int index_;
    QPushButton *save_button_;
};

// Main: the meter type chooses the picture, names the type on the Density
// tab and opens the Density coefficients the type uses.
class MainTab : public TabController {
    Q_OBJECT

public:
    MainTab(FieldBindings &fields, QPushButton *save_button, QObject *parent);
    void show_reply(const fields::DisplayRow &row, const QString &text) override;
    void forget() override;

private:
    void show_meter_type(int code);
    void meter_type_chosen(const QString &name);

    QPixmap meter_pixmap_;
    QGraphicsScene meter_scene_;
};

// Input: each range shown again in the unit its combo is switched to.
class InputTab : public TabController {
    Q_OBJECT

public:
    InputTab(FieldBindings &fields, QPushButton *save_button, QObject *parent);
};

// Output: the two analog outputs' range records and the two alarms, with
// the unit lists their source items offer.
class OutputTab : public TabController {
    Q_OBJECT

public:
    OutputTab(FieldBindings &fields, const tabs::UnitLists &units, QPushButton *save_button,
              QObject *parent);
    void show_reply(const fields::DisplayRow &row, const QString &text) override;
    // The unit list of source item `item` into `units`; the chosen unit
    // stays when the list is already the item's.
    void fill_units(const QString &item, QComboBox *units) const;

protected:
    bool write(WriteGuard &guard, int level) override;

private:
    void show_record(const tabs::AnalogOutput &out);
    void show_alarm_source(const tabs::Alarm &alarm, uint code);
    // The output's or alarm's limits again, in the unit its combo shows.
    void show_range(const tabs::AnalogOutput &out);
    void show_limits(const tabs::Alarm &alarm);
    bool write_record(WriteGuard &guard, const tabs::AnalogOutput &out);
    bool range_end(WriteGuard &guard, const tabs::AnalogOutput &out, const char *field,
                   float stored, float *value);
    void write_alarm_source(WriteGuard &guard, const tabs::Alarm &alarm);

    const tabs::UnitLists &units_;
};

// Density: the K0 field calibration, whose calculated value and switch go
// to the processor together.
class DensityTab : public TabController {
    Q_OBJECT

public:
    DensityTab(FieldBindings &fields, QPushButton *save_button, QObject *parent);
    // Sets the calculated K0 from K0 and the meter's and the true density,
    // and counts it as the user's value. When one of the three is no number
    // the result is cleared instead (so that no Save sends it), the inputs
    // that are no number are marked and named in `refused`, and false is
    // returned.
    bool calculate_k0(SaveReport *refused);

protected:
    bool write(WriteGuard &guard, int level) override;
};

// LCD Display: the display interval and the screens' lines, each an item
// and a unit packed into one value.
class LcdTab : public TabController {
    Q_OBJECT

public:
    LcdTab(FieldBindings &fields, const tabs::UnitLists &units, QObject *parent);
    void show_reply(const fields::DisplayRow &row, const QString &text) override;
    // The unit list of a screen line for `item`; the chosen unit stays
    // when the list is already the item's.
    void fill_units(const QString &item, QComboBox *units) const;

protected:
    bool write(WriteGuard &guard, int level) override;

private:
    void enable_screen(const tabs::LcdScreen &screen);

    const tabs::UnitLists &units_;
};
