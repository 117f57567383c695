/*
 * Extends the plot zoomer with scroll bars drawn on the canvas, shown while the zoom rectangle
 * leaves part of the zoom base out. Each axis keeps a ScrollState holding its bar, its side and
 * its show policy. Every change of zoom, policy or side runs updateScrollBars. That method syncs
 * each bar to the base and zoom ranges, shows or hides it while widening or narrowing the canvas
 * margin by the bar's thickness, and then lays the bars out. A bar's valueChanged signal drives
 * scrollBarMoved, which moves the zoom rectangle; canvas events relayout the bars or forget
 * children the canvas has removed.
 */
#include "scroll_zoomer.h"

#include "scroll_bar.h"

#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>
#include <qwt_plot.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

// Per-axis state; it owns its bar and deletes it when it is itself deleted.
struct ScrollZoomer::ScrollState {
    ~ScrollState() { delete bar; }
    ScrollBar *bar = nullptr;
    ScrollZoomer::ScrollBarPosition position = ScrollZoomer::OppositeToScale;
    Qt::ScrollBarPolicy policy = Qt::ScrollBarAsNeeded;
};

// With no canvas no state is created, so every setter does nothing and every getter returns its
// default.
ScrollZoomer::ScrollZoomer(QWidget *canvas) : QwtPlotZoomer(canvas)
{
    if (!canvas)
        return;
    hState = new ScrollState;
    vState = new ScrollState;
}

ScrollZoomer::~ScrollZoomer()
{
    delete corner;
    delete vState;
    delete hState;
}

void ScrollZoomer::rescale()
{
    QwtScaleWidget *xScale = plot()->axisWidget(xAxis());
    QwtScaleWidget *yScale = plot()->axisWidget(yAxis());
    QwtPlotLayout *layout = plot()->plotLayout();

    // Index 0 is the zoom base, so this branch handles leaving zoom. The inZoom flag makes the
    // saving and restoring below run once per entry and exit rather than on every rescale.
    if (zoomRectIndex() <= 0) {
        if (inZoom) {
            xScale->setMinBorderDist(0, 0);
            yScale->setMinBorderDist(0, 0);
            layout->setAlignCanvasToScales(alignCanvasToScales);
            inZoom = false;
        }
    } else if (!inZoom) {
        // A fixed border distance keeps the canvas from changing size as
        // scrolling moves major ticks onto and off the canvas borders.
        int start, end;
        xScale->getBorderDistHint(start, end);
        xScale->setMinBorderDist(start, end);
        yScale->getBorderDistHint(start, end);
        yScale->setMinBorderDist(start, end);

        // Only the x axis's alignment flag is saved, and it is restored to all axes when zoom
        // ends.
        alignCanvasToScales = layout->alignCanvasToScale(xAxis());
        layout->setAlignCanvasToScales(false);
        inZoom = true;
    }

    // The bars are updated after the base rescale so that they read the new zoom rectangle.
    QwtPlotZoomer::rescale();
    updateScrollBars();
}

ScrollBar *ScrollZoomer::scrollBar(Qt::Orientation orientation)
{
    // This is a reference into the state, so a bar created here is stored there; bars are made on
    // first need, hidden, and parented to the canvas.
    ScrollBar *&bar = orientation == Qt::Vertical ? vState->bar : hState->bar;
    if (!bar) {
        bar = new ScrollBar(orientation, canvas());
        bar->hide();
        connect(bar, QOverload<Qt::Orientation, double, double>::of(&ScrollBar::valueChanged), this,
                &ScrollZoomer::scrollBarMoved);
    }
    return bar;
}

ScrollBar *ScrollZoomer::horizontalScrollBar() const
{
    return hState ? hState->bar : nullptr;
}

ScrollBar *ScrollZoomer::verticalScrollBar() const
{
    return vState ? vState->bar : nullptr;
}

void ScrollZoomer::setHScrollBarMode(Qt::ScrollBarPolicy policy)
{
    if (hState && hScrollBarMode() != policy) {
        hState->policy = policy;
        updateScrollBars();
    }
}

void ScrollZoomer::setVScrollBarMode(Qt::ScrollBarPolicy policy)
{
    if (vState && vScrollBarMode() != policy) {
        vState->policy = policy;
        updateScrollBars();
    }
}

Qt::ScrollBarPolicy ScrollZoomer::hScrollBarMode() const
{
    return hState ? hState->policy : Qt::ScrollBarAsNeeded;
}

Qt::ScrollBarPolicy ScrollZoomer::vScrollBarMode() const
{
    return vState ? vState->policy : Qt::ScrollBarAsNeeded;
}

void ScrollZoomer::setHScrollBarPosition(ScrollBarPosition position)
{
    if (hState && hState->position != position) {
        hState->position = position;
        updateScrollBars();
    }
}

