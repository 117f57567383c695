// A scroll bar that speaks plot coordinates: its slider covers a range of
// the plot between a base minimum and maximum instead of integer ticks.
#pragma once

#include <QScrollBar>

class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ScrollBar(QWidget *parent = nullptr);
    explicit ScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);
    ScrollBar(double minBase, double maxBase, Qt::Orientation orientation,
              QWidget *parent = nullptr);

    void setInverted(bool inverted);
    bool isInverted() const { return inverted; }

    double minBaseValue() const { return baseMin; }
    double maxBaseValue() const { return baseMax; }
    double minSliderValue() const;
    double maxSliderValue() const;

    // Thickness of the bar as the style draws it.
    int extent() const;

signals:
    void sliderMoved(Qt::Orientation orientation, double min, double max);
    void valueChanged(Qt::Orientation orientation, double min, double max);

public slots:
    virtual void setBase(double min, double max);
    virtual void moveSlider(double min, double max);

protected:
    void sliderRange(int value, double &min, double &max) const;
    int mapToTick(double value) const;
    double mapFromTick(int tick) const;

private slots:
    void catchValueChanged(int value);
    void catchSliderMoved(int value);

private:
    void init();

    bool inverted = false;
    double baseMin = 0.0;
    double baseMax = 1.0;
    int baseTicks = 1000000;
};
