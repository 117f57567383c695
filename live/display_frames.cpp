// Display/Record tab: setting up the display frames, filling them from the
// buttons, and showing (and handing on for recording) the live values.
#include "live_items.h"
#include "live_plot.h"
#include "live_session.h"
#include "mainwindow.h"
#include "recorder.h"
#include "run_indicators.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLCDNumber>
#include <QLabel>
#include <QVariant>
#include <algorithm>

namespace {

// Frames 1 to 11 stand on the Display/Record tab; frame 12 (Debug Only)
// takes no part in the passes over the frames.
constexpr int TAB_FRAMES = DISPLAY_FRAME_COUNT - 1;

// Shows `value` fixed-point with `decimals` on `lcd`. A text longer than
// the display's digits would lose its leading characters (a sign, the
// hundreds), so decimals go first; a whole part that alone is longer gets
// more digits.
void show_number(QLCDNumber *lcd, double value, int decimals)
{
    // The digit count set in the form is kept as a widget property on the first call, so widening
    // the display for one long value does not become the limit for every later value.
    static const char *const FORM_DIGITS = "varolux_form_digits";
    QVariant form = lcd->property(FORM_DIGITS);
    if (!form.isValid()) {
        form = lcd->digitCount();
        lcd->setProperty(FORM_DIGITS, form);
    }
    const int digits = form.toInt();
    QString text = QString::number(value, 'f', decimals);
    // Example with 5 form digits and -123.456 at 3 decimals: "-123.456" (8) becomes "-123.46",
    // then "-123.5", then "-123" (4), which fits. With 1234567 at 0 decimals the loop cannot
    // shorten it, so the display widens to 7 digits.
    while (text.size() > digits && decimals > 0)
        text = QString::number(value, 'f', --decimals);
    lcd->setDigitCount(std::max(digits, int(text.size())));
    lcd->display(text);
}

} // namespace

void MainWindow::fill_display_frame(QString name, QComboBox *units, QCheckBox *record,
                                    QLabel *label, QLCDNumber *lcd)
{
    // Choosing "None" empties the frame and disables its units, record box and display, and
    // unchecks the record box so no column is recorded for it.
    if (name == QLatin1String("None")) {
        units->clear();
        units->setEnabled(false);
        record->setEnabled(false);
        record->setChecked(false);
        lcd->display(QString());
        lcd->setEnabled(false);
        label->setText(QString());
        return;
    }

    units->setEnabled(true);
    record->setEnabled(true);
    lcd->setEnabled(true);
    label->setText(name.toUpper());

    // Both gravities have no unit list, but their record box stays enabled.
    if (name == QLatin1String("Specific Gravity") || name == QLatin1String("API Gravity")) {
        units->clear();
        units->setEnabled(false);
        return;
    }

    const bool output1 = name == QLatin1String("Output 1");
    const bool output2 = name == QLatin1String("Output 2");
    // An output shows in the kind of unit its output item uses, recognised
    // by the first entry of that output's unit list.
    auto output_uses = [&](const QStringList &list) {
        if (list.isEmpty())
            return false;
        if (output1)
            return ui->output_units_1->count() > 0 &&
                   ui->output_units_1->itemText(0) == list.first();
        if (output2)
            return ui->output_units_2->count() > 0 &&
                   ui->output_units_2->itemText(0) == list.first();
        return false;
    };

    const QStringList *list = nullptr;
    // The kinds are tried in order: density, then pressure, then temperature. An output whose
    // first unit matches more than one list takes the first of these.
    if (name == QLatin1String("Density") || name == QLatin1String("DU") ||
        name == QLatin1String("DT") || output_uses(density_units))
        list = &density_units;
    else if (name == QLatin1String("Pressure") || output_uses(pressure_units))
        list = &pressure_units;
    else if (name == QLatin1String("Fluid Temp") || name == QLatin1String("Case Temp") ||
             name == QLatin1String("Ext Temp") || output_uses(temperature_units))
        list = &temperature_units;
    else if (name == QLatin1String("Frequency"))
        list = &frequency_units;
    else if (name == QLatin1String("Period"))
        list = &period_units;

    // A name with no unit list, such as an output whose units match none of the lists, shows
    // without units and cannot be recorded.
    if (!list) {
        record->setEnabled(false);
        units->clear();
        return;
    }
    // The user's unit survives a change between items of the same kind.
    if (units->count() > 0 && !list->isEmpty() && units->itemText(0) == list->first())
        return;
    units->clear();
    units->addItems(*list);
}

