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
#include <QSet>
#include <QString>

class QComboBox;
class QPushButton;
class ReadBatch;
class SaveReport;

class TabController : public QObject {
    Q_OBJECT

public:
    // `save_button` is disabled while a Save's writes are out (null: the
    // tab's button stays enabled).
    TabController(int index, FieldBindings &fields, QPushButton *save_button, QObject *parent);

    int index() const { return index_; }

    // Blanks the tab's fields, each just before its own read is queued, so
    // that it stays empty until its reply arrives; until then no Save
    // writes it. Reads go into `batch` when one is given. With `keep_edits`
    // a field that holds the user's value keeps it (its reply only tells
    // what the processor holds); without, the user's values go too.
    void read_back(ReadBatch *batch, bool keep_edits);
    // Queues the tab's writes at `level` as the write guard plans them
    // (with `only`, just those items); false when the Save ended early (a
    // record that cannot be encoded at all).
    bool save(int level, SaveReport &report, const QSet<int> *only = nullptr);
    // Shows a reply of item `row.id` that fills more than one field.
    virtual void show_reply(const fields::DisplayRow &row, const QString &text);
    // Forgets what the tab shows besides its fields (another processor
    // may be on the line).
    virtual void forget() {}

protected:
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
    OutputTab(FieldBindings &fields, const fields::UnitLists &units, QPushButton *save_button,
              QObject *parent);
    void show_reply(const fields::DisplayRow &row, const QString &text) override;
    // The unit list of source item `item` into `units`; the chosen unit
    // stays when the list is already the item's.
    void fill_units(const QString &item, QComboBox *units) const;

private:
    void show_record(const fields::AnalogOutput &out);
    void show_alarm_source(const fields::Alarm &alarm, uint code);
    // The output's or alarm's limits again, in the unit its combo shows.
    void show_range(const fields::AnalogOutput &out);
    void show_limits(const fields::Alarm &alarm);

    const fields::UnitLists &units_;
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
};

// LCD Display: the display interval and the screens' lines, each an item
// and a unit packed into one value.
class LcdTab : public TabController {
    Q_OBJECT

public:
    LcdTab(FieldBindings &fields, const fields::UnitLists &units, QObject *parent);
    void show_reply(const fields::DisplayRow &row, const QString &text) override;
    // The unit list of a screen line for `item`; the chosen unit stays
    // when the list is already the item's.
    void fill_units(const QString &item, QComboBox *units) const;

private:
    void enable_screen(const fields::LcdScreen &screen);

    const fields::UnitLists &units_;
};
