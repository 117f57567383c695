// The Display/Record and Plot tabs: the display frames and what fills them,
// the trace colours and their pickers, the live plot, the feed of the trend
// and the run with its recording. It binds the form's widgets by their
// object names and asks the rest of the window only through the hooks it is
// given.
#pragma once

#include "live_items.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTextStream>
#include <functional>
#include <memory>

namespace Ui {
class MainWindowClass;
}

class LivePlot;
class LiveSession;
class ProcessorSession;
class QCheckBox;
class QComboBox;
class QLCDNumber;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class Recorder;
class RunIndicators;

// Frames 1 to 11 stand on the Display/Record tab, frame 12 on the Debug tab.
constexpr int DISPLAY_FRAME_COUNT = 12;

// One display frame: the item it shows, the unit, whether it is recorded,
// the number and the caption.
struct DisplayFrame {
    QComboBox *item = nullptr;
    QComboBox *units = nullptr;
    QCheckBox *record = nullptr;
    QLCDNumber *lcd = nullptr;
    QLabel *label = nullptr;
};

class LivePage : public QObject {
    Q_OBJECT

public:
    // `window` is the parent of the page's dialogs and message boxes.
    LivePage(Ui::MainWindowClass &ui, ProcessorSession *session, QWidget *window,
             QObject *parent = nullptr);
    ~LivePage() override;

    // Asked before each sample round: a non-empty answer (a configuration
    // save or upload draining) holds sampling back and says why.
    void set_hold_check(std::function<QString()> check) { hold_check_ = std::move(check); }

    // When set, asked for the recording file name instead of the file
    // dialog, and for a picked colour instead of the colour dialog (tests).
    std::function<QString()> record_file_dialog;
    std::function<QColor()> color_dialog;

    // ---- colours ----
    // Sets the colour of trace `trace` (0 .. 10) and paints its picker.
    void set_trace_color(int trace, const QColor &color);
    QColor trace_color(int trace) const;
    // "Output 1" and "Output 2" have picker rows but no trace; their
    // pickers keep a colour of their own.
    QColor output_color(int output) const;

    // ---- display frames ----
    // Frame `index` 0 .. 11 (frame index + 1 on the form).
    const DisplayFrame &frame(int index) const { return frames_[index]; }
    // The trace a frame item's name stands for; -1 for none.
    int trace_of(const QString &name) const { return trace_index_.value(name, -1); }
    // A value of a live item arrived, whoever asked for it: shown on the
    // frames that show the item, with the page's clock.
    void show_on_frames(int id, const QString &text);
    // A value of the run as it arrives: on the frames, and into the
    // recording's open row, the trend and the plot.
    void show_display_value(int id, const QString &text, int trace);

    // ---- the run ----
    bool running() const { return run_active_; }
    // DisplaySampleRate seconds -> ms; -1 when the text is no finite number.
    int sample_interval_ms() const;
    // The rounds of a run, its recording file and what the tab shows about
    // it; created with the first run (or sample list).
    void create_run_parts();
    // The run's sample list and traces from the Plot tab's rows and the
    // display frames, into the live session.
    void build_sample_list();
    LiveSession *live_session() const { return live_session_; }
    Recorder *recorder() const { return recorder_.get(); }
    RunIndicators *run_indicators() const { return run_indicators_; }
    LivePlot *plot() const { return plot_; }
    const QFile &record_file() const { return record_file_; }
    // Rows the recording of the current (or last) run holds.
    int rows_recorded() const { return rows_recorded_; }

signals:
    // A value of the run as a display frame shows it, for the trend: at
    // `msecs` since the epoch, in `unit`, drawn in `color`.
    void trendValue(qint64 msecs, int item_id, const QString &name, const QString &unit,
                    double value, const QColor &color);

private:
    void connect_widgets();
    void connect_color_pickers();
    void bind_frames();

    void fill_display_frame(const QString &name, const DisplayFrame &frame);
    void fill_next_display_frame(const QString &name, int index);
    void clear_all_frames();
    void add_all_frames();
    void take_sample(int id, const QString &text, int trace, const QDateTime &at);

    // A sample rate typed below 0 or above 60 s becomes the limit.
    static void clamp_sample_rate(QLineEdit *field);
    void run_or_stop();
    void write_record_row();
    void set_live_selection_enabled(bool enabled);
    void refresh_run_indicators();

    QColor pick_color();
    void pick_trace_color(QPushButton *button, const QString &name);
    void pick_output_color(QPushButton *button, int output);

    Ui::MainWindowClass *ui_;
    ProcessorSession *session_;
    QWidget *window_;
    std::function<QString()> hold_check_;

    DisplayFrame frames_[DISPLAY_FRAME_COUNT];
    QMap<QString, int> trace_index_;   // "Density" -> 0 ... "API Gravity" -> 10
    QColor trace_colors_[TRACE_COUNT]; // of the curves and the trend
    QColor output_colors_[2];
    LivePlot *plot_ = nullptr;

    bool run_active_ = false;
    int rows_recorded_ = 0;
    LiveSession *live_session_ = nullptr;
    // The stream is flushed into the file before the file closes.
    QFile record_file_;
    QTextStream record_stream_;
    std::unique_ptr<Recorder> recorder_;
    RunIndicators *run_indicators_ = nullptr;
};
