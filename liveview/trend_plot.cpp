/*
 * Builds the trend's plot pieces. TrendCurveData caches a bounding rectangle that skips NaN gap
 * markers and is marked stale on every change. TrendCurve splits each draw at those markers and
 * shows a lone point as a dot. TrendZoomer resets its base to the current view when a zoom starts
 * from the base, and TimeTracker adds a time and value readout. TrendPlot builds the dark canvas,
 * time axis, grid and zoomer, and draw_newest paints just the newest segment through a direct
 * painter.
 */
#include "trend_plot.h"

#include <QPainter>
#include <QPen>
#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_directpainter.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_map.h>

void TrendCurveData::set_points(const QVector<QPointF> &points)
{
    d_samples = points;
    // A width of -1 marks the cached rectangle stale; boundingRect recomputes it on the next call.
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
}

void TrendCurveData::append(const QPointF &point)
{
    d_samples.append(point);
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
}

QRectF TrendCurveData::boundingRect() const
{
    // A width of 0, as when every point shares one x, still counts as cached; with no non-NaN
    // point the result stays stale and is recomputed each call.
    if (d_boundingRect.width() >= 0.0)
        return d_boundingRect;
    double x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool any = false;
    for (const QPointF &p : d_samples) {
        // Gap markers carry a NaN y and are left out so that they do not stretch the rectangle.
        if (qIsNaN(p.y()))
            continue;
        if (!any) {
            x0 = x1 = p.x();
            y0 = y1 = p.y();
            any = true;
            continue;
        }
        x0 = qMin(x0, p.x());
        x1 = qMax(x1, p.x());
        y0 = qMin(y0, p.y());
        y1 = qMax(y1, p.y());
    }
    d_boundingRect = any ? QRectF(x0, y0, x1 - x0, y1 - y0) : QRectF(0.0, 0.0, -1.0, -1.0);
    return d_boundingRect;
}

TrendCurve::TrendCurve(const QString &title) : QwtPlotCurve(title)
{
    // points() casts data() back to TrendCurveData, so the data must stay of that type.
    setData(new TrendCurveData);
    setStyle(QwtPlotCurve::Lines);
    setRenderHint(QwtPlotItem::RenderAntialiased, false);
    setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    setPaintAttribute(QwtPlotCurve::ClipPolygons, true);
}

TrendCurveData *TrendCurve::points()
{
    return static_cast<TrendCurveData *>(data());
}

const TrendCurveData *TrendCurve::points() const
{
    return static_cast<const TrendCurveData *>(data());
}

void TrendCurve::set_color(const QColor &color)
{
    setPen(QPen(color, 2));
}

void TrendCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                            const QRectF &canvasRect, int from, int to) const
{
    const QVector<QPointF> &p = points()->points();
    // A negative to means the end of the series.
    if (to < 0 || to >= p.size())
        to = p.size() - 1;
    from = qMax(from, 0);
    int start = from;
    // The loop runs one past to so the last run is drawn too. Example: y = 1, NaN, 3, 4, NaN, 6
    // gives a dot at 0, a line over 2 to 3, and a dot at 5.
    for (int i = from; i <= to + 1; ++i) {
        if (i <= to && !qIsNaN(p[i].y()))
            continue;
        const int last = i - 1;
        if (last > start) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, start, last);
        } else if (last == start) {
            // A lone point between two gaps.
            const QPointF at(xMap.transform(p[start].x()), yMap.transform(p[start].y()));
            painter->save();
            painter->setPen(Qt::NoPen);
            painter->setBrush(pen().color());
            // With the width-2 pen set_color gives, the dot's radius is 2.
            const double r = qMax(1.5, pen().widthF());
            painter->drawEllipse(at, r, r);
            painter->restore();
        }
        start = i + 1;
    }
}

TrendZoomer::TrendZoomer(QWidget *canvas) : ScrollZoomer(canvas) {}

void TrendZoomer::begin()
{
    // With no zoom active, the base becomes the current view without a replot, so each zoom stack
    // starts from what is on screen.
    if (zoomRectIndex() == 0)
        setZoomBase(false);
    ScrollZoomer::begin();
}