// Takes the first tab frame still showing "None". When all eleven are in use, the call does
// nothing. `index` is the item's position in the frame's combo box.
void MainWindow::fill_next_display_frame(QString name, int index)
{
    for (int f = 0; f < TAB_FRAMES; ++f) {
        if (display_item_combos[f]->currentText() != QLatin1String("None"))
            continue;
        display_item_combos[f]->setCurrentIndex(index);
        fill_display_frame(name, display_unit_combos[f], display_record_boxes[f], display_labels[f],
                           display_lcds[f]);
        return;
    }
}

void MainWindow::show_on_frames(int id, const QString &text)
{
    // The date and clock are refreshed on every value, even one whose id has no live name.
    const QDateTime now = QDateTime::currentDateTime();
    ui->DisplayDateLabel->setText(now.toString(QStringLiteral("MM/dd/yyyy")));
    ui->DisplayClockLcdValue->display(now.toString(QStringLiteral("HH:mm:ss")));

    const QString name = live_item_name(id);
    if (name.isEmpty())
        return;
    // One item may stand in several frames; each is converted to that frame's own unit and
    // precision.
    for (int f = 0; f < TAB_FRAMES; ++f) {
        QComboBox *combo = display_item_combos[f];
        if (combo->currentText() != name)
            continue;
        // Specific Gravity is shown as it arrives, with five decimals and no unit conversion.
        if (id == 71) { // Specific Gravity
            show_number(display_lcds[f], text.toFloat(), 5);
        } else {
            const QString unit = display_unit_combos[f]->currentText();
            // The value passes through float and six significant digits before conversion, as
            // in_unit does for recording, so the display and the record agree.
            const QString base = QString::number(text.toFloat(), 'g', 6);
            const float v = convert_to_display_units(base, unit).toFloat();
            const int p = calculate_decimal_precision(combo->currentText(), unit);
            show_number(display_lcds[f], v, p);
        }
        if (run_indicators)
            run_indicators->mark_frame(display_labels[f], display_lcds[f], name, false);
    }
}

void MainWindow::take_sample(int id, const QString &text, int trace, const QDateTime &at)
{
    const QString name = live_item_name(id);
    if (name.isEmpty())
        return;

    const bool specific_gravity = id == 71;
    // Without a live session there are no traces, so nothing is recorded or plotted.
    const LiveTrace *traces = live_session ? live_session->sample_list().traces : nullptr;
    // Values go into the row of the sample round that asked for them, one
    // column per trace and unit.
    const bool recording = run_active && traces && recorder && recorder->row_open() && trace >= 0 &&
                           trace < TRACE_COUNT && traces[trace].recorded;
    // As recorded and drawn: in `unit`, through the single precision the
    // processor's values have.
    auto in_unit = [&](const QString &unit) {
        // Specific gravity bypasses unit conversion and keeps full double precision.
        if (specific_gravity)
            return text.toDouble();
        return double(
            convert_to_display_units(QString::number(text.toDouble(), 'g', 6), unit).toFloat());
    };

    for (int f = 0; f < TAB_FRAMES; ++f) {
        if (display_item_combos[f]->currentText() != name)
            continue;
        // For recording, specific gravity carries an empty unit, while the trend view is still
        // given the combo's text.
        const QString unit = specific_gravity ? QString() : display_unit_combos[f]->currentText();
        const double value = in_unit(unit);
        if (run_active && trend_view)
            trend_view->add_value(at.toMSecsSinceEpoch(), id, name,
                                  display_unit_combos[f]->currentText(), value,
                                  trace_colors[plot_index.value(name)]);
        // Only frames whose record box is checked put a value into the open row.
        if (recording && display_record_boxes[f]->isChecked())
            recorder->offer(trace, unit, value);
    }
    // A trace recorded from the Plot tab's row is kept in the processor's
    // own unit.
    if (recording) {
        // This offer does not depend on any frame showing the item, so a recorded trace gets its
        // processor-unit column even when the item is not displayed.
        const QString unit = processor_unit(trace);
        recorder->offer(trace, unit, in_unit(unit));
    }
    // Mirrors the recorder's row count after every sample, whether or not this sample was
    // recorded.
    if (recorder)
        record_row = recorder->rows_written();

    // Each reply of a plotted trace adds one point to its curve, in the
    // processor's own unit.
    const int k = plot_index.value(name, -1);
    // The plot takes the raw reply text, unconverted, and only for traces that are plotted and
    // have a curve.
    if (run_active && plot && traces && k >= 0 && k < TRACE_COUNT && traces[k].plotted &&
        traces[k].curve_index >= 0)
        plot->appendPoint(text.toDouble(), traces[k].curve_index);
}

