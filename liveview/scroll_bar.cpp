/*
 * Keeps a double interval [min, max] inside a base [baseMin, baseMax] on an integer QScrollBar of
 * baseTicks ticks. The page step is the interval's width in ticks, and the value is the tick of
 * its centre. moveSlider sets the bar from an interval with signals blocked. A move by the user
 * comes back through catchValueChanged or catchSliderMoved, which turn the tick back into an
 * interval and emit it with the orientation. Every constructor runs init(), which sets the
 * defaults and connects those handlers.
 */
#include "scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>

ScrollBar::ScrollBar(QWidget *parent) : QScrollBar(parent)
{
    init();
}

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
    init();
}

ScrollBar::ScrollBar(double minBase, double maxBase, Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    init();
    setBase(minBase, maxBase);
    // setBase alone would keep the old fraction of the base in view; this call shows the whole
    // base.
    moveSlider(minBase, maxBase);
}

void ScrollBar::init()
{
    // Vertical plot axes grow upward while a vertical scroll bar grows
    // downward.
    inverted = orientation() == Qt::Vertical;
    baseTicks = 1000000;
    baseMin = 0.0;
    baseMax = 1.0;
    moveSlider(baseMin, baseMax);

    connect(this, QOverload<int>::of(&QScrollBar::sliderMoved), this, &ScrollBar::catchSliderMoved);
    connect(this, QOverload<int>::of(&QScrollBar::valueChanged), this,
            &ScrollBar::catchValueChanged);
}

void ScrollBar::setInverted(bool on)
{
    if (inverted != on) {
        inverted = on;
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

void ScrollBar::setBase(double min, double max)
{
    if (min != baseMin || max != baseMax) {
        baseMin = min;
        baseMax = max;
        // The base is changed before the shown interval is read, so the same fraction stays in
        // view: showing 0.25 to 0.75 of base 0 to 1 becomes 25 to 75 of base 0 to 100.
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

void ScrollBar::moveSlider(double min, double max)
{
    // Example with base 0 to 100 and view 25 to 75: sliderTicks is 0.5 × 1000000 = 500000, the
    // range is 250000 to 750000, the single step is 2500, and the centre 50 maps to tick 500000.
    const double span = baseMax - baseMin;
    // An empty base would divide by zero; treat it as "everything visible".
    const int sliderTicks =
        span != 0.0 ? static_cast<int>(std::lround((max - min) / span * baseTicks)) : baseTicks;

    // Changing the range may emit valueChanged() of the QScrollBar, which
    // would move the zoom rectangle we are just following.
    const bool wasBlocked = blockSignals(true);

    // Half a page is kept free at each end, so the centre plus or minus half a page never leaves 0
    // to baseTicks; the interval stays inside the base.
    setRange(sliderTicks / 2, baseTicks - sliderTicks / 2);
    int steps = sliderTicks / 200;
    if (steps <= 0)
        steps = 1;
    setSingleStep(steps);
    setPageStep(sliderTicks);

    int tick = mapToTick(min + (max - min) / 2);
    if (isInverted())
        tick = baseTicks - tick;
    setSliderPosition(tick);

    blockSignals(wasBlocked);
}

double ScrollBar::minSliderValue() const
{
    double min, max;
    sliderRange(value(), min, max);
    return min;
}

double ScrollBar::maxSliderValue() const
{
    double min, max;
    sliderRange(value(), min, max);
    return max;
}

int ScrollBar::mapToTick(double v) const
{
    const double span = baseMax - baseMin;
    // An empty base maps every value to tick 0 instead of dividing by zero.
    if (span == 0.0)
        return 0;
    return static_cast<int>((v - baseMin) / span * baseTicks);
}

double ScrollBar::mapFromTick(int tick) const
{
    return baseMin + (baseMax - baseMin) * tick / baseTicks;
}

void ScrollBar::sliderRange(int value, double &min, double &max) const
{
    if (isInverted())
        value = baseTicks - value;
    // Halving is integer division, so an odd page step loses one tick from the interval shown.
    const int visibleTicks = pageStep();
    min = mapFromTick(value - visibleTicks / 2);
    max = mapFromTick(value + visibleTicks / 2);
}

void ScrollBar::catchValueChanged(int value)
{
    double min, max;
    sliderRange(value, min, max);
    emit valueChanged(orientation(), min, max);
}

void ScrollBar::catchSliderMoved(int value)
{
    double min, max;
    sliderRange(value, min, max);
    emit sliderMoved(orientation(), min, max);
}

int ScrollBar::extent() const
{
    // Mirrors the bar's current state into a style option, so the style reports the thickness it
    // would give this bar.
    QStyleOptionSlider opt;
    opt.initFrom(this);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = orientation();
    opt.minimum = minimum();
    opt.maximum = maximum();
    opt.sliderPosition = sliderPosition();
    opt.sliderValue = value();
    opt.singleStep = singleStep();
    opt.pageStep = pageStep();
    opt.upsideDown = invertedAppearance();
    if (orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, &opt, this);
}
