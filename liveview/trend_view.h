// The "Trend" dock: every value a display frame shows during a run, in the
// frame's unit, against wall-clock time. Values of one unit share a pane
// with a y axis in that unit; each pane's legend names its traces with the
// current value and unit. The time window scrolls (last 1 min, 10 min, 1 h
// or all), can be paused, zoomed and scrolled while zoomed, and the picture
// can be saved as PNG.
//
// New points are painted onto the canvas as they come; a pane is redrawn
// whole only when the window scrolls on (every tenth of its width), when a
// value leaves its y range, and on resizes, zooms and choices. Memory stays
// bounded however long a run lasts (see TrendSeries).
#pragma once

#include <QColor>
#include <QDockWidget>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QwtPlot;
class TrendSeries;

class TrendView : public QDockWidget {
    Q_OBJECT
public:
    enum Window { LastMinute, LastTenMinutes, LastHour, All };

    explicit TrendView(QWidget *parent = nullptr);
    ~TrendView() override;

    // One value as a display frame showed it: at `msecs` (ms since the
    // epoch), item `item_id` under the frame's name, in `unit` (empty for
    // values without one), drawn in `color`.
    void add_value(qint64 msecs, int item_id, const QString &name, const QString &unit,
                   double value, const QColor &color);
    // The next value of item `item_id` (-1: of every item) is not joined
    // to the ones before: a reply was lost, the line was lost, a run ended.
    void mark_gap(int item_id = -1);
    void clear();

    void set_window(Window window);
    Window window() const { return window_; }
    void set_paused(bool on);
    bool paused() const { return paused_; }

    bool save_png(const QString &path, QString *error = nullptr);
    // Used instead of the file dialog when set (tests); an empty name
    // counts as a cancelled dialog.
    std::function<QString()> save_file_dialog;

    // What the trend holds, for tests and measurements.
    struct TraceInfo {
        QString name;
        QString unit;
        int item_id;
        QColor color;
        const TrendSeries *series;
    };
    QVector<TraceInfo> traces() const;
    const TrendSeries *series(const QString &name, const QString &unit) const;
    int pane_count() const;
    QwtPlot *pane_plot(int index) const;
    // The time interval shown (ms since the epoch).
    double shown_from() const { return x0_; }
    double shown_to() const { return x1_; }
    // How many times a pane was redrawn whole since the view was made.
    qint64 full_redraws() const { return full_redraws_; }
    // How many points were painted one by one.
    qint64 points_painted() const { return points_painted_; }
    // Carries out a redraw that is waiting, now.
    void flush();

public slots:
    void save();

private:
    struct Trace;
    struct Pane;

    Trace *trace_for(int item_id, const QString &name, const QString &unit, const QColor &color);
    Pane *pane_for(const QString &name, const QString &unit);
    bool following() const { return !paused_ && !zoomed_; }
    void follow(double latest);
    void frozen_window_changed();
    void schedule_redraw(Pane *pane = nullptr);
    void redraw_now();
    void redraw(Pane *pane);
    void zoomed(Pane *pane);
    void reset_zoom(Pane *except = nullptr);
    void update_legends();
    void align_panes();
    double window_span() const;
    double first_time() const;

    std::vector<std::unique_ptr<Trace>> traces_;
    std::vector<std::unique_ptr<Pane>> panes_;

    QComboBox *window_box_;
    QToolButton *pause_;
    QScrollArea *scroll_;
    QWidget *panes_widget_;
    QVBoxLayout *panes_layout_;
    QLabel *empty_label_;
    QTimer *redraw_timer_;
    QTimer *legend_timer_;

    Window window_ = LastTenMinutes;
    bool paused_ = false;
    bool zoomed_ = false;
    bool have_range_ = false;
    bool redraw_all_ = false;
    bool stale_ = false; // hidden while points came
    bool syncing_ = false;
    double x0_ = 0, x1_ = 0;
    double frozen_x0_ = 0, frozen_x1_ = 0; // the interval before a zoom
    double latest_ = 0;
    qint64 full_redraws_ = 0;
    qint64 points_painted_ = 0;
};