void ScrollZoomer::setVScrollBarPosition(ScrollBarPosition position)
{
    if (vState && vState->position != position) {
        vState->position = position;
        updateScrollBars();
    }
}

ScrollZoomer::ScrollBarPosition ScrollZoomer::hScrollBarPosition() const
{
    return hState ? hState->position : OppositeToScale;
}

ScrollZoomer::ScrollBarPosition ScrollZoomer::vScrollBarPosition() const
{
    return vState ? vState->position : OppositeToScale;
}

void ScrollZoomer::setCornerWidget(QWidget *widget)
{
    if (widget != corner) {
        if (canvas()) {
            // The previous corner widget is deleted, even one the caller supplied; the new one is
            // moved under the canvas so it draws there. Without a canvas nothing changes.
            delete corner;
            corner = widget;
            if (corner && corner->parent() != canvas())
                corner->setParent(canvas());
            updateScrollBars();
        }
    }
}

bool ScrollZoomer::eventFilter(QObject *object, QEvent *event)
{
    if (object == canvas()) {
        switch (event->type()) {
        case QEvent::Resize: {
            // Lays out within the new size less the margins, the same rectangle
            // canvas()->contentsRect() gives once the resize is done.
            const QMargins m = canvas()->contentsMargins();
            const QSize size = static_cast<QResizeEvent *>(event)->size();
            layoutScrollBars(QRect(m.left(), m.top(), size.width() - m.left() - m.right(),
                                   size.height() - m.top() - m.bottom()));
            break;
        }
        case QEvent::ChildRemoved: {
            // A child the canvas drops is forgotten here, so the destructors do not delete it a
            // second time.
            const QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child == corner)
                corner = nullptr;
            else if (hState && child == hState->bar)
                hState->bar = nullptr;
            else if (vState && child == vState->bar)
                vState->bar = nullptr;
            break;
        }
        default:
            break;
        }
    }
    return QwtPlotZoomer::eventFilter(object, event);
}

bool ScrollZoomer::needScrollBar(Qt::Orientation orientation) const
{
    Qt::ScrollBarPolicy policy;
    double zoomMin, zoomMax, baseMin, baseMax;
    if (orientation == Qt::Horizontal) {
        policy = hScrollBarMode();
        baseMin = zoomBase().left();
        baseMax = zoomBase().right();
        zoomMin = zoomRect().left();
        zoomMax = zoomRect().right();
    } else {
        policy = vScrollBarMode();
        baseMin = zoomBase().top();
        baseMax = zoomBase().bottom();
        zoomMin = zoomRect().top();
        zoomMax = zoomRect().bottom();
    }

    switch (policy) {
    case Qt::ScrollBarAlwaysOn:
        return true;
    case Qt::ScrollBarAlwaysOff:
        return false;
    default:
        // As needed, a bar shows when the zoom leaves out part of the base at either end. Example:
        // base 0 to 100 with zoom 20 to 50 gives true; zoom 0 to 100 gives false.
        return baseMin < zoomMin || baseMax > zoomMax;
    }
}

// Swaps each axis with the one on the far side of the canvas; any other id maps to itself.
int ScrollZoomer::oppositeAxis(int axis) const
{
    switch (axis) {
    case QwtPlot::xBottom:
        return QwtPlot::xTop;
    case QwtPlot::xTop:
        return QwtPlot::xBottom;
    case QwtPlot::yLeft:
        return QwtPlot::yRight;
    case QwtPlot::yRight:
        return QwtPlot::yLeft;
    default:
        return axis;
    }
}

