// Plot zoomers that show scroll bars on the canvas while zoomed in, so that
// the zoomed view can be moved across the whole plot.
#pragma once

#include <qwt_plot_zoomer.h>

class ScrollBar;

class ScrollZoomer : public QwtPlotZoomer {
    Q_OBJECT
public:
    enum ScrollBarPosition { AttachedToScale, OppositeToScale };

    explicit ScrollZoomer(QWidget *canvas);
    ~ScrollZoomer() override;

    ScrollBar *horizontalScrollBar() const;
    ScrollBar *verticalScrollBar() const;

    void setHScrollBarMode(Qt::ScrollBarPolicy policy);
    void setVScrollBarMode(Qt::ScrollBarPolicy policy);
    Qt::ScrollBarPolicy vScrollBarMode() const;
    Qt::ScrollBarPolicy hScrollBarMode() const;

    void setHScrollBarPosition(ScrollBarPosition position);
    void setVScrollBarPosition(ScrollBarPosition position);
    ScrollBarPosition hScrollBarPosition() const;
    ScrollBarPosition vScrollBarPosition() const;

    QWidget *cornerWidget() const { return corner; }
    virtual void setCornerWidget(QWidget *widget);

    bool eventFilter(QObject *object, QEvent *event) override;

    void rescale() override;

protected:
    virtual ScrollBar *scrollBar(Qt::Orientation orientation);
    virtual void updateScrollBars();
    virtual void layoutScrollBars(const QRect &rect);

private slots:
    void scrollBarMoved(Qt::Orientation o, double min, double max);

private:
    struct ScrollState;

    bool needScrollBar(Qt::Orientation orientation) const;
    int oppositeAxis(int axis) const;

    QWidget *corner = nullptr;
    ScrollState *hState = nullptr;
    ScrollState *vState = nullptr;
    bool inZoom = false;
    bool alignCanvasToScales = false;
};

// The zoomer the live plot installs. While zoomed it fixes the width of the
// y axis so that the canvas does not jump sideways as labels change width.
class Zoomer : public ScrollZoomer {
    Q_OBJECT
public:
    explicit Zoomer(QWidget *canvas) : ScrollZoomer(canvas) {}

    void rescale() override;
};
