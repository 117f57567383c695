// Runs and the data recording: Run/Stop, the selection lock, the column
// names and the rows of the recording file.
#include "configuration_commands.h"
#include "file_dialogs.h"
#include "live_items.h"
#include "live_plot.h"
#include "live_session.h"
#include "mainwindow.h"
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
QVector<Recorder::Column> recording_columns(MainWindow *w)
{
    // Indexed by trace number k. The names serve both as column captions and, with spaces removed,
    // as the object names of the Plot tab's record boxes.
    static const char *const names[TRACE_COUNT] = {
        "Density",    "DU",        "DT",       "Frequency",        "Period",     "Pressure",
        "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity"};
    QVector<Recorder::Column> columns;
    // Keeps one column per (trace, unit) pair with a linear scan, so the first frame to ask fixes
    // the column's place; frames 2 and 5 both showing Density in one unit give a single column.
    auto add = [&columns](int k, const QString &unit) {
        for (const Recorder::Column &c : qAsConst(columns))
            if (c.trace == k && c.unit == unit)
                return;
        columns.append({k, QString::fromLatin1(names[k]), unit});
    };
    // The outer loop runs in trace order and the inner one in frame order, so columns come trace
    // by trace, each trace's frame units first and its processor-unit column last.
    for (int k = 0; k < TRACE_COUNT; ++k) {
        // Relies on build_sample_list having filled the sample list, which on_runStop_clicked does
        // before calling this.
        if (!w->live_session->sample_list().traces[k].recorded)
            continue;
        // Stops before the last frame, so the Debug tab's frame never adds a column.
        for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f) {
            const QString item = w->display_item_combos[f]->currentText();
            // An item name missing from plot_index gives -1, which matches no trace.
            if (w->display_record_boxes[f]->isChecked() && w->plot_index.value(item, -1) == k)
                add(k, w->display_unit_combos[f]->currentText());
        }
        // For example, "Fluid Temp" looks for an object named "FluidTempRecord".
        const QCheckBox *plot_row = w->findChild<QCheckBox *>(
            QString::fromLatin1(names[k]).remove(QLatin1Char(' ')) + QStringLiteral("Record"));
        // findChild returns null when no box has that name; only the frames can then add the
        // trace.
        if (plot_row && plot_row->isChecked())
            add(k, processor_unit(k));
    }
    // Empty when nothing is ticked; the caller then opens no file dialog.
    return columns;
}

} // namespace

void MainWindow::create_run_parts()
{
    // Built once, so every Run click can call this without creating a second session.
    if (live_session)
        return;
    live_session = new LiveSession(session, this);
    live_session->set_hold_check([this] {
        // A running save is checked before an upload, and an empty string lets sampling go on.
        if (configuration().save_running())
            return tr("saving the configuration");
        if (configuration().upload_running() || configuration().progress_showing())
            return tr("uploading the configuration");
        return QString();
    });
    recorder = new Recorder(record_file, record_stream);
    recorder->on_write_failure = [this](const QString &name, const QString &reason) {
        // Not modal: this runs inside the handling of a reply.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Save Data"),
                                    tr("Writing to the file %1 failed (%2).\n"
                                       "The run continues without recording.")
                                        .arg(QDir::toNativeSeparators(name), reason),
                                    QMessageBox::Ok, this);
        // Plain text keeps the file name and reason from being read as markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once instead of running a nested event loop as exec() would, and
        // WA_DeleteOnClose frees each box when it closes.
        box->open();
    };
    run_indicators = new RunIndicators(ui->DisplaySampleRate, ui->displayRunStop, this);
    // The frames, the recording, the plot and the trend follow the rounds.
    connect(live_session, &LiveSession::roundStarted, this, [this](const QDateTime &at) {
        // No file means no rows are begun, so a run without recording still drives the frames and
        // plot.
        if (recorder->is_open())
            recorder->begin_row(at);
    });
    connect(live_session, &LiveSession::sample, this, [this](const LiveSample &value) {
        show_display_value(value.id, value.text, value.trace);
    });
    // Each round's row is written when the round ends, after its samples have been offered.
    connect(live_session, &LiveSession::roundEnded, this, &MainWindow::write_record_row);
    connect(live_session, &LiveSession::watched, this, &MainWindow::refresh_run_indicators);
}