void MainWindow::show_display_value(int id, const QString &text, int trace)
{
    show_on_frames(id, text);
    // Display comes first, then the sample, stamped with the time it is taken rather than the time
    // of the request.
    take_sample(id, text, trace, QDateTime::currentDateTime());
}

// One slot per frame combo, including frame 12, which the loops over the tab frames leave out.
#define DISPLAY_ITEM_SLOT(N)                                                                       \
    void MainWindow::on_DisplayItemComboBox##N##_currentIndexChanged(QString text)                 \
    {                                                                                              \
        fill_display_frame(text, ui->DisplayUnitsComboBox##N, ui->DisplayRecordCheckBox##N,        \
                           ui->DisplayItemLabel##N, ui->DisplayLcdNumber##N);                      \
    }

DISPLAY_ITEM_SLOT(1)
DISPLAY_ITEM_SLOT(2)
DISPLAY_ITEM_SLOT(3)
DISPLAY_ITEM_SLOT(4)
DISPLAY_ITEM_SLOT(5)
DISPLAY_ITEM_SLOT(6)
DISPLAY_ITEM_SLOT(7)
DISPLAY_ITEM_SLOT(8)
DISPLAY_ITEM_SLOT(9)
DISPLAY_ITEM_SLOT(10)
DISPLAY_ITEM_SLOT(11)
DISPLAY_ITEM_SLOT(12)

#undef DISPLAY_ITEM_SLOT

void MainWindow::on_DisplayDensityPushButton_pressed()
{
    // The index passed to each button's fill is the item's position in the frame combos, matching
    // the order of names in the add-all list.
    fill_next_display_frame(QStringLiteral("Density"), 1);
}

void MainWindow::on_DisplayDUPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("DU"), 2);
}

void MainWindow::on_DisplayDTPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("DT"), 3);
}

void MainWindow::on_DisplayFrequencyPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Frequency"), 4);
}

void MainWindow::on_DisplayPeriodPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Period"), 5);
}

void MainWindow::on_DisplayPressurePushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Pressure"), 6);
}

void MainWindow::on_DisplayFluidTempPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Fluid Temp"), 7);
}

void MainWindow::on_DisplayCaseTempPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Case Temp"), 8);
}

void MainWindow::on_DisplayExtTempPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Ext Temp"), 9);
}

void MainWindow::on_DisplaySpecificGravityPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("Specific Gravity"), 10);
}

void MainWindow::on_DisplayAPIGravityPushButton_pressed()
{
    fill_next_display_frame(QStringLiteral("API Gravity"), 11);
}

void MainWindow::on_DisplayClearAllPushButton_pressed()
{
    // Frames already at "None" are skipped. Others go back to index 0, and their widgets are reset
    // the same way as the "None" case of fill_display_frame.
    for (int f = 0; f < TAB_FRAMES; ++f) {
        if (display_item_combos[f]->currentText() == QLatin1String("None"))
            continue;
        display_item_combos[f]->setCurrentIndex(0);
        display_unit_combos[f]->clear();
        display_unit_combos[f]->setEnabled(false);
        display_record_boxes[f]->setEnabled(false);
        display_record_boxes[f]->setChecked(false);
        display_lcds[f]->display(QString());
        display_lcds[f]->setEnabled(false);
        display_labels[f]->setText(QString());
    }
}

void MainWindow::on_DisplayAddAllPushButton_pressed()
{
    // Clearing first lets each fill_next_display_frame call take the next frame in order, so the
    // eleven names fill the eleven tab frames one to one.
    on_DisplayClearAllPushButton_pressed();
    static const char *const names[] = {
        "Density",    "DU",        "DT",       "Frequency",        "Period",     "Pressure",
        "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity"};
    for (int i = 0; i < 11; ++i)
        fill_next_display_frame(QString::fromLatin1(names[i]), i + 1);
}
