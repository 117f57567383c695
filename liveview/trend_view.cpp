/*
 * Collects each displayed value into a bounded series per trace (one per name and unit) and groups
 * traces by unit, or by name where there is none, into panes that each hold a plot and a legend of
 * checkboxes. All panes share one time window x0_..x1_. add_value appends the value, marks a gap
 * when a trace stalls, and then either scrolls the window and asks for a full redraw or paints
 * just the new point. Full redraws go through schedule_redraw, which flags a pane or every pane
 * and starts a 40 ms single-shot timer; redraw_now rebuilds the flagged panes from
 * TrendSeries::collect and aligns their axis and legend widths. A zoom in one pane resets the
 * other panes' zooms and sets the shared window; going back to the zoom's base restores the
 * earlier window or resumes following.
 */
#include "trend_view.h"

#include "file_dialogs.h"
#include "plain_text.h"
#include "safe_file.h"
#include "trend_plot.h"
#include "trend_series.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

namespace {

// The y of a break in a curve: a point whose y is NaN splits the line, the same marker that
// TrendSeries::collect uses for gaps.
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The window scrolls on by this share of its width at a time, so that a
// pane is redrawn whole only that often.
constexpr double SCROLL_SHARE = 0.1;
// Coalesces the redraws that a burst of replies asks for.
constexpr int REDRAW_DELAY_MS = 40;
// Period of legend_timer_, which rewrites the legend value texts at most this often and runs only
// while the dock is visible.
constexpr int LEGEND_MS = 500;
// A value that comes this many times its trace's usual interval late
// starts a new segment: the samples in between were never taken (ticks
// skipped behind a lost reply, a line that was away). The usual interval
// is the longest of the last few, since one tick may bring a value
// several times in quick succession.
constexpr double STALL_FACTOR = 2.5;
// With 8 intervals kept and at least 3 needed, intervals of 100, 100 and 300 ms give a usual
// interval of 300 ms, so a value 750 ms or more after the previous one starts a new segment.
constexpr int INTERVALS_KEPT = 8;
constexpr int INTERVALS_NEEDED = 3;

// Square legend icon: the border is drawn at size - 1 so its right and bottom edges fall inside
// the pixmap.
QIcon swatch(const QColor &color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(color);
    p.drawRect(0, 0, size - 1, size - 1);
    return QIcon(pixmap);
}

} // namespace

// Traces are found by name and unit only, so item_id and color come from the first value;
// add_value updates the color later. entry_dirty is set on each value and cleared when
// update_legends rewrites the text.
struct TrendView::Trace {
    QString name;
    QString unit;
    int item_id = -1;
    QColor color;
    TrendSeries series;
    Pane *pane = nullptr;
    TrendCurve *curve = nullptr; // belongs to the pane's plot
    QCheckBox *entry = nullptr;
    bool entry_dirty = true;
    // The last intervals between values, in ms (not those of a gap).
    double intervals[INTERVALS_KEPT] = {};
    // Keeps counting past INTERVALS_KEPT; add_value writes at count modulo INTERVALS_KEPT, so
    // intervals acts as a ring of the newest ones.
    int interval_count = 0;

    // The usual interval, 0 while too few are known.
    double usual_interval() const
    {
        if (interval_count < INTERVALS_NEEDED)
            return 0;
        // Only the filled slots are searched, so zeros left by a reset never count.
        return *std::max_element(intervals, intervals + std::min(interval_count, INTERVALS_KEPT));
    }

    // The value appears only once the series has a point, with 6 significant digits, e.g. "Temp
    // 21.5 K".
    QString legend_text() const
    {
        QString text = name + QStringLiteral("  ");
        if (series.appended() > 0)
            text += QString::number(series.last_value(), 'g', 6);
        if (!unit.isEmpty())
            text += QLatin1Char(' ') + unit;
        return text;
    }
};

