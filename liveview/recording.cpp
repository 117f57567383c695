// Runs and the data recording: Run/Stop, the selection lock, the column
// names and the rows of the recording file.
#include "file_dialogs.h"
#include "live_items.h"
#include "live_page.h"
#include "live_plot.h"
#include "live_session.h"
#include "plain_text.h"
#include "recorder.h"
#include "run_indicators.h"
#include "ui_mainwindowclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

// The columns of a run's recording: one per recorded trace and unit, in
// trace order. A display frame whose record box is ticked gives its trace in
// the frame's unit; a ticked record box of the Plot tab gives it in the
// processor's own unit. Two frames with one trace in one unit share a column.
QVector<Recorder::Column> recording_columns(const SampleList &list, const DisplayFrame *frames,
                                            const QMap<QString, int> &trace_index,
                                            const QObject *window)
{
    // Indexed by trace number k. Each entry is both the column title and, with its spaces removed
    // and "Record" appended, the object name of that trace's record box on the Plot tab; for
    // example "Fluid Temp" gives "FluidTempRecord".
    static const char *const names[TRACE_COUNT] = {
        "Density",    "DU",        "DT",       "Frequency",        "Period",     "Pressure",
        "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity"};
    QVector<Recorder::Column> columns;
    // Linear scan over the columns so far: a (trace, unit) pair already present is skipped, so
    // columns keep the order in which each pair was first met. The same trace in a different unit
    // still gets a new column.
    auto add = [&columns](int k, const QString &unit) {
        for (const Recorder::Column &c : qAsConst(columns))
            if (c.trace == k && c.unit == unit)
                return;
        columns.append({k, QString::fromLatin1(names[k]), unit});
    };
    for (int k = 0; k < TRACE_COUNT; ++k) {
        if (!list.traces[k].recorded)
            continue;
        // Only the first DISPLAY_FRAME_COUNT - 1 frames are looked at. An item that is no trace
        // maps to -1, which matches no k, so such a frame adds nothing.
        for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f) {
            const QString item = frames[f].item->currentText();
            if (frames[f].record->isChecked() && trace_index.value(item, -1) == k)
                add(k, frames[f].units->currentText());
        }
        // With no box of that name, findChild returns null and the trace gets no column in the
        // processor's unit.
        const QCheckBox *plot_row = window->findChild<QCheckBox *>(
            QString::fromLatin1(names[k]).remove(QLatin1Char(' ')) + QStringLiteral("Record"));
        if (plot_row && plot_row->isChecked())
            add(k, processor_unit(k));
    }
    return columns;
}

} // namespace

// Builds the session, recorder and indicators on the first call only; later calls return at once.
// Both run_or_stop and build_sample_list call it, so either may come first.
void LivePage::create_run_parts()
{
    if (live_session_)
        return;
    live_session_ = new LiveSession(session_, this);
    // The wrapper reads hold_check_ at each call, so the check can be set or replaced after the
    // session exists. With none set it answers an empty string, which the indicators show as not
    // paused.
    live_session_->set_hold_check([this] { return hold_check_ ? hold_check_() : QString(); });
    recorder_ = std::make_unique<Recorder>(record_file_, record_stream_);
    recorder_->on_write_failure = [this](const QString &name, const QString &reason) {
        // Not modal: this runs inside the handling of a reply.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Save Data"),
                                    tr("Writing to the file %1 failed (%2).\n"
                                       "The run continues without recording.")
                                        .arg(QDir::toNativeSeparators(name), reason),
                                    QMessageBox::Ok, window_);
        // Plain text keeps a file name or reason containing markup from being rendered.
        // Delete-on-close frees the box, since nothing else keeps it. open() returns at once
        // instead of running a local event loop as exec() would.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    run_indicators_ = new RunIndicators(ui_->DisplaySampleRate, ui_->displayRunStop, this);
    // The frames, the recording, the plot and the trend follow the rounds.
    connect(live_session_, &LiveSession::roundStarted, this, [this](const QDateTime &at) {
        if (recorder_->is_open())
            recorder_->begin_row(at);
    });
    connect(live_session_, &LiveSession::sample, this, [this](const LiveSample &value) {
        show_display_value(value.id, value.text, value.trace);
    });
    connect(live_session_, &LiveSession::roundEnded, this, &LivePage::write_record_row);
    connect(live_session_, &LiveSession::watched, this, &LivePage::refresh_run_indicators);
}

