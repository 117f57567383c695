// One pane of the trend: a plot against wall-clock time whose curves break
// at gaps, grow point by point without a redraw of the plot, and can be
// zoomed into and scrolled while zoomed.
#pragma once

#include "scroll_zoomer.h"

#include <QPointF>
#include <QVector>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_series_data.h>

class QwtPlotDirectPainter;

// The points a curve draws: refilled whole when the plot is redrawn and
// appended to in between. A point with a NaN y separates two segments.
class TrendCurveData : public QwtArraySeriesData<QPointF> {
public:
    void set_points(const QVector<QPointF> &points);
    void append(const QPointF &point);
    QRectF boundingRect() const override;
    const QVector<QPointF> &points() const { return d_samples; }
};

class TrendCurve : public QwtPlotCurve {
public:
    explicit TrendCurve(const QString &title);
    TrendCurveData *points();
    const TrendCurveData *points() const;
    void set_color(const QColor &color);

protected:
    // Draws each unbroken run of points on its own; a lone point shows as
    // a dot.
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                    const QRectF &canvasRect, int from, int to) const override;
};

// Zooms within what the plot shows when the zoom begins, so that while the
// trend scrolls the zoom always starts from the current view.
class TrendZoomer : public ScrollZoomer {
    Q_OBJECT
public:
    explicit TrendZoomer(QWidget *canvas);

protected:
    void begin() override;
};

// The trend's canvas colour, and `color` as a trace is drawn on it: a
// colour too close to the canvas (black, dark blue) is lightened until it
// stands out (a contrast of at least 4.5 to 1), keeping its hue.
extern const QColor TREND_CANVAS;
QColor readable_on_canvas(const QColor &color);

class TrendPlot : public QwtPlot {
    Q_OBJECT
public:
    explicit TrendPlot(QWidget *parent = nullptr);

    TrendZoomer *zoomer() const { return zoomer_; }
    // Draws the newest point of `curve` (and the line to it) straight onto
    // the canvas.
    void draw_newest(TrendCurve *curve);
    // Width of the canvas in pixels, for thinning the points.
    int canvas_width() const;

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QwtPlotDirectPainter *painter_;
    TrendZoomer *zoomer_;
};