void ScrollZoomer::updateScrollBars()
{
    if (!canvas() || !hState || !vState)
        return;

    const int xScaleAxis = xAxis();
    const int yScaleAxis = yAxis();
    // OppositeToScale puts the bar on the side away from its scale: with the x scale on xBottom,
    // the horizontal bar takes xTop's margin.
    const int xBarAxis =
        hScrollBarPosition() == OppositeToScale ? oppositeAxis(xScaleAxis) : xScaleAxis;
    const int yBarAxis =
        vScrollBarPosition() == OppositeToScale ? oppositeAxis(yScaleAxis) : yScaleAxis;

    QwtPlotLayout *layout = plot()->plotLayout();

    const bool showH = needScrollBar(Qt::Horizontal);
    if (showH) {
        ScrollBar *bar = scrollBar(Qt::Horizontal);
        bar->setPalette(plot()->palette());
        // A decreasing scale inverts the bar so that the slider moves the same way as the plot.
        bar->setInverted(!plot()->axisScaleDiv(xScaleAxis).isIncreasing());
        bar->setBase(zoomBase().left(), zoomBase().right());
        bar->moveSlider(zoomRect().left(), zoomRect().right());
        // The margin changes only when visibility flips, so repeated updates do not keep growing
        // or shrinking it.
        if (!bar->isVisibleTo(canvas())) {
            bar->show();
            layout->setCanvasMargin(layout->canvasMargin(xBarAxis) + bar->extent(), xBarAxis);
        }
    } else if (ScrollBar *bar = horizontalScrollBar()) {
        if (bar->isVisibleTo(canvas())) {
            bar->hide();
            layout->setCanvasMargin(layout->canvasMargin(xBarAxis) - bar->extent(), xBarAxis);
        }
    }

    const bool showV = needScrollBar(Qt::Vertical);
    if (showV) {
        ScrollBar *bar = scrollBar(Qt::Vertical);
        bar->setPalette(plot()->palette());
        bar->setInverted(!plot()->axisScaleDiv(yScaleAxis).isIncreasing());
        bar->setBase(zoomBase().top(), zoomBase().bottom());
        bar->moveSlider(zoomRect().top(), zoomRect().bottom());
        if (!bar->isVisibleTo(canvas())) {
            bar->show();
            layout->setCanvasMargin(layout->canvasMargin(yBarAxis) + bar->extent(), yBarAxis);
        }
    } else if (ScrollBar *bar = verticalScrollBar()) {
        if (bar->isVisibleTo(canvas())) {
            bar->hide();
            layout->setCanvasMargin(layout->canvasMargin(yBarAxis) - bar->extent(), yBarAxis);
        }
    }

    // The corner widget fills the square where the two bars' ends would otherwise meet.
    if (showH && showV) {
        if (!corner) {
            corner = new QWidget(canvas());
            corner->setAutoFillBackground(true);
            corner->setPalette(plot()->palette());
        }
        corner->show();
    } else if (corner) {
        corner->hide();
    }

    // The bars are placed first, then the plot layout is redone so the changed canvas margins take
    // effect.
    layoutScrollBars(canvas()->contentsRect());
    plot()->updateLayout();
}

void ScrollZoomer::layoutScrollBars(const QRect &rect)
{
    // Example: a 400 by 300 rect, bars 16 thick, horizontal on xBottom, vertical on yRight: the
    // horizontal bar is at (0, 284) and 384 wide, the vertical bar at (384, 0) and 284 high, and
    // the corner at (384, 284), 16 by 16.
    const int hPos = hScrollBarPosition() == OppositeToScale ? oppositeAxis(xAxis()) : xAxis();
    const int vPos = vScrollBarPosition() == OppositeToScale ? oppositeAxis(yAxis()) : yAxis();

    ScrollBar *hBar = horizontalScrollBar();
    ScrollBar *vBar = verticalScrollBar();
    const bool hShown = hBar && hBar->isVisibleTo(canvas());
    const bool vShown = vBar && vBar->isVisibleTo(canvas());
    const int hdim = hBar ? hBar->extent() : 0;
    const int vdim = vBar ? vBar->extent() : 0;

    if (hShown) {
        int x = rect.x();
        const int y = hPos == QwtPlot::xTop ? rect.top() : rect.bottom() - hdim + 1;
        int w = rect.width();
        if (vShown) {
            if (vPos == QwtPlot::yLeft)
                x += vdim;
            w -= vdim;
        }
        hBar->setGeometry(x, y, w, hdim);
    }
    if (vShown) {
        const int x = vPos == QwtPlot::yLeft ? rect.left() : rect.right() - vdim + 1;
        int y = rect.y();
        int h = rect.height();
        if (hShown) {
            if (hPos == QwtPlot::xTop)
                y += hdim;
            h -= hdim;
        }
        vBar->setGeometry(x, y, vdim, h);
    }
    if (hShown && vShown && corner)
        corner->setGeometry(vBar->pos().x(), hBar->pos().y(), vdim, hdim);
}

// Only the low end is used: moveTo keeps the zoom rectangle's size, so placing its left or top
// edge at min scrolls the view.
void ScrollZoomer::scrollBarMoved(Qt::Orientation o, double min, double)
{
    if (o == Qt::Horizontal)
        moveTo(QPointF(min, zoomRect().top()));
    else
        moveTo(QPointF(zoomRect().left(), min));
    emit zoomed(zoomRect());
}

void Zoomer::rescale()
{
    QwtScaleWidget *scaleWidget = plot()->axisWidget(yAxis());
    QwtScaleDraw *sd = scaleWidget->scaleDraw();

    int minExtent = 0;
    // The fixed extent applies only while zoomed; at the base the minimum extent is reset to 0.
    if (zoomRectIndex() > 0) {
        // Scrolling vertically changes the widest y label; a fixed extent
        // keeps the canvas from jumping sideways.
        minExtent = sd->spacing() + sd->tickLength(QwtScaleDiv::MajorTick) + 1;
        // The width of the label drawn for the value 100.0 sets the room left for labels.
        minExtent += sd->labelSize(scaleWidget->font(), 100.0).width();
    }
    sd->setMinimumExtent(minExtent);

    // Runs after the extent is set so that the layout the base rescale triggers already uses it.
    ScrollZoomer::rescale();
}