void LivePage::run_or_stop()
{
    create_run_parts();
    if (!run_active_) {
        // What editing the field would have done, in case it was not left.
        clamp_sample_rate(ui_->DisplaySampleRate);
        // Negative when the field holds no number from 0 to 60. The run is refused before anything
        // is locked or cleared.
        const int interval = sample_interval_ms();
        if (interval < 0) {
            plain_text::message(
                window_, QMessageBox::Warning, tr("Sample Rate"),
                tr("The sample rate \"%1\" is not a number of seconds.\n"
                   "Enter a number from 0 to 60; 0 samples as fast as the line allows.")
                    .arg(ui_->DisplaySampleRate->text()));
            return;
        }

        // Fills the session's sample list from the widgets. With no ids, the function returns
        // before the selection is locked, so the user can still change it.
        build_sample_list();
        if (live_session_->sample_list().ids.isEmpty()) {
            // A run with nothing to read would look like one that gets no
            // answers: say why nothing starts.
            plain_text::message(
                window_, QMessageBox::Information, tr("Run"),
                tr("Nothing to sample, so no run starts.\n"
                   "Choose a value in a display frame of the Display/Record tab, or tick "
                   "Display or Record for a value on the Plot tab, then start the run."));
            return;
        }
        // While a run is on, the widgets that made the sample list are disabled, so the list keeps
        // matching what they show.
        set_live_selection_enabled(false);
        if (plot_) {
            plot_->clear();
            const SampleList &list = live_session_->sample_list();
            // build_sample_list numbers the plotted traces' curve_index from 0 to curve_count - 1,
            // so every index coloured here, and every one the plot is fed, names a curve created
            // here.
            plot_->createCurves(list.curve_count);
            for (int k = 0; k < TRACE_COUNT; ++k) {
                if (list.traces[k].plotted)
                    plot_->setCurveColor(list.traces[k].curve_index, trace_colors_[k]);
            }
        }

        // The columns are set for every run, even one that records nothing. With no columns, no
        // file dialog is shown and no file is opened.
        rows_recorded_ = 0;
        recorder_->set_columns(
            recording_columns(live_session_->sample_list(), frames_, trace_index_, window_));
        if (!recorder_->columns().isEmpty()) {
            // A record_file_dialog hook, when set, replaces the save dialog. A cancelled dialog
            // gives an empty name: nothing is opened and the run starts without recording.
            const QString name =
                record_file_dialog
                    ? record_file_dialog()
                    : file_dialogs::save_name(window_, file_dialogs::Kind::Recording,
                                              tr("Save Data"), tr("Tab-separated values (*.tsv)"));
            file_dialogs::remember(file_dialogs::Kind::Recording, name);
            QString error;
            // A failed open is reported only when it gives a reason; either way the run goes on.
            if (!name.isEmpty() && !recorder_->open(name, &error) && !error.isEmpty()) {
                plain_text::message(window_, QMessageBox::Warning, tr("Save Data"),
                                    tr("The file %1 could not be opened for writing (%2).\n"
                                       "The run continues without recording.")
                                        .arg(QDir::toNativeSeparators(name), error));
            }
        }

        // Set before start(), because refresh_run_indicators does nothing while run_active_ is
        // false; the call below then shows the rate at once.
        run_active_ = true;
        ui_->runStop->setText(QStringLiteral("Stop"));
        ui_->displayRunStop->setText(QStringLiteral("Stop"));
        live_session_->start(interval);
        refresh_run_indicators();
    } else {
        // Cleared first, so indicator refreshes that come after the stop do nothing. The row count
        // is read after close(), so it includes the last row written there.
        run_active_ = false;
        live_session_->stop();
        recorder_->close(); // with the row of a round cut short by the stop
        rows_recorded_ = recorder_->rows_written();

        // clear() leaves the frames alone, so each frame is unmarked here one by one.
        run_indicators_->clear();
        for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f)
            run_indicators_->mark_frame(frames_[f].label, frames_[f].lcd,
                                        frames_[f].item->currentText(), false);

        set_live_selection_enabled(true);
        ui_->runStop->setText(QStringLiteral("Run"));
        ui_->displayRunStop->setText(QStringLiteral("Run"));
    }
}