// y0 and y1 start as an empty range, which no value can lie inside, so the first value painted
// into a new pane always asks for a redraw.
struct TrendView::Pane {
    QString key; // the unit, or the value's name where it has none
    QWidget *box = nullptr;
    TrendPlot *plot = nullptr;
    QWidget *legend = nullptr;
    QVBoxLayout *legend_layout = nullptr;
    QList<Trace *> traces;
    double y0 = 0, y1 = -1;
    bool dirty = false;

    ~Pane()
    {
        // The plot deletes its curves; the traces must not outlive them.
        delete box;
    }
};

// The combo box items must stay in the order of the Window enum, since indices are cast straight
// to it.
TrendView::TrendView(QWidget *parent) : QDockWidget(tr("Trend"), parent)
{
    setObjectName(QStringLiteral("trendDock"));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *bar = new QHBoxLayout;
    window_box_ = new QComboBox(body);
    window_box_->setObjectName(QStringLiteral("trendWindow"));
    window_box_->addItems({tr("Last 1 min"), tr("Last 10 min"), tr("Last 1 h"), tr("All")});
    window_box_->setCurrentIndex(window_);
    window_box_->setToolTip(tr("Time window"));
    pause_ = new QToolButton(body);
    pause_->setText(tr("Pause"));
    pause_->setCheckable(true);
    pause_->setToolTip(tr("Hold the time window still; values are still collected"));
    auto *save_button = new QToolButton(body);
    save_button->setText(tr("Save PNG..."));
    auto *clear_button = new QToolButton(body);
    clear_button->setText(tr("Clear"));
    clear_button->setToolTip(tr("Forget every trace"));
    bar->addWidget(window_box_);
    bar->addWidget(pause_);
    bar->addWidget(save_button);
    bar->addWidget(clear_button);
    bar->addStretch(1);
    layout->addLayout(bar);

    scroll_ = new QScrollArea(body);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panes_widget_ = new QWidget;
    panes_widget_->setObjectName(QStringLiteral("trendPanes"));
    panes_widget_->setAutoFillBackground(true);
    panes_layout_ = new QVBoxLayout(panes_widget_);
    panes_layout_->setContentsMargins(0, 0, 0, 0);
    panes_layout_->setSpacing(2);
    empty_label_ = new QLabel(tr("During a run every value that a display frame on the "
                                 "Display/Record tab shows is plotted here."),
                              panes_widget_);
    empty_label_->setWordWrap(true);
    empty_label_->setAlignment(Qt::AlignCenter);
    panes_layout_->addWidget(empty_label_, 1);
    scroll_->setWidget(panes_widget_);
    layout->addWidget(scroll_, 1);
    setWidget(body);

    redraw_timer_ = new QTimer(this);
    redraw_timer_->setSingleShot(true);
    redraw_timer_->setInterval(REDRAW_DELAY_MS);
    connect(redraw_timer_, &QTimer::timeout, this, &TrendView::redraw_now);
    legend_timer_ = new QTimer(this);
    legend_timer_->setInterval(LEGEND_MS);
    connect(legend_timer_, &QTimer::timeout, this, &TrendView::update_legends);

    connect(window_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { set_window(Window(index)); });
    connect(pause_, &QToolButton::toggled, this, &TrendView::set_paused);
    connect(save_button, &QToolButton::clicked, this, &TrendView::save);
    connect(clear_button, &QToolButton::clicked, this, &TrendView::clear);
    // Hidden, the trend only collects: no timer wakes the program for it.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && stale_)
            schedule_redraw();
        if (visible)
            legend_timer_->start();
        else
            legend_timer_->stop();
    });
}

TrendView::~TrendView()
{
    // Panes first: their plots own the curves the traces point to.
    panes_.clear();
    traces_.clear();
}

