// What a run samples: its sample list and trace flags, the two sample-rate
// fields, and what the tab shows about the run's rounds.
#include "live_items.h"
#include "live_page.h"
#include "live_session.h"
#include "run_indicators.h"
#include "ui_mainwindowclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <cmath>

namespace {

struct PlotRow {
    QCheckBox *record;
    QCheckBox *display;
    const char *name;
    int item_id;
};

QVector<PlotRow> plot_rows(Ui::MainWindowClass *ui)
{
    return {{ui->DensityRecord, ui->DensityDisplay, "Density", 70},
            {ui->DURecord, ui->DUDisplay, "DU", 150},
            {ui->DTRecord, ui->DTDisplay, "DT", 151},
            {ui->FrequencyRecord, ui->FrequencyDisplay, "Frequency", 60},
            {ui->PeriodRecord, ui->PeriodDisplay, "Period", 237},
            {ui->FluidTempRecord, ui->FluidTempDisplay, "Fluid Temp", 65},
            {ui->CaseTempRecord, ui->CaseTempDisplay, "Case Temp", 136},
            {ui->Output1Record, ui->Output1Display, "Output 1", 120},
            {ui->Output2Record, ui->Output2Display, "Output 2", 121},
            {ui->PressureRecord, ui->PressureDisplay, "Pressure", 242},
            {ui->ExtTempRecord, ui->ExtTempDisplay, "Ext Temp", 248}};
}

} // namespace

void LivePage::clamp_sample_rate(QLineEdit *field)
{
    const QString text = field->text();
    // A text that is no finite number stays as typed; Run refuses it.
    if (!std::isfinite(text.toFloat()))
        return;
    if (text.toFloat() < 0) {
        field->setText(QStringLiteral("0.0"));
        return;
    }
    if (text.toFloat() > 60.0)
        field->setText(QStringLiteral("60.0"));
}

int LivePage::sample_interval_ms() const
{
    const QString text = ui_->DisplaySampleRate->text();
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 60.0)
        return -1;
    // Widen before scaling: 0.7 must give 699 ms, as the single-precision
    // value lies just below 0.7, and a float product would round up to 700.
    return static_cast<int>(static_cast<double>(text.toFloat()) * 1000.0);
}

void LivePage::build_sample_list()
{
    create_run_parts();
    SampleList &list = live_session_->sample_list();
    list.clear();

    for (const PlotRow &row : plot_rows(ui_)) {
        const bool display = row.display->isChecked();
        const bool record = row.record->isChecked();
        if (!display && !record)
            continue;
        const int k = trace_index_.value(QString::fromLatin1(row.name), -1);
        list.ids.append(row.item_id);
        // Output 1 and Output 2 are read with the others but own no trace:
        // they are neither plotted nor recorded.
        if (k < 0 || k >= TRACE_COUNT)
            continue;
        LiveTrace &trace = list.traces[k];
        trace.item_id = row.item_id;
        if (display) {
            trace.plotted = true;
            trace.curve_index = list.curve_count++;
        }
        if (record)
            trace.recorded = true;
    }

    for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f) {
        QComboBox *combo = frames_[f].item;
        QCheckBox *record = frames_[f].record;
        if (!combo || !record)
            continue;
        const QString text = combo->currentText();
        if (!record->isChecked() && text == QLatin1String("None"))
            continue;
        if (!trace_index_.contains(text))
            continue; // the frame shows no live value: nothing to read or record
        const int k = trace_index_.value(text);
        LiveTrace &trace = list.traces[k];
        trace.item_id = live_item_id(text);
        list.ids.append(trace.item_id);
        if (record->isChecked())
            trace.recorded = true;
    }
}

void LivePage::refresh_run_indicators()
{
    if (!run_indicators_ || !live_session_ || !run_active_)
        return;
    const qint64 period = live_session_->period_ms();
    const int interval = sample_interval_ms();
    run_indicators_->show_rate(live_session_->achieved_rate(),
                               interval < LiveSession::FASTEST_ROUND_MS
                                   ? tr("as fast as the line allows")
                                   : tr("one row every %1 s").arg(interval / 1000.0));

    // Short enough to sit under the button; the sentence is its tooltip.
    QString note;
    QString detail;
    const qint64 quiet = live_session_->quiet_ms();
    if (!live_session_->held_for().isEmpty()) {
        note = tr("Paused");
        detail = tr("Paused: %1").arg(live_session_->held_for());
    } else if (!live_session_->sample_list().ids.isEmpty() &&
               quiet > live_session_->stale_after_ms()) {
        note = tr("No data");
        detail = tr("No data for %1 s").arg(quiet / 1000);
    }
    run_indicators_->show_note(note, detail);

    for (int f = 0; f < DISPLAY_FRAME_COUNT - 1; ++f) {
        const QString name = frames_[f].item->currentText();
        const int id = live_item_id(name);
        if (id == 0 || live_item_name(id).isEmpty())
            continue;
        const bool stale = live_session_->stale(id);
        const QString why = stale ? tr("No reply for %1 s; a value is due every %2 s.")
                                        .arg(live_session_->quiet_ms(id) / 1000.0, 0, 'f', 1)
                                        .arg(period / 1000.0, 0, 'f', 1)
                                  : QString();
        run_indicators_->mark_frame(frames_[f].label, frames_[f].lcd, name, stale, why);
    }
}
