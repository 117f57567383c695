// Runs and the data recording: Run/Stop, the selection lock, the column
// names and the rows of the recording file.
#include "file_errors.h"
#include "mainwindow.h"
#include "random_plot.h"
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
#include <cerrno>

namespace {

// Ends a recording whose file stopped taking data (disk full, size limit).
// The file keeps its whole lines only, so that a cut row never reads as a
// value, and the user learns that the run is no longer recorded.
void abandon_recording(QWidget *parent, QFile &file, QTextStream &stream, int write_errno)
{
    const QString name = file.fileName();
    const QString reason = file_errors::reason(file, write_errno);
    stream.setDevice(nullptr);
    file.close();

    QFile written(name);
    if (written.open(QIODevice::ReadWrite)) {
        qint64 keep = 0;
        for (qint64 end = written.size(); end > 0;) {
            const qint64 start = qMax<qint64>(0, end - 65536);
            if (!written.seek(start))
                break;
            const int at = written.read(end - start).lastIndexOf('\n');
            if (at >= 0) {
                keep = start + at + 1;
                break;
            }
            end = start;
        }
        written.resize(keep);
    }

    // Not modal: this runs inside the handling of a reply.
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Save Data"),
                                QObject::tr("Writing to the file %1 failed (%2).\n"
                                            "The run continues without recording.")
                                    .arg(QDir::toNativeSeparators(name), reason),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

QString MainWindow::CheckboxesName(int item)
{
    static const char *const names[TRACE_COUNT] = {
        "Density (gr/cc)", "DU (gr/cc)",       "DT (gr/cc)", "Frequency (Hz)",
        "Period (uS)",     "Pressure (psi)",   "Fluid Temp", "Case Temp",
        "Ext Temp",        "Specific Gravity", "API Gravity"};
    if (item < 0 || item >= TRACE_COUNT)
        return QString();
    return QString::fromLatin1(names[item]);
}

void MainWindow::on_runStop_clicked()
{
    if (!run_active) {
        build_sample_list();
        set_live_selection_enabled(false);

        record_values.clear();
        for (int k = 0; k < TRACE_COUNT; ++k)
            record_values.append(QVector<double>());

        if (plot) {
            plot->clear();
            plot->createCurves(curve_count);
            for (const TraceState &t : traces) {
                if (t.plotted)
                    plot->setCurveColor(t.curve_index, t.color);
            }
        }

        bool any_recorded = false;
        for (const TraceState &t : traces)
            any_recorded = any_recorded || t.recorded;
        if (any_recorded) {
            record_row = 0;
            const QString name =
                record_file_dialog ? record_file_dialog()
                                   : QFileDialog::getSaveFileName(this, tr("Save Data"), QString(),
                                                                  tr(".csv Files (*.csv)"));
            if (!name.isEmpty()) {
                record_file.setFileName(name);
                // Opening a FIFO would wait for a reader; no device is a
                // place for a recording either.
                const QFileInfo info(name);
                const bool regular = !info.exists() || info.isFile();
                errno = 0;
                if (regular && record_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    record_stream.setDevice(&record_file);
                    record_stream << "Date/Time\t ";
                    for (int k = 0; k < TRACE_COUNT; ++k) {
                        if (traces[k].recorded)
                            record_stream << CheckboxesName(k) << "\t ";
                    }
                    record_stream << "\n";
                    errno = 0;
                    record_stream.flush();
                    if (record_stream.status() != QTextStream::Ok)
                        abandon_recording(this, record_file, record_stream, errno);
                } else {
                    QMessageBox::warning(this, tr("Save Data"),
                                         tr("The file %1 could not be opened for writing (%2).\n"
                                            "The run continues without recording.")
                                             .arg(QDir::toNativeSeparators(name),
                                                  regular ? file_errors::reason(record_file, errno)
                                                          : tr("not a regular file")));
                }
            }
        }

        run_active = true;
        ui->runStop->setText(QStringLiteral("Stop"));
        ui->displayRunStop->setText(QStringLiteral("Stop"));
        sample_timer->start(sample_interval_ms());
    } else {
        run_active = false;
        sample_timer->stop();

        for (QVector<double> &v : record_values)
            v.clear();
        record_values.clear();

        if (record_file.isOpen()) {
            record_stream.flush();
            record_file.close();
        }
        record_stream.setDevice(nullptr);

        set_live_selection_enabled(true);
        ui->runStop->setText(QStringLiteral("Run"));
        ui->displayRunStop->setText(QStringLiteral("Run"));
    }
}

void MainWindow::write_record_row()
{
    const QString time =
        QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));

    for (int k = 0; k < TRACE_COUNT; ++k) {
        if (!traces[k].recorded)
            continue;
        if (k >= record_values.size() || record_values[k].size() <= record_row)
            return; // some recorded trace has no value for this row yet
    }

    if (record_file.isOpen()) {
        record_stream << time << "\t";
        for (int k = 0; k < TRACE_COUNT; ++k) {
            if (traces[k].recorded)
                record_stream << QString::number(record_values[k][record_row], 'g', 10) << "\t";
        }
        record_stream << "\n";
        // A crash or power loss then costs at most the row being written.
        errno = 0;
        record_stream.flush();
        if (record_stream.status() != QTextStream::Ok)
            abandon_recording(this, record_file, record_stream, errno);
    }
    ++record_row;
}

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

    for (int f = 0; f < DISPLAY_FRAME_COUNT; ++f) {
        QComboBox *item = display_item_combos[f];
        if (!item)
            continue;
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
