// Display/Record tab: setting up the display frames, filling them from the
// buttons, and showing (and handing on for recording) the live values.
#include "live_items.h"
#include "live_page.h"
#include "live_plot.h"
#include "live_session.h"
#include "recorder.h"
#include "run_indicators.h"
#include "ui_mainwindowclass.h"
#include "units.h"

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
    static const char *const FORM_DIGITS = "varolux_form_digits";
    QVariant form = lcd->property(FORM_DIGITS);
    if (!form.isValid()) {
        form = lcd->digitCount();
        lcd->setProperty(FORM_DIGITS, form);
    }
    const int digits = form.toInt();
    QString text = QString::number(value, 'f', decimals);
    while (text.size() > digits && decimals > 0)
        text = QString::number(value, 'f', --decimals);
    lcd->setDigitCount(std::max(digits, int(text.size())));
    lcd->display(text);
}

} // namespace

void LivePage::fill_display_frame(const QString &name, const DisplayFrame &frame)
{
    QComboBox *units = frame.units;
    QCheckBox *record = frame.record;
    QLabel *label = frame.label;
    QLCDNumber *lcd = frame.lcd;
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
            return ui_->output_units_1->count() > 0 &&
                   ui_->output_units_1->itemText(0) == list.first();
        if (output2)
            return ui_->output_units_2->count() > 0 &&
                   ui_->output_units_2->itemText(0) == list.first();
        return false;
    };

    const QStringList *list = nullptr;
    if (name == QLatin1String("Density") || name == QLatin1String("DU") ||
        name == QLatin1String("DT") || output_uses(density_unit_list()))
        list = &density_unit_list();
    else if (name == QLatin1String("Pressure") || output_uses(pressure_unit_list()))
        list = &pressure_unit_list();
    else if (name == QLatin1String("Fluid Temp") || name == QLatin1String("Case Temp") ||
             name == QLatin1String("Ext Temp") || output_uses(temperature_unit_list()))
        list = &temperature_unit_list();
    else if (name == QLatin1String("Frequency"))
        list = &frequency_unit_list();
    else if (name == QLatin1String("Period"))
        list = &period_unit_list();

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

void LivePage::fill_next_display_frame(const QString &name, int index)
{
    for (int f = 0; f < TAB_FRAMES; ++f) {
        if (frames_[f].item->currentText() != QLatin1String("None"))
            continue;
        frames_[f].item->setCurrentIndex(index);
        fill_display_frame(name, frames_[f]);
        return;
    }
}

void LivePage::show_on_frames(int id, const QString &text)
{
    const QDateTime now = QDateTime::currentDateTime();
    ui_->DisplayDateLabel->setText(now.toString(QStringLiteral("MM/dd/yyyy")));
    ui_->DisplayClockLcdValue->display(now.toString(QStringLiteral("HH:mm:ss")));

    const QString name = live_item_name(id);
    if (name.isEmpty())
        return;
    for (int f = 0; f < TAB_FRAMES; ++f) {
        QComboBox *combo = frames_[f].item;
        if (combo->currentText() != name)
            continue;
        if (id == 71) { // Specific Gravity
            show_number(frames_[f].lcd, text.toFloat(), 5);
        } else {
            const QString unit = frames_[f].units->currentText();
            const QString base = QString::number(text.toFloat(), 'g', 6);
            const float v = convert_to_display_units(base, unit).toFloat();
            const int p = calculate_decimal_precision(combo->currentText(), unit);
            show_number(frames_[f].lcd, v, p);
        }
        if (run_indicators_)
            run_indicators_->mark_frame(frames_[f].label, frames_[f].lcd, name, false);
    }
}

void LivePage::take_sample(int id, const QString &text, int trace, const QDateTime &at)
{
    const QString name = live_item_name(id);
    if (name.isEmpty())
        return;

    const bool specific_gravity = id == 71;
    const LiveTrace *traces = live_session_ ? live_session_->sample_list().traces : nullptr;
    // Values go into the row of the sample round that asked for them, one
    // column per trace and unit.
    const bool recording = run_active_ && traces && recorder_ && recorder_->row_open() &&
                           trace >= 0 && trace < TRACE_COUNT && traces[trace].recorded;
    // As recorded and drawn: in `unit`, through the single precision the
    // processor's values have.
    auto in_unit = [&](const QString &unit) {
        if (specific_gravity)
            return text.toDouble();
        return double(
            convert_to_display_units(QString::number(text.toDouble(), 'g', 6), unit).toFloat());
    };

    for (int f = 0; f < TAB_FRAMES; ++f) {
        if (frames_[f].item->currentText() != name)
            continue;
        const QString unit = specific_gravity ? QString() : frames_[f].units->currentText();
        const double value = in_unit(unit);
        if (run_active_)
            emit trendValue(at.toMSecsSinceEpoch(), id, name, frames_[f].units->currentText(),
                            value, trace_colors_[trace_index_.value(name)]);
        if (recording && frames_[f].record->isChecked())
            recorder_->offer(trace, unit, value);
    }
    // A trace recorded from the Plot tab's row is kept in the processor's
    // own unit.
    if (recording) {
        const QString unit = processor_unit(trace);
        recorder_->offer(trace, unit, in_unit(unit));
    }
    if (recorder_)
        rows_recorded_ = recorder_->rows_written();

    // Each reply of a plotted trace adds one point to its curve, in the
    // processor's own unit.
    const int k = trace_index_.value(name, -1);
    if (run_active_ && plot_ && traces && k >= 0 && k < TRACE_COUNT && traces[k].plotted &&
        traces[k].curve_index >= 0)
        plot_->appendPoint(text.toDouble(), traces[k].curve_index);
}

void LivePage::show_display_value(int id, const QString &text, int trace)
{
    show_on_frames(id, text);
    take_sample(id, text, trace, QDateTime::currentDateTime());
}

void LivePage::clear_all_frames()
{
    for (int f = 0; f < TAB_FRAMES; ++f) {
        const DisplayFrame &frame = frames_[f];
        if (frame.item->currentText() == QLatin1String("None"))
            continue;
        frame.item->setCurrentIndex(0);
        frame.units->clear();
        frame.units->setEnabled(false);
        frame.record->setEnabled(false);
        frame.record->setChecked(false);
        frame.lcd->display(QString());
        frame.lcd->setEnabled(false);
        frame.label->setText(QString());
    }
}

void LivePage::add_all_frames()
{
    clear_all_frames();
    static const char *const names[] = {
        "Density",    "DU",        "DT",       "Frequency",        "Period",     "Pressure",
        "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity"};
    for (int i = 0; i < 11; ++i)
        fill_next_display_frame(QString::fromLatin1(names[i]), i + 1);
}
