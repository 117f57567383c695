// Placeholder for the live plot until the plot classes land.
#pragma once

#include <qwt_plot.h>

class RandomPlot : public QwtPlot {
    Q_OBJECT
public:
    explicit RandomPlot(QWidget *parent = nullptr) : QwtPlot(parent) {}
    void createCurves(int) {}
    void setCurveColor(int, const QColor &) {}
public slots:
    void clear() {}
    void stop() {}
    void appendPoint(double, int) {}
};
