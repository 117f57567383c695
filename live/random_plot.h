// The live plot of the main window: one curve per plotted trace, x the
// sample number of each curve, axes stretched to fit every point so far.
#pragma once

#include "incremental_plot.h"

class QTimer;
class Zoomer;

class RandomPlot : public IncrementalPlot {
    Q_OBJECT
public:
    explicit RandomPlot(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    double xMax = 0.0;
    double yMin = 1e300;
    double yMax = -1e300;

    Zoomer *zoomer() const { return plotZoomer; }

signals:
    void running(bool on);

public slots:
    void clear();
    void stop();
    void append(int timeout, int count);
    void appendPoint(double y, int plotIndex);

private:
    QTimer *pointTimer = nullptr;
    int pointsLeft = 0;
    Zoomer *plotZoomer = nullptr;
};