// Called for every ended round. rows_recorded_ follows the recorder's own count rather than
// counting rounds.
void LivePage::write_record_row()
{
    if (!recorder_)
        return;
    recorder_->end_row();
    rows_recorded_ = recorder_->rows_written();
}

void LivePage::set_live_selection_enabled(bool enabled)
{
    QWidget *const plot_rows[] = {
        ui_->DensityDisplay,   ui_->DensityRecord,   ui_->Density_color_picker,
        ui_->DUDisplay,        ui_->DURecord,        ui_->DU_color_picker,
        ui_->DTDisplay,        ui_->DTRecord,        ui_->DT_color_picker,
        ui_->FrequencyDisplay, ui_->FrequencyRecord, ui_->Frequency_color_picker,
        ui_->PeriodDisplay,    ui_->PeriodRecord,    ui_->Period_color_picker,
        ui_->FluidTempDisplay, ui_->FluidTempRecord, ui_->FluidTemp_color_picker,
        ui_->CaseTempDisplay,  ui_->CaseTempRecord,  ui_->CaseTemp_color_picker,
        ui_->Output1Display,   ui_->Output1Record,   ui_->Output1_color_picker,
        ui_->Output2Display,   ui_->Output2Record,   ui_->Output2_color_picker,
        ui_->PressureDisplay,  ui_->PressureRecord,  ui_->Pressure_color_picker,
        ui_->ExtTempDisplay,   ui_->ExtTempRecord,   ui_->ExtTemp_color_picker,
    };
    for (QWidget *w : plot_rows)
        w->setEnabled(enabled);

    // Unlike the other frame loops, this one covers every frame and skips a frame with no item
    // box. On unlocking, a frame showing "None" keeps its record and unit boxes disabled; only its
    // item box comes back.
    for (int f = 0; f < DISPLAY_FRAME_COUNT; ++f) {
        QComboBox *item = frames_[f].item;
        if (!item)
            continue;
        const bool frame_in_use = item->currentText() != QLatin1String("None");
        frames_[f].record->setEnabled(enabled && frame_in_use);
        frames_[f].units->setEnabled(enabled && frame_in_use);
        item->setEnabled(enabled);
    }

    // The add and clear buttons of the Display/Record tab are locked with the rest, since they
    // would change the selection.
    QWidget *const buttons[] = {
        ui_->DisplayDensityPushButton,    ui_->DisplayDUPushButton,
        ui_->DisplayDTPushButton,         ui_->DisplayFrequencyPushButton,
        ui_->DisplayPeriodPushButton,     ui_->DisplayPressurePushButton,
        ui_->DisplayFluidTempPushButton,  ui_->DisplayCaseTempPushButton,
        ui_->DisplayExtTempPushButton,    ui_->DisplaySpecificGravityPushButton,
        ui_->DisplayOutput1PushButton,    ui_->DisplayOutput2PushButton,
        ui_->DisplayAddAllPushButton,     ui_->DisplayClearAllPushButton,
        ui_->DisplayAPIGravityPushButton,
    };
    for (QWidget *w : buttons)
        w->setEnabled(enabled);
}