// Unitless values get a pane per name, and a unitless value whose name equals another value's unit
// shares that unit's pane.
TrendView::Pane *TrendView::pane_for(const QString &name, const QString &unit)
{
    const QString key = unit.isEmpty() ? name : unit;
    for (const auto &pane : panes_)
        if (pane->key == key)
            return pane.get();

    auto pane = std::make_unique<Pane>();
    Pane *p = pane.get();
    p->key = key;
    p->box = new QWidget(panes_widget_);
    auto *row = new QHBoxLayout(p->box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    p->plot = new TrendPlot(p->box);
    QwtText title(key);
    QFont title_font = font();
    title_font.setBold(false);
    title.setFont(title_font);
    p->plot->setAxisTitle(QwtPlot::yLeft, title);
    // Nine text lines tall at least, so a pane stays readable when many share the scroll area.
    p->box->setMinimumHeight(fontMetrics().height() * 9);
    row->addWidget(p->plot, 1);
    p->legend = new QWidget(p->box);
    p->legend_layout = new QVBoxLayout(p->legend);
    p->legend_layout->setContentsMargins(0, 4, 0, 4);
    p->legend_layout->setSpacing(2);
    p->legend_layout->addStretch(1);
    row->addWidget(p->legend, 0);

    // The hint shows only while there are no panes; clear shows it again.
    empty_label_->hide();
    panes_layout_->addWidget(p->box, 1);
    p->box->show();

    // A resize changes the time per pixel that redraw uses for its step, so the pane is rebuilt.
    connect(p->plot, &TrendPlot::resized, this, [this, p] { schedule_redraw(p); });
    connect(p->plot->zoomer(), &QwtPlotZoomer::zoomed, this, [this, p] { zoomed(p); });
    panes_.push_back(std::move(pane));
    return p;
}

TrendView::Trace *TrendView::trace_for(int item_id, const QString &name, const QString &unit,
                                       const QColor &color)
{
    // A second value with the same name and unit but another item_id joins the existing trace.
    for (const auto &trace : traces_)
        if (trace->name == name && trace->unit == unit)
            return trace.get();

    auto trace = std::make_unique<Trace>();
    Trace *t = trace.get();
    t->name = name;
    t->unit = unit;
    t->item_id = item_id;
    t->color = color;
    t->pane = pane_for(name, unit);
    t->curve = new TrendCurve(unit.isEmpty() ? name : name + QStringLiteral(" (") + unit + ')');
    t->curve->set_color(readable_on_canvas(color));
    t->curve->attach(t->pane->plot);
    t->pane->traces.append(t);

    t->entry = new QCheckBox(t->pane->legend);
    t->entry->setChecked(true);
    t->entry->setIcon(swatch(readable_on_canvas(color), fontMetrics().height() - 2));
    t->entry->setToolTip(tr("Show or hide this trace"));
    t->entry->setText(t->legend_text());
    // Above the stretch that keeps the entries at the top.
    t->pane->legend_layout->insertWidget(t->pane->legend_layout->count() - 1, t->entry);
    // A hidden curve is left out of the y range in redraw and is not painted in add_value.
    connect(t->entry, &QCheckBox::toggled, this, [this, t](bool on) {
        t->curve->setVisible(on);
        schedule_redraw(t->pane);
    });
    traces_.push_back(std::move(trace));
    schedule_redraw(t->pane);
    return t;
}

void TrendView::add_value(qint64 msecs, int item_id, const QString &name, const QString &unit,
                          double value, const QColor &color)
{
    Trace *t = trace_for(item_id, name, unit, color);
    Pane *p = t->pane;
    if (color != t->color) {
        t->color = color;
        t->curve->set_color(readable_on_canvas(color));
        t->entry->setIcon(swatch(readable_on_canvas(color), fontMetrics().height() - 2));
        schedule_redraw(p);
    }
    const auto at = double(msecs);
    // Intervals are learnt only between values in one segment; after a gap the count starts again.
    // For example, with a usual 100 ms, a value 300 ms late exceeds 250 ms and marks a gap.
    if (t->series.appended() > 0 && !t->series.gap_pending()) {
        const double interval = at - t->series.last_time();
        const double usual = t->usual_interval();
        if (usual > 0 && interval > usual * STALL_FACTOR) {
            t->series.mark_gap();
            t->interval_count = 0; // learnt again: the rate may have changed
        } else if (interval >= 1) {
            // Two frames showing one trace give it two values at one time;
            // that is no interval.
            t->intervals[t->interval_count % INTERVALS_KEPT] = interval;
            ++t->interval_count;
        }
    } else {
        t->interval_count = 0;
    }
    // Read before append: the incremental path below must put the NaN break before the new point.
    const bool gap = t->series.gap_pending();
    t->series.append(at, value);
    t->entry_dirty = true;
    // last_time rather than at, since the series takes a backwards time as the previous one's.
    latest_ = std::max(latest_, t->series.last_time());

    // While following, x1_ lies a tenth of the span past the latest value, so a window of 10 min
    // scrolls, and redraws every pane, roughly every 60 s.
    if (!have_range_ || (following() && latest_ > x1_)) {
        follow(latest_);
        schedule_redraw();
        return;
    }
    // Drawn by the redraw that is on its way, or by the next one.
    if (redraw_all_ || p->dirty || !isVisible() || !p->plot->isVisible()) {
        if (!isVisible())
            stale_ = true;
        return;
    }
    // Nothing to paint outside the window or on a hidden curve; a later redraw still finds the
    // value in the series.
    if (at < x0_ || at > x1_ || !t->curve->isVisible())
        return;
    // The y range must grow, which needs a full redraw of the pane.
    if (value < p->y0 || value > p->y1) {
        // A zoomed pane keeps its range; a value outside it does not show.
        if (!(zoomed_ && p->plot->zoomer()->zoomRectIndex() > 0))
            schedule_redraw(p);
        return;
    }
    // Appended to the curve's own data so that only the newest segment is painted, not the whole
    // pane.
    TrendCurveData *data = t->curve->points();
    if (gap)
        data->append(QPointF(at, NOT_A_NUMBER));
    data->append(QPointF(at, value));
    p->plot->draw_newest(t->curve);
    ++points_painted_;
}

// Only the series is marked; add_value sees the pending gap and adds the NaN break when it paints
// the next point.
void TrendView::mark_gap(int item_id)
{
    for (const auto &t : traces_)
        if (item_id < 0 || t->item_id == item_id)
            t->series.mark_gap();
}

// Zooms are reset while the panes still exist; panes go before traces because the plots own the
// curves that traces point to.
void TrendView::clear()
{
    reset_zoom();
    zoomed_ = false;
    panes_.clear();
    traces_.clear();
    have_range_ = false;
    latest_ = 0;
    x0_ = x1_ = 0;
    empty_label_->show();
}

// 0 for All, which follow handles by using the first time of any trace instead.
double TrendView::window_span() const
{
    switch (window_) {
    case LastMinute:
        return 60e3;
    case LastTenMinutes:
        return 600e3;
    case LastHour:
        return 3600e3;
    case All:
        break;
    }
    return 0;
}

// Starts from latest_, so with no values at all it returns latest_.
double TrendView::first_time() const
{
    double first = latest_;
    for (const auto &t : traces_)
        if (t->series.appended() > 0)
            first = std::min(first, t->series.first_time());
    return first;
}

// For All with values from 0 to 100 s, x0_ = 0 and x1_ = 100 s + max(10 s, 10 s) = 110 s; for the
// last minute, x1_ = latest + 6 s and x0_ = x1_ - 60 s.
void TrendView::follow(double latest)
{
    if (window_ == All) {
        const double first = first_time();
        x0_ = first;
        x1_ = latest + std::max((latest - first) * SCROLL_SHARE, 10e3);
    } else {
        const double span = window_span();
        x1_ = latest + span * SCROLL_SHARE;
        x0_ = x1_ - span;
    }
    have_range_ = true;
}

void TrendView::frozen_window_changed()
{
    // Paused: the window keeps its right edge and takes the new width.
    if (window_ == All)
        x0_ = first_time();
    else
        x0_ = x1_ - window_span();
}

// Before the first value only the choice is stored; reset_zoom with no pane also clears zoomed_.
void TrendView::set_window(Window window)
{
    window_ = window;
    if (window_box_->currentIndex() != window)
        window_box_->setCurrentIndex(window);
    reset_zoom();
    if (!have_range_)
        return;
    if (paused_)
        frozen_window_changed();
    else
        follow(latest_);
    schedule_redraw();
}

// Resuming while zoomed keeps the zoomed interval; following begins again when the zoom returns to
// its base.
void TrendView::set_paused(bool on)
{
    paused_ = on;
    if (pause_->isChecked() != on)
        pause_->setChecked(on);
    if (!on && !zoomed_ && have_range_) {
        follow(latest_);
        schedule_redraw();
    }
}

// An active timer is not restarted, so a burst of requests is drawn at most 40 ms after the first
// one.
void TrendView::schedule_redraw(Pane *pane)
{
    if (pane)
        pane->dirty = true;
    else
        redraw_all_ = true;
    if (!redraw_timer_->isActive())
        redraw_timer_->start();
}

void TrendView::flush()
{
    if (redraw_timer_->isActive()) {
        redraw_timer_->stop();
        redraw_now();
    }
}

// While hidden nothing is drawn and stale_ is set; the next redraw rebuilds every pane, since none
// of their points were painted.
void TrendView::redraw_now()
{
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    for (const auto &pane : panes_) {
        if (redraw_all_ || pane->dirty || stale_)
            redraw(pane.get());
    }
    redraw_all_ = false;
    stale_ = false;
    align_panes();
}

// Runs after every full redraw and legend update, since either can change an axis label or a
// legend text width.
void TrendView::align_panes()
{
    // The panes share one time axis: their canvases must start and end at
    // the same x, so the y axes and the legends get the widest one's width.
    int legend_width = 0;
    double extent = 0;
    for (const auto &pane : panes_) {
        legend_width = std::max(legend_width, pane->legend->sizeHint().width());
        const QwtScaleWidget *axis = pane->plot->axisWidget(QwtPlot::yLeft);
        extent = std::max(extent, axis->scaleDraw()->extent(axis->font()));
    }
    for (const auto &pane : panes_) {
        // Widths only grow, so that a value with fewer digits does not make
        // the plots jump.
        if (pane->legend->minimumWidth() < legend_width)
            pane->legend->setMinimumWidth(legend_width);
        QwtScaleWidget *axis = pane->plot->axisWidget(QwtPlot::yLeft);
        if (axis->scaleDraw()->minimumExtent() < extent) {
            axis->scaleDraw()->setMinimumExtent(extent);
            pane->plot->updateLayout();
        }
    }
}

// step is time per canvas pixel: 600,000 ms over 600 px gives 1,000 ms, so collect keeps at most
// the smallest and largest value per pixel.
void TrendView::redraw(Pane *p)
{
    p->dirty = false;
    if (!have_range_)
        return;
    const double step = (x1_ - x0_) / p->plot->canvas_width();
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    QVector<QPointF> points;
    for (Trace *t : p->traces) {
        points.clear();
        t->series.collect(x0_, x1_, step, &points);
        if (t->curve->isVisible()) {
            for (const QPointF &pt : points) {
                // collect adds one point past each end; those reach the edges but must not widen
                // the y range.
                if (qIsNaN(pt.y()) || pt.x() < x0_ || pt.x() > x1_)
                    continue;
                lo = std::min(lo, pt.y());
                hi = std::max(hi, pt.y());
            }
        }
        t->curve->points()->set_points(points);
    }

    const bool zoomed_here = zoomed_ && p->plot->zoomer()->zoomRectIndex() > 0;
    // A zoomed pane keeps the zoomer's y scale, and y0 and y1 are copied from it so that add_value
    // tests new values against what is shown.
    if (zoomed_here) {
        const QwtScaleDiv &y = p->plot->axisScaleDiv(QwtPlot::yLeft);
        p->y0 = std::min(y.lowerBound(), y.upperBound());
        p->y1 = std::max(y.lowerBound(), y.upperBound());
    } else {
        // No visible point in the window: a nominal 0 to 1 range.
        if (lo > hi) {
            lo = 0;
            hi = 1;
        }
        // A flat trace has no spread, so the pad comes from its size: all values at 50 give 49.95
        // to 50.05.
        double pad = (hi - lo) * 0.1;
        if (pad <= 0)
            pad = std::max(std::abs(hi) * 1e-3, 1e-6);
        p->y0 = lo - pad;
        p->y1 = hi + pad;
        p->plot->setAxisScale(QwtPlot::yLeft, p->y0, p->y1);
    }
    p->plot->setAxisScale(QwtPlot::xBottom, x0_, x1_);
    p->plot->replot();
    ++full_redraws_;
}

// reset_zoom zooms the other panes back to their base, which emits zoomed again; syncing_ makes
// those calls return at once.
void TrendView::zoomed(Pane *pane)
{
    if (syncing_)
        return;
    TrendZoomer *zoomer = pane->plot->zoomer();
    if (zoomer->zoomRectIndex() == 0) {
        // Back at the start of the zoom: the window it was taken from.
        zoomed_ = false;
        if (following()) {
            follow(latest_);
        } else {
            x0_ = frozen_x0_;
            x1_ = frozen_x1_;
        }
    } else {
        if (!zoomed_) {
            // Saved only on the first zoom step, so going back from any depth restores the window
            // from before the zoom.
            frozen_x0_ = x0_;
            frozen_x1_ = x1_;
        }
        zoomed_ = true;
        reset_zoom(pane);
        const QRectF rect = zoomer->zoomRect();
        x0_ = rect.left();
        x1_ = rect.right();
    }
    schedule_redraw();
    // Redrawn at once so that every pane shows the new interval together with the zoomed one.
    flush();
}

// Clears the zoom of every pane but except; only a call without except also clears zoomed_.
void TrendView::reset_zoom(Pane *except)
{
    syncing_ = true;
    for (const auto &pane : panes_) {
        if (pane.get() == except)
            continue;
        TrendZoomer *zoomer = pane->plot->zoomer();
        if (zoomer->zoomRectIndex() > 0) {
            zoomer->zoom(0);
            zoomer->setZoomBase(false);
        }
    }
    syncing_ = false;
    if (!except)
        zoomed_ = false;
}

// Only traces with new values since the last pass get new text.
void TrendView::update_legends()
{
    if (!isVisible())
        return; // the texts catch up once the trend shows
    for (const auto &t : traces_) {
        if (!t->entry_dirty)
            continue;
        t->entry_dirty = false;
        t->entry->setText(t->legend_text());
    }
    align_panes();
}

// Each series pointer stays valid until clear or the view's destruction.
QVector<TrendView::TraceInfo> TrendView::traces() const
{
    QVector<TraceInfo> list;
    for (const auto &t : traces_)
        list.append(TraceInfo{t->name, t->unit, t->item_id, t->color, &t->series});
    return list;
}

const TrendSeries *TrendView::series(const QString &name, const QString &unit) const
{
    for (const auto &t : traces_)
        if (t->name == name && t->unit == unit)
            return &t->series;
    return nullptr;
}

int TrendView::pane_count() const
{
    return int(panes_.size());
}

QwtPlot *TrendView::pane_plot(int index) const
{
    return index >= 0 && index < int(panes_.size()) ? panes_[size_t(index)]->plot : nullptr;
}

// A waiting redraw and the legend texts are brought up to date first, so the picture shows the
// newest values.
bool TrendView::save_png(const QString &path, QString *error)
{
    flush();
    update_legends();
    const QPixmap picture = panes_widget_->grab();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded in memory first, so that no file is touched when the picture cannot be made.
    if (!picture.save(&buffer, "PNG")) {
        if (error)
            *error = tr("The picture could not be made.");
        return false;
    }
    QString target;
    return safe_file::user_target(path, &target, error) && safe_file::replace(target, png, error);
}

void TrendView::save()
{
    const QString path =
        save_file_dialog ? save_file_dialog()
                         : file_dialogs::save_name(this, file_dialogs::Kind::Picture,
                                                   tr("Save Trend"), tr("PNG pictures (*.png)"));
    // An empty path means the dialog was cancelled; nothing is saved and no message is shown.
    if (path.isEmpty())
        return;
    QString error;
    if (!save_png(path, &error))
        plain_text::message(this, QMessageBox::Warning, tr("Save Trend"), error);
}
