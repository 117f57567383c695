// A plot of any number of curves that can add one point to one curve and
// draw just that point, without redrawing the whole canvas.
#pragma once

#include <QColor>
#include <QList>
#include <QVector>
#include <qwt_plot.h>

class QwtPlotCurve;
class QwtPlotDirectPainter;

// Point store of one curve. The curve draws straight from these vectors, so
// they grow in steps of 100 and must not move between two appends.
struct CurveBuffer {
    int count = 0;
    QVector<double> x;
    QVector<double> y;
};

class IncrementalPlot : public QwtPlot {
    Q_OBJECT
public:
    explicit IncrementalPlot(QWidget *parent = nullptr);
    ~IncrementalPlot() override;

    // Appends n white curves behind the existing ones.
    void createCurves(int n);
    void setCurveColor(int curve, const QColor &color);
    // Returns the curve's new point count; the point's x is its position.
    int addPoint(double y, int curve);
    void removeCurves();

    int curveCount() const { return curves.size(); }
    const QwtPlotCurve *curve(int index) const { return curves.value(index); }
    const CurveBuffer &curveBuffer(int index) const { return curve_buffers.at(index); }

protected:
    QList<CurveBuffer> curve_buffers;
    QList<QwtPlotCurve *> curves;

private:
    QwtPlotDirectPainter *directPainter = nullptr;
};
