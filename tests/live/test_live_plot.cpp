// The live plot: curves per run, per-curve sample numbering, axes stretched
// to every point, colours, and the scroll bars of the zoomer.
#include "live_plot.h"
#include "scroll_bar.h"
#include "scroll_zoomer.h"

#include <QSignalSpy>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_symbol.h>

// Qt Test runs each private slot as a test case; a slot ending in _data supplies rows that the
// slot of the same name reads back with QFETCH.
class TestLivePlot : public QObject {
    Q_OBJECT

private:
    // Reads the bounds of the scale division the plot currently holds, that is, the range the axis
    // shows after any stretching by points.
    static QPair<double, double> range(const LivePlot &plot, int axis)
    {
        const QwtScaleDiv &div = plot.axisScaleDiv(axis);
        return {div.lowerBound(), div.upperBound()};
    }

private slots:
    void startsEmptyWithDefaultScales()
    {
        LivePlot plot;
        QCOMPARE(plot.curveCount(), 0);
        // These default ranges are also what pointsForMissingCurvesAreIgnored expects to survive
        // when no point is accepted.
        QCOMPARE(range(plot, QwtPlot::xBottom), qMakePair(0.0, 100.0));
        QCOMPARE(range(plot, QwtPlot::yLeft), qMakePair(-100.0, 100.0));
        QCOMPARE(plot.sizeHint(), QSize(335, 400));
    }