namespace {

class TimeTracker : public TrendZoomer {
public:
    using TrendZoomer::TrendZoomer;

protected:
    QwtText trackerTextF(const QPointF &pos) const override
    {
        // Shows the x position as local time to the second, and y to six significant digits.
        const QDateTime at = QwtDate::toDateTime(pos.x(), Qt::LocalTime);
        QwtText text(at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                     QString::number(pos.y(), 'g', 6));
        text.setBackgroundBrush(QColor(255, 255, 255, 200));
        return text;
    }
};

} // namespace

const QColor TREND_CANVAS(32, 36, 40);

namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor &c)
{
    auto linear = [](double v) {
        // Turns an sRGB channel into linear light before the weighted sum.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

QColor readable_on_canvas(const QColor &color)
{
    constexpr double LEAST = 4.5;
    QColor c = color.isValid() ? color : QColor(Qt::white);
    c.setAlpha(255);
    // Blends towards white in steps of 5%, always from the original colour, not the previous step;
    // step 20 reaches pure white.
    for (int step = 1; step <= 20 && contrast(c, TREND_CANVAS) < LEAST; ++step) {
        const double t = step / 20.0; // towards white, the canvas being dark
        c = QColor::fromRgbF(color.redF() + (1 - color.redF()) * t,
                             color.greenF() + (1 - color.greenF()) * t,
                             color.blueF() + (1 - color.blueF()) * t);
    }
    return c;
}

TrendPlot::TrendPlot(QWidget *parent) : QwtPlot(parent)
{
    // Replots happen only when asked for, so changes to the data do not each redraw the plot.
    setAutoReplot(false);
    setFrameStyle(QFrame::NoFrame);

    auto *canvas = new QwtPlotCanvas;
    // Points are painted onto the canvas as they come; a backing store
    // would have to be redrawn whole.
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setLineWidth(1);
    canvas->setToolTip(tr("Drag to zoom in; right-click to zoom out again"));
    setCanvas(canvas);
    setCanvasBackground(TREND_CANVAS);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(QColor(96, 102, 110), 0, Qt::DotLine));
    grid->attach(this);

    auto *time_draw = new QwtDateScaleDraw(Qt::LocalTime);
    time_draw->setDateFormat(QwtDate::Millisecond, QStringLiteral("hh:mm:ss"));
    time_draw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    time_draw->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
    time_draw->setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
    time_draw->setDateFormat(QwtDate::Day, QStringLiteral("ddd hh:mm"));
    setAxisScaleDraw(QwtPlot::xBottom, time_draw);
    setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    setAxisMaxMinor(QwtPlot::xBottom, 2);
    setAxisMaxMajor(QwtPlot::yLeft, 4);
    plotLayout()->setAlignCanvasToScales(true);

    // Used by draw_newest to paint onto the canvas without a full replot.
    painter_ = new QwtPlotDirectPainter(this);

    zoomer_ = new TimeTracker(this->canvas());
    zoomer_->setRubberBandPen(QPen(Qt::red, 2, Qt::DotLine));
    zoomer_->setTrackerPen(QPen(Qt::black)); // on the text's light background
    zoomer_->setTrackerMode(QwtPicker::AlwaysOn);
}

void TrendPlot::draw_newest(TrendCurve *curve)
{
    const QVector<QPointF> &p = curve->points()->points();
    const int n = p.size();
    if (n == 0 || qIsNaN(p[n - 1].y()))
        return;
    // Example: with 10 points and point 8 valid, points 8 to 9 are painted, giving the line to the
    // newest; after a gap only point 9 is painted, as a dot.
    const int from = n >= 2 && !qIsNaN(p[n - 2].y()) ? n - 2 : n - 1;
    painter_->drawSeries(curve, from, n - 1);
}

int TrendPlot::canvas_width() const
{
    // Never returns 0, so dividing by it is always possible.
    return qMax(1, canvas()->contentsRect().width());
}

void TrendPlot::resizeEvent(QResizeEvent *event)
{
    // Emitted after the base handling so listeners see the new geometry.
    QwtPlot::resizeEvent(event);
    emit resized();
}
