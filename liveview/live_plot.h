// The live plot of the main window: one curve per plotted trace, x the
// sample number of each curve, axes stretched to fit every point so far.
#pragma once

#include "incremental_plot.h"

class Zoomer;

class LivePlot : public IncrementalPlot {
    Q_OBJECT
public:
    explicit LivePlot(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    Zoomer *zoomer() const { return plotZoomer; }

public slots:
    void clear();
    void appendPoint(double y, int plotIndex);

private:
    double xMax = 0.0;
    double yMin = 1e300;
    double yMax = -1e300;
    Zoomer *plotZoomer = nullptr;
};