void MainWindow::on_runStop_clicked()
{
    create_run_parts();
    if (!run_active) {
        // What editing the field would have done, in case it was not left.
        on_DisplaySampleRate_editingFinished();
        // Read only after the field's edit handler has run, so a half-typed rate is clamped first.
        const int interval = sample_interval_ms();
        // Checked before the sample list is rebuilt or the selection locked, so a bad rate leaves
        // the tabs as they were.
        if (interval < 0) {
            plain_text::message(
                this, QMessageBox::Warning, tr("Sample Rate"),
                tr("The sample rate \"%1\" is not a number of seconds.\n"
                   "Enter a number from 0 to 60; 0 samples as fast as the line allows.")
                    .arg(ui->DisplaySampleRate->text()));
            return;
        }

        // The plot's curve count and curve indices come from this list, so it must be built before
        // the plot is set up.
        build_sample_list();
        set_live_selection_enabled(false);
        if (plot) {
            plot->clear();
            const SampleList &list = live_session->sample_list();
            plot->createCurves(list.curve_count);
            for (int k = 0; k < TRACE_COUNT; ++k) {
                if (list.traces[k].plotted)
                    plot->setCurveColor(list.traces[k].curve_index, trace_colors[k]);
            }
        }

        // Reset before any file opens, so a run without recording also reports zero rows.
        record_row = 0;
        recorder->set_columns(recording_columns(this));
        // With no ticked column there is nothing to record, and the user is not asked for a name.
        if (!recorder->columns().isEmpty()) {
            const QString name =
                record_file_dialog
                    ? record_file_dialog()
                    : file_dialogs::save_name(this, file_dialogs::Kind::Recording, tr("Save Data"),
                                              tr(".csv Files (*.csv)"));
            file_dialogs::remember(file_dialogs::Kind::Recording, name);
            QString error;
            // An empty name means the dialog was cancelled: the run then goes on without recording
            // and shows no message.
            if (!name.isEmpty() && !recorder->open(name, &error) && !error.isEmpty()) {
                plain_text::message(this, QMessageBox::Warning, tr("Save Data"),
                                    tr("The file %1 could not be opened for writing (%2).\n"
                                       "The run continues without recording.")
                                        .arg(QDir::toNativeSeparators(name), error));
            }
        }

        // Set only after the file is open, so the first roundStarted already finds the recorder
        // ready.
        run_active = true;
        ui->runStop->setText(QStringLiteral("Stop"));
        ui->displayRunStop->setText(QStringLiteral("Stop"));
        // An interval of 0 samples as fast as the line allows.
        live_session->start(interval);
        refresh_run_indicators();
    } else {
        run_active = false;
        // The session stops before the file closes, so no new round can begin a row in a closed
        // file.
        live_session->stop();
        recorder->close(); // with the row of a round cut short by the stop
        // Read after close, so the count includes the row that close wrote.
        record_row = recorder->rows_written();

        run_indicators->clear();
        // Frames 1 to 11 lose their run marks; the Debug frame is left alone.
        for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f)
            run_indicators->mark_frame(display_labels[f], display_lcds[f],
                                       display_item_combos[f]->currentText(), false);

        // The selection unlocks only after the recording is closed.
        set_live_selection_enabled(true);
        ui->runStop->setText(QStringLiteral("Run"));
        ui->displayRunStop->setText(QStringLiteral("Run"));
    }
}

void MainWindow::write_record_row()
{
    // Guards the case where no recorder has been created yet.
    if (!recorder)
        return;
    recorder->end_row();
    record_row = recorder->rows_written();
}

// Locking these widgets during a run keeps the sample list and the recording columns fixed to what
// they were at Run.
void MainWindow::set_live_selection_enabled(bool enabled)
{
    QWidget *const plot_rows[] = {
        ui->DensityDisplay,   ui->DensityRecord,   ui->Density_color_picker,
        ui->DUDisplay,        ui->DURecord,        ui->DU_color_picker,
        ui->DTDisplay,        ui->DTRecord,        ui->DT_color_picker,
        ui->FrequencyDisplay, ui->FrequencyRecord, ui->Frequency_color_picker,
        ui->PeriodDisplay,    ui->PeriodRecord,    ui->Period_color_picker,
        ui->FluidTempDisplay, ui->FluidTempRecord, ui->FluidTemp_color_picker,
        ui->CaseTempDisplay,  ui->CaseTempRecord,  ui->CaseTemp_color_picker,
        ui->Output1Display,   ui->Output1Record,   ui->Output1_color_picker,
        ui->Output2Display,   ui->Output2Record,   ui->Output2_color_picker,
        ui->PressureDisplay,  ui->PressureRecord,  ui->Pressure_color_picker,
        ui->ExtTempDisplay,   ui->ExtTempRecord,   ui->ExtTemp_color_picker,
    };
    for (QWidget *w : plot_rows)
        w->setEnabled(enabled);

    // Covers all twelve frames, the Debug one too, and skips any frame whose combo was never
    // bound.
    for (int f = 0; f < DISPLAY_FRAME_COUNT; ++f) {
        QComboBox *item = display_item_combos[f];
        if (!item)
            continue;
        // A frame showing "None" keeps its record box and unit combo disabled even when the lock
        // is lifted.
        const bool frame_in_use = item->currentText() != QLatin1String("None");
        display_record_boxes[f]->setEnabled(enabled && frame_in_use);
        display_unit_combos[f]->setEnabled(enabled && frame_in_use);
        item->setEnabled(enabled);
    }

    QWidget *const buttons[] = {
        ui->DisplayDensityPushButton,    ui->DisplayDUPushButton,
        ui->DisplayDTPushButton,         ui->DisplayFrequencyPushButton,
        ui->DisplayPeriodPushButton,     ui->DisplayPressurePushButton,
        ui->DisplayFluidTempPushButton,  ui->DisplayCaseTempPushButton,
        ui->DisplayExtTempPushButton,    ui->DisplaySpecificGravityPushButton,
        ui->DisplayOutput1PushButton,    ui->DisplayOutput2PushButton,
        ui->DisplayAddAllPushButton,     ui->DisplayClearAllPushButton,
        ui->DisplayAPIGravityPushButton,
    };
    for (QWidget *w : buttons)
        w->setEnabled(enabled);
}
