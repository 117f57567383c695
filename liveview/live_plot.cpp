#include "live_plot.h"

#include "scroll_zoomer.h"

#include <QPen>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_div.h>

LivePlot::LivePlot(QWidget *parent) : IncrementalPlot(parent)
{
    setFrameStyle(QFrame::NoFrame);
    setLineWidth(0);
    if (auto *c = qobject_cast<QwtPlotCanvas *>(canvas()))
        c->setLineWidth(2);
    plotLayout()->setAlignCanvasToScales(true);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(Qt::gray, 0, Qt::DotLine));
    grid->attach(this);

    setCanvasBackground(QColor(29, 100, 141, 255));

    setAxisScale(QwtPlot::xBottom, 0, 100, 0);
    setAxisScale(QwtPlot::yLeft, -100, 100, 0);
    replot();

    // The canvas owns the zoomer.
    plotZoomer = new Zoomer(canvas());
    plotZoomer->setRubberBandPen(QPen(Qt::red, 2, Qt::DotLine));
    plotZoomer->setTrackerPen(QPen(Qt::red));
}

QSize LivePlot::sizeHint() const
{
    return QSize(335, 400);
}

void LivePlot::clear()
{
    removeCurves();
    xMax = 0.0;
    yMin = 1e300;
    yMax = -1e300;
    replot();
}

void LivePlot::appendPoint(double y, int plotIndex)
{
    // Only curves handed out for the current run may be fed.
    if (plotIndex < 0 || plotIndex >= curveCount())
        return;
    const int n = addPoint(y, plotIndex);
    if (n > xMax)
        xMax = n;
    if (y < yMin)
        yMin = y;
    if (y > yMax)
        yMax = y;

    setAxisScale(QwtPlot::xBottom, 0, xMax, 0);
    // The scale engine turns an empty interval into 0 ... 0, which would
    // move the axis away from the only value there is; keep it in place.
    if (yMin == yMax)
        setAxisScaleDiv(QwtPlot::yLeft, QwtScaleDiv(yMin, yMax));
    else
        setAxisScale(QwtPlot::yLeft, yMin, yMax, 0);

    replot();
    if (auto *c = qobject_cast<QwtPlotCanvas *>(canvas()))
        c->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
}
