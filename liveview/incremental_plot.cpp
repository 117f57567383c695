#include "incremental_plot.h"

#include <QPen>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_directpainter.h>
#include <qwt_symbol.h>

namespace {
QwtSymbol *dot_symbol(const QColor &color)
{
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(color), QPen(color), QSize(5, 5));
}
} // namespace

IncrementalPlot::IncrementalPlot(QWidget *parent) : QwtPlot(parent)
{
    // Without auto replot, attaching or feeding a curve does not redraw the whole canvas.
    setAutoReplot(false);
    directPainter = new QwtPlotDirectPainter(this);
}

IncrementalPlot::~IncrementalPlot()
{
    // Detach first so that the plot's own item list never holds a dangling
    // curve while the base class tears down.
    qDeleteAll(curves);
    curves.clear();
    curve_buffers.clear();
}

void IncrementalPlot::createCurves(int n)
{
    for (int i = 0; i < n; ++i) {
        // The buffer and its curve are appended together so their indices stay matched.
        curve_buffers.append(CurveBuffer());
        auto *c = new QwtPlotCurve(QStringLiteral("new plot"));
        curves.append(c);
        c->setStyle(QwtPlotCurve::Lines);
        c->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
        c->setPen(QPen(Qt::white));
        c->setSymbol(dot_symbol(Qt::white));
        c->attach(this);
    }
}

void IncrementalPlot::setCurveColor(int curve, const QColor &color)
{
    if (curve < 0 || curve >= curves.size())
        return;
    QwtPlotCurve *c = curves[curve];
    c->setPen(QPen(color));
    c->setSymbol(dot_symbol(color));
}

int IncrementalPlot::addPoint(double y, int curve)
{
    if (curve < 0 || curve >= curves.size())
        return 0;
    CurveBuffer &buf = curve_buffers[curve];
    const int n = buf.count + 1;
    // Capacity rounds up to the next hundred: the first point asks for 100 slots, and the
    // hundredth point (n 100) asks for 200.
    const int wanted = (n / 100 + 1) * 100;
    if (buf.x.size() < wanted) {
        buf.x.resize(wanted);
        buf.y.resize(wanted);
    }
    buf.x[buf.count] = buf.count;
    buf.y[buf.count] = y;
    buf.count = n;

    QwtPlotCurve *c = curves[curve];
    // Called on every append because the resize above may move the arrays the curve draws from.
    c->setRawSamples(buf.x.constData(), buf.y.constData(), buf.count);

    // Draw only the new point, past the canvas' backing store.
    auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas());
    // The backing store is switched off while painting and then restored, so the direct paint
    // reaches the screen.
    const bool cached = plotCanvas && plotCanvas->testPaintAttribute(QwtPlotCanvas::BackingStore);
    if (plotCanvas)
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    const int size = static_cast<int>(c->dataSize());
    // Paints only the point at index size - 1, the one just added.
    directPainter->drawSeries(c, size - 1, size - 1);
    if (plotCanvas)
        plotCanvas->setPaintAttribute(QwtPlotCanvas::BackingStore, cached);

    return buf.count;
}

void IncrementalPlot::removeCurves()
{
    // Buffers and curves are cleared together so their indices stay matched.
    curve_buffers.clear();
    qDeleteAll(curves);
    curves.clear();
    replot();
}