    // Rows give the values appended to curve 0 and the ranges expected afterwards. The x upper
    // bound is the point count, one past the last x: three points sit at x 0, 1, 2 and the axis
    // ends at 3. A single point collapses y to 4..4.
    void pointsStretchTheAxes_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("xMax");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::newRow("three points") << QList<double>{5, -2, 7} << 3.0 << -2.0 << 7.0;
        QTest::newRow("single point") << QList<double>{4} << 1.0 << 4.0 << 4.0;
        QTest::newRow("all negative") << QList<double>{-3, -8, -5, -1} << 4.0 << -8.0 << -1.0;
    }

    void pointsStretchTheAxes()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, xMax);
        QFETCH(double, yMin);
        QFETCH(double, yMax);

        LivePlot plot;
        // A previous run's points must not leak into the new ranges.
        plot.createCurves(1);
        plot.appendPoint(1000, 0);
        plot.appendPoint(-1000, 0);
        // clear() removes the curves as well, so createCurves must run again before any point is
        // accepted.
        plot.clear();
        plot.createCurves(1);

        // The first argument is the y value; x is the curve's own running sample number.
        for (double v : values)
            plot.appendPoint(v, 0);

        QCOMPARE(range(plot, QwtPlot::xBottom), qMakePair(0.0, xMax));
        QCOMPARE(range(plot, QwtPlot::yLeft), qMakePair(yMin, yMax));
        const QwtPlotCurve *c = plot.curve(0);
        QCOMPARE(int(c->dataSize()), values.size());
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(c->sample(i), QPointF(i, values[i]));
    }

    // Curve 0 takes three points and curve 1 one, so curve 1's point lands at x 0, not 3. The axes
    // still span every curve: x 0..3 from curve 0, y 1..10 across both.
    void eachCurveCountsItsOwnSamples()
    {
        LivePlot plot;
        plot.createCurves(2);
        plot.appendPoint(1, 0);
        plot.appendPoint(2, 0);
        plot.appendPoint(3, 0);
        plot.appendPoint(10, 1);

        QCOMPARE(plot.curve(1)->sample(0), QPointF(0, 10));
        QCOMPARE(range(plot, QwtPlot::xBottom), qMakePair(0.0, 3.0));
        QCOMPARE(range(plot, QwtPlot::yLeft), qMakePair(1.0, 10.0));
    }

    void longCurvesKeepEveryPoint()
    {
        // The point stores grow in steps of 100; the curve must follow them
        // to their new place in memory.
        LivePlot plot;
        plot.createCurves(1);
        for (int i = 0; i < 250; ++i)
            plot.appendPoint(i * 0.5, 0);

        const CurveBuffer &buf = plot.curveBuffer(0);
        QCOMPARE(buf.count, 250);
        // 250 points take three growth steps of 100, so both stores hold 300 slots while count
        // stays 250. The curve must show only the counted points.
        QCOMPARE(buf.x.size(), 300);
        QCOMPARE(buf.y.size(), 300);
        const QwtPlotCurve *c = plot.curve(0);
        QCOMPARE(int(c->dataSize()), 250);
        for (int i = 0; i < 250; ++i)
            QCOMPARE(c->sample(i), QPointF(i, i * 0.5));
    }

    void curvesAreCreatedWhiteAndRecoloured()
    {
        LivePlot plot;
        // A request for zero curves adds nothing to the plot's item list.
        plot.createCurves(0);
        QCOMPARE(plot.curveCount(), 0);
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 0);

        plot.createCurves(2);
        // clear() also detaches the curves from the plot, not only from the count.
        plot.clear();
        QCOMPARE(plot.curveCount(), 0);
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 0);

        plot.createCurves(3);
        QCOMPARE(plot.curveCount(), 3);
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotCurve).size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QwtPlotCurve *c = plot.curve(i);
            // New curves are drawn as lines with 5x5 symbols, all white until recoloured.
            QCOMPARE(c->title().text(), QString("new plot"));
            QCOMPARE(c->style(), QwtPlotCurve::Lines);
            QCOMPARE(c->pen().color(), QColor(Qt::white));
            QCOMPARE(c->symbol()->brush().color(), QColor(Qt::white));
            QCOMPARE(c->symbol()->size(), QSize(5, 5));
        }

        // Recolouring changes the pen, symbol brush and symbol pen of that one curve only; the
        // ellipse symbol is checked on the recoloured curve.
        plot.setCurveColor(1, Qt::blue);
        QCOMPARE(plot.curve(1)->pen().color(), QColor(Qt::blue));
        QCOMPARE(plot.curve(1)->symbol()->brush().color(), QColor(Qt::blue));
        QCOMPARE(plot.curve(1)->symbol()->pen().color(), QColor(Qt::blue));
        QCOMPARE(plot.curve(1)->symbol()->style(), QwtSymbol::Ellipse);
        QCOMPARE(plot.curve(0)->pen().color(), QColor(Qt::white));
        QCOMPARE(plot.curve(2)->pen().color(), QColor(Qt::white));
    }

    void pointsForMissingCurvesAreIgnored()
    {
        LivePlot plot;
        // Appending before any curve exists, or to index 1 or -1 when only curve 0 exists, is
        // dropped, so the axes keep their defaults.
        plot.appendPoint(5, 0);
        plot.createCurves(1);
        plot.appendPoint(5, 1);
        plot.appendPoint(5, -1);
        QCOMPARE(plot.curve(0)->dataSize(), size_t(0));
        QCOMPARE(range(plot, QwtPlot::xBottom), qMakePair(0.0, 100.0));
    }

    // The bar maps the plot base 0..100 onto integers, with the whole base as 1000000. 20..40 is a
    // fifth, giving a page of 200000. The value is the slider's centre, 30 → 300000, or 100 − 30 =
    // 70 → 700000 when inverted.
    void scrollBarMapsPlotRanges_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::newRow("horizontal") << int(Qt::Horizontal) << 20.0 << 40.0 << 200000 << 300000;
        QTest::newRow("vertical, inverted")
            << int(Qt::Vertical) << 20.0 << 40.0 << 200000 << 700000;
        QTest::newRow("whole base") << int(Qt::Horizontal) << 0.0 << 100.0 << 1000000 << 500000;
    }

    void scrollBarMapsPlotRanges()
    {
        QFETCH(int, orientation);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, pageStep);
        QFETCH(int, value);

        ScrollBar bar(0.0, 100.0, Qt::Orientation(orientation));
        QCOMPARE(bar.isInverted(), orientation == Qt::Vertical);
        bar.moveSlider(min, max);
        QCOMPARE(bar.pageStep(), pageStep);
        QCOMPARE(bar.value(), value);
        QCOMPARE(bar.minSliderValue(), min);
        QCOMPARE(bar.maxSliderValue(), max);

        // Moving the slider reports the new plot range.
        QSignalSpy spy(&bar, SIGNAL(valueChanged(Qt::Orientation, double, double)));
        // A tenth of the page shifts the range by a tenth of its width: 20..40 becomes 22..42. An
        // inverted bar lowers its value for the same shift. The whole-base row cannot move, so its
        // value stays put.
        const int step = pageStep / 10;
        bar.setValue(orientation == Qt::Vertical ? value - step : value + step);
        if (bar.value() == value) {
            QCOMPARE(spy.count(), 0); // already at the end of the base
            return;
        }
        QCOMPARE(spy.count(), 1);
        const double shift = (max - min) / 10;
        // The signal's arguments are the orientation, then the new minimum and maximum.
        QCOMPARE(spy.at(0).at(1).toDouble(), min + shift);
        QCOMPARE(spy.at(0).at(2).toDouble(), max + shift);
    }

    void zoomingShowsScrollBars()
    {
        LivePlot plot;
        // The plot must be shown and exposed so that the canvas has real geometry for the
        // placement checks.
        plot.resize(500, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        Zoomer *zoomer = plot.zoomer();
        QWidget *canvas = plot.canvas();

        // The zoom covers x 20..50 and y -50..-10, inside the default base, so both bars are
        // needed.
        zoomer->zoom(QRectF(20, -50, 30, 40));
        ScrollBar *h = zoomer->horizontalScrollBar();
        ScrollBar *v = zoomer->verticalScrollBar();
        QVERIFY(h && v);
        QVERIFY(h->isVisibleTo(canvas));
        QVERIFY(v->isVisibleTo(canvas));
        // Opposite to the scales: along the top and the right edge.
        QVERIFY(h->geometry().top() < canvas->height() / 2);
        QVERIFY(v->geometry().left() > canvas->width() / 2);
        QVERIFY(!h->geometry().intersects(v->geometry()));

        // Scrolling moves the zoomed view along the base.
        QSignalSpy zoomed(zoomer, &QwtPlotZoomer::zoomed);
        // Moving to the minimum scrolls the view to the base's left edge while keeping its width
        // of 30, with one zoomed signal.
        h->setValue(h->minimum());
        QCOMPARE(zoomed.count(), 1);
        QVERIFY(qAbs(zoomer->zoomRect().left() - zoomer->zoomBase().left()) < 1e-3);
        QVERIFY(qAbs(zoomer->zoomRect().width() - 30) < 1e-3);

        // Zooming back to the base puts the whole base in view, so both bars hide.
        zoomer->zoom(0);
        QVERIFY(!h->isVisibleTo(canvas));
        QVERIFY(!v->isVisibleTo(canvas));
    }
};

// QTEST_MAIN creates the application and runs every slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestLivePlot)
#include "test_live_plot.moc"
