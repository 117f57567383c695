// The trend: its bounded point store, curves that break at gaps, drawing
// point by point, and the real window feeding it from the simulated
// processor during a run.
#include "live_rig.h"
#include "live_session.h"
#include "processor_session.h"
#include "settings_page.h"
#include "trend_plot.h"
#include "trend_series.h"
#include "trend_view.h"
#include "units.h"

#include <QImage>
#include <QLCDNumber>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtNumeric>
#include <cmath>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

namespace {

QVector<QPointF> all_points(const TrendSeries &s, double step = 0)
{
    QVector<QPointF> points;
    s.collect(s.first_time() - 1, s.last_time() + 1, step, &points);
    return points;
}

int gaps_in(const QVector<QPointF> &points)
{
    int n = 0;
    for (const QPointF &p : points)
        n += qIsNaN(p.y()) ? 1 : 0;
    return n;
}

// True when some line of `points` runs from at or before `before` to at or
// after `after`, across the time between them.
bool joined_across(const QVector<QPointF> &points, double before, double after)
{
    for (int i = 1; i < points.size(); ++i) {
        const QPointF &a = points[i - 1], &b = points[i];
        if (!qIsNaN(a.y()) && !qIsNaN(b.y()) && a.x() <= before && b.x() >= after)
            return true;
    }
    return false;
}

TrendCurve *first_curve(QwtPlot *plot)
{
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        return static_cast<TrendCurve *>(item);
    return nullptr;
}

int count_color(const QImage &image, int x, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(x, y) == color ? 1 : 0;
    return n;
}

constexpr int WAIT_MS = 60000;

// Lets the view finish laying itself out (which redraws it) and the
// redraws it asked for.
void settle(TrendView &view)
{
    for (int i = 0; i < 100; ++i) {
        const qint64 before = view.full_redraws();
        QCoreApplication::processEvents();
        view.flush();
        if (view.full_redraws() == before)
            return;
    }
}

} // namespace

class TestTrendView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    }

    // An hour at 10 values a second fits a fixed space, and a coarse view
    // of it still shows its extremes.
    void series_memory_is_bounded()
    {
        TrendSeries s;
        const double t0 = 1.7e12;
        double lo = 1e300, hi = -1e300;
        size_t most = 0;
        for (int i = 0; i < 40000; ++i) {
            double y = std::sin(i / 300.0);
            if (i == 1234)
                y = 5; // a gas slug, long folded into buckets
            if (i == 1235)
                y = -4;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
            s.append(t0 + i * 100.0, y);
            most = std::max(most, s.memory_bytes());
        }
        QCOMPARE(s.appended(), qint64(40000));
        QVERIFY(s.raw_count() <= TrendSeries::DEFAULT_RAW_CAPACITY);
        QVERIFY(s.bucket_count() <= TrendSeries::DEFAULT_BUCKET_CAPACITY);
        QVERIFY2(most < 400 * 1024, qPrintable(QString::number(most)));
        QCOMPARE(s.first_time(), t0);

        const QVector<QPointF> coarse = all_points(s, (s.last_time() - t0) / 1000);
        QVERIFY(coarse.size() <= 2 * 1002);
        double seen_lo = 1e300, seen_hi = -1e300;
        for (const QPointF &p : coarse) {
            seen_lo = std::min(seen_lo, p.y());
            seen_hi = std::max(seen_hi, p.y());
            QVERIFY(p.x() >= t0 && p.x() <= s.last_time());
        }
        QCOMPARE(seen_lo, lo);
        QCOMPARE(seen_hi, hi);
        for (int i = 1; i < coarse.size(); ++i)
            QVERIFY(coarse[i].x() >= coarse[i - 1].x());

        // The newest minute comes as it was taken, one point beyond each
        // end included.
        QVector<QPointF> minute;
        s.collect(s.last_time() - 60000, s.last_time(), 0, &minute);
        QCOMPARE(minute.size(), 602);
        QCOMPARE(minute.last(), QPointF(s.last_time(), std::sin(39999 / 300.0)));
    }

    void series_keeps_gaps_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("step");
        // Among the newest points, and long folded into buckets.
        QTest::newRow("newest") << 30000 << 32000 << 0.0;
        QTest::newRow("newest, thinned") << 30000 << 32000 << 5000.0;
        QTest::newRow("folded") << 1000 << 40000 << 0.0;
        QTest::newRow("folded, thinned") << 1000 << 40000 << 20000.0;
    }

    void series_keeps_gaps()
    {
        QFETCH(int, at);
        QFETCH(int, count);
        QFETCH(double, step);
        TrendSeries s;
        double t = 1.7e12;
        double before = 0, after = 0;
        for (int i = 0; i < count; ++i) {
            if (i == at) {
                before = t - 100;
                s.mark_gap();
                t += 600000; // ten minutes without a value
                after = t;
            }
            s.append(t, std::cos(i / 50.0));
            t += 100;
        }
        const QVector<QPointF> points = all_points(s, step);
        QCOMPARE(gaps_in(points), 1);
        QVERIFY(!joined_across(points, before, after));
    }

    // A curve with a gap leaves the canvas empty there; without one the
    // line runs through.
    void curve_breaks_at_gaps_data()
    {
        QTest::addColumn<bool>("gap");
        QTest::newRow("gap") << true;
        QTest::newRow("no gap") << false;
    }

    void curve_breaks_at_gaps()
    {
        QFETCH(bool, gap);
        TrendPlot plot;
        plot.resize(400, 300);
        auto *curve = new TrendCurve(QStringLiteral("c"));
        curve->set_color(Qt::red);
        curve->attach(&plot);
        QVector<QPointF> points{{0, 0}, {10, 10}, {20, 0}, {30, 10}};
        if (gap)
            points.insert(2, QPointF(15, qQNaN()));
        curve->points()->set_points(points);
        plot.setAxisScale(QwtPlot::xBottom, 0, 30);
        plot.setAxisScale(QwtPlot::yLeft, -1, 11);
        plot.replot();
        const QImage image = plot.canvas()->grab().toImage();
        const auto column = [&](double x) { return int(plot.transform(QwtPlot::xBottom, x)); };
        QVERIFY(count_color(image, column(5), Qt::red) > 0);
        QVERIFY(count_color(image, column(25), Qt::red) > 0);
        QCOMPARE(count_color(image, column(15), Qt::red) > 0, !gap);
    }

    // Points within the window are painted as they come; the plot is
    // redrawn whole only when the window moves on or a value leaves the
    // y range.
    void drawn_point_by_point()
    {
        TrendView view;
        view.resize(800, 500);
        view.set_window(TrendView::LastMinute);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        auto add = [&](int i, double y) {
            view.add_value(t0 + i * 100, 70, QStringLiteral("Density"), QStringLiteral("gr / cm^3"),
                           y, Qt::blue);
        };
        add(0, 0.5);
        add(1, 1.5);
        settle(view);
        const qint64 redraws = view.full_redraws();
        QCOMPARE(view.pane_count(), 1);
        TrendCurve *curve = first_curve(view.pane_plot(0));
        QVERIFY(curve);
        const int drawn = int(curve->dataSize());

        for (int i = 2; i < 52; ++i)
            add(i, 0.5 + (i % 2));
        view.flush();
        QCOMPARE(view.full_redraws(), redraws);
        QCOMPARE(int(curve->dataSize()), drawn + 50);

        // A lost reply: the next point starts a new segment.
        view.mark_gap(70);
        add(52, 1.0);
        QCOMPARE(int(curve->dataSize()), drawn + 52);
        QVERIFY(qIsNaN(curve->sample(int(curve->dataSize()) - 2).y()));

        add(53, 9.0); // far above the range
        view.flush();
        QCOMPARE(view.full_redraws(), redraws + 1);
        settle(view);
        const qint64 settled = view.full_redraws();
        view.add_value(qint64(view.shown_to()) + 1000, 70, QStringLiteral("Density"),
                       QStringLiteral("gr / cm^3"), 1.0, Qt::blue);
        view.flush();
        QCOMPARE(view.full_redraws(), settled + 1);
        QVERIFY(view.shown_to() > t0 + 53 * 100);
    }

    // Pausing or zooming holds the time window still while values go on
    // being kept; releasing it follows the newest value again. A zoom in
    // one pane takes every pane to its time.
    void pause_and_zoom_hold_the_window_data()
    {
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<bool>("mouse");
        QTest::newRow("pause") << false << false;
        QTest::newRow("zoom") << true << false;
        QTest::newRow("zoom with the mouse") << true << true;
    }

    void pause_and_zoom_hold_the_window()
    {
        QFETCH(bool, zoom);
        QFETCH(bool, mouse);
        TrendView view;
        view.resize(800, 600);
        view.set_window(TrendView::LastMinute);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        int i = 0;
        auto tick = [&] {
            view.add_value(t0 + i * 1000, 70, QStringLiteral("Density"),
                           QStringLiteral("gr / cm^3"), 0.99 + 0.001 * (i % 7), Qt::white);
            view.add_value(t0 + i * 1000, 65, QStringLiteral("Fluid Temp"),
                           QStringLiteral("Celcius"), 20.0 + 0.1 * (i % 5), Qt::blue);
            ++i;
        };
        for (int k = 0; k < 30; ++k)
            tick();
        settle(view);
        QCOMPARE(view.pane_count(), 2);

        double from = view.shown_from(), to = view.shown_to();
        auto *zoomer = static_cast<TrendPlot *>(view.pane_plot(0))->zoomer();
        if (zoom && mouse) {
            // A drag across the middle of the first pane's canvas.
            QWidget *canvas = view.pane_plot(0)->canvas();
            const QRect r = canvas->contentsRect();
            const QPoint a(r.left() + r.width() / 3, r.top() + r.height() / 4);
            const QPoint b(r.left() + 2 * r.width() / 3, r.bottom() - r.height() / 4);
            auto send = [canvas](QEvent::Type type, const QPoint &at, Qt::MouseButton button,
                                 Qt::MouseButtons held) {
                QMouseEvent event(type, at, canvas->mapToGlobal(at), button, held, Qt::NoModifier);
                QApplication::sendEvent(canvas, &event);
            };
            send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
            settle(view);
            QVERIFY(zoomer->zoomRectIndex() > 0);
            QVERIFY(view.shown_from() > from && view.shown_to() < to);
            from = view.shown_from();
            to = view.shown_to();
            QCOMPARE(view.pane_plot(1)->axisScaleDiv(QwtPlot::xBottom).lowerBound(), from);
        } else if (zoom) {
            from = t0 + 10000;
            to = t0 + 20000;
            zoomer->setZoomBase(false); // as a drag with the mouse begins
            zoomer->zoom(QRectF(from, 0.99, to - from, 0.005));
            settle(view);
            QCOMPARE(view.pane_plot(1)->axisScaleDiv(QwtPlot::xBottom).lowerBound(), from);
            QCOMPARE(view.pane_plot(1)->axisScaleDiv(QwtPlot::xBottom).upperBound(), to);
        } else {
            view.set_paused(true);
        }
        for (int k = 0; k < 120; ++k)
            tick();
        settle(view);
        QCOMPARE(view.shown_from(), from);
        QCOMPARE(view.shown_to(), to);
        QCOMPARE(view.series(QStringLiteral("Density"), QStringLiteral("gr / cm^3"))->appended(),
                 qint64(150));

        if (zoom)
            zoomer->zoom(0);
        else
            view.set_paused(false);
        settle(view);
        QVERIFY(view.shown_to() >= t0 + 149 * 1000);
        QVERIFY(view.shown_from() < t0 + 149 * 1000);
        QCOMPARE(view.pane_plot(1)->axisScaleDiv(QwtPlot::xBottom).upperBound(), view.shown_to());
    }

    // A trace whose values stop coming for a while (ticks skipped behind a
    // lost reply of another item) starts a new segment; the ordinary
    // unevenness of a run does not.
    void stall_starts_a_new_segment_data()
    {
        QTest::addColumn<QVector<int>>("intervals"); // ms between values
        QTest::addColumn<int>("gaps");
        const QVector<int> even(9, 200);
        QTest::newRow("even") << even << 0;
        QVector<int> skipped = even;
        skipped[5] = 400;
        QTest::newRow("one tick skipped") << skipped << 0;
        QTest::newRow("three values a tick")
            << QVector<int>{1, 1, 198, 1, 1, 198, 1, 1, 198, 1, 1, 198, 0, 2, 197} << 0;
        QVector<int> stalled = even;
        stalled[5] = 2700;
        QTest::newRow("stalled") << stalled << 1;
        QTest::newRow("slower from then on")
            << QVector<int>{200, 200, 200, 200, 1000, 1000, 1000, 1000, 1000, 1000} << 1;
    }

    void stall_starts_a_new_segment()
    {
        QFETCH(QVector<int>, intervals);
        QFETCH(int, gaps);
        TrendView view;
        qint64 t = QDateTime::currentMSecsSinceEpoch();
        view.add_value(t, 70, QStringLiteral("Density"), QString(), 1.0, Qt::blue);
        for (int dt : intervals) {
            t += dt;
            view.add_value(t, 70, QStringLiteral("Density"), QString(), 1.0, Qt::blue);
        }
        const TrendSeries *s = view.series(QStringLiteral("Density"), QString());
        QCOMPARE(s->appended(), qint64(intervals.size() + 1));
        QCOMPARE(gaps_in(all_points(*s)), gaps);
    }

    // The window: one point per value a display frame showed, at the time
    // it showed it, in that frame's unit and its trace's colour.
    void receives_each_displayed_value()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.sim.set_item_text(70, QStringLiteral("0.9981"));
        rig.show_in_frame(1, QStringLiteral("Density"));
        rig.show_in_frame(2, QStringLiteral("Density"));
        w.live_page().frame(1).units->setCurrentText(QStringLiteral("kg / m^3"));
        rig.show_in_frame(3, QStringLiteral("Density"));
        rig.show_in_frame(4, QStringLiteral("Fluid Temp"));
        const QString temp_unit = w.live_page().frame(3).units->currentText();
        rig.ui()->DisplaySampleRate->setText(QStringLiteral("0.2"));
        w.live_page().record_file_dialog = [] { return QString(); };

        // Right after the window has shown each value.
        QVector<qint64> density_at;
        int temps = 0;
        w.live_page().create_run_parts();
        connect(w.live_page().live_session(), &LiveSession::sample, this,
                [&](const LiveSample &value) {
                    const int id = value.id;
                    if (!w.live_page().running())
                        return;
                    if (id == 70)
                        density_at << QDateTime::currentMSecsSinceEpoch();
                    if (id == 65)
                        ++temps;
                });
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(w.live_page().running());
        QTRY_VERIFY_WITH_TIMEOUT(density_at.size() >= 8 && temps >= 8, WAIT_MS);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(!w.live_page().running());
        QVERIFY(rig.drain());

        TrendView *trend = w.trend_view();
        QCOMPARE(trend->traces().size(), 3);
        const TrendSeries *grams =
            trend->series(QStringLiteral("Density"), QStringLiteral("gr / cm^3"));
        const TrendSeries *kilos =
            trend->series(QStringLiteral("Density"), QStringLiteral("kg / m^3"));
        const TrendSeries *temp = trend->series(QStringLiteral("Fluid Temp"), temp_unit);
        QVERIFY(grams && kilos && temp);
        // Two frames show Density in grams: two points for each reply.
        QCOMPARE(kilos->appended(), qint64(density_at.size()));
        QCOMPARE(grams->appended(), qint64(2 * density_at.size()));
        QCOMPARE(temp->appended(), qint64(temps));
        QCOMPARE(trend->pane_count(), 3);

        const QVector<QPointF> k = all_points(*kilos);
        const QVector<QPointF> g = all_points(*grams);
        QCOMPARE(k.size(), density_at.size());
        for (int i = 0; i < k.size(); ++i) {
            const qint64 from = i == 0 ? started : density_at[i - 1];
            QVERIFY2(k[i].x() >= from && k[i].x() <= density_at[i], qPrintable(QString::number(i)));
            QCOMPARE(g[2 * i].x(), k[i].x());
            QCOMPARE(g[2 * i + 1].x(), k[i].x());
            QVERIFY(qAbs(k[i].y() - 1000 * g[2 * i].y()) <= 1e-3 * qAbs(k[i].y()));
        }
        // The value is the one the display shows.
        const int decimals =
            calculate_decimal_precision(QStringLiteral("Density"), QStringLiteral("gr / cm^3"));
        QVERIFY(qAbs(w.live_page().frame(0).lcd->value() - g.last().y()) <=
                0.5 * std::pow(10, -decimals));
        QVERIFY(qAbs(g.last().y() - 0.9981) < 1e-6);

        for (const TrendView::TraceInfo &info : trend->traces()) {
            const int k_index = w.live_page().trace_of(info.name);
            QCOMPARE(info.color, w.live_page().trace_color(k_index));
            QCOMPARE(info.item_id, info.name == QLatin1String("Density") ? 70 : 65);
        }

        // No run, no points.
        const qint64 before = kilos->appended();
        w.line()->read(70);
        QVERIFY(rig.drain());
        QCOMPARE(kilos->appended(), before);
    }

    // A reply that is lost leaves a gap between the values before and after
    // it, in what is kept and in what is drawn.
    void lost_reply_shows_as_gap()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.show_in_frame(1, QStringLiteral("Density"));
        rig.ui()->DisplaySampleRate->setText(QStringLiteral("0.2"));
        w.live_page().record_file_dialog = [] { return QString(); };
        w.trend_view()->setFloating(true);
        w.trend_view()->show();
        // Showing it the first time placed it: docked, as the window's pages
        // scroll and leave it room. The rig's window is never shown, so only
        // afloat has the trend a width to draw in.
        w.trend_view()->setFloating(true);
        w.trend_view()->resize(800, 400);
        QVERIFY(w.trend_view()->isVisible());
        QSignalSpy lost(w.line(), &ProcessorSession::requestLost);
        qint64 lost_at = 0;
        connect(w.line(), &ProcessorSession::requestLost, this, [&] {
            if (lost_at == 0)
                lost_at = QDateTime::currentMSecsSinceEpoch();
        });

        emit rig.ui()->displayRunStop->clicked();
        const QString unit = w.live_page().frame(0).units->currentText();
        auto count = [&] {
            const TrendSeries *s = w.trend_view()->series(QStringLiteral("Density"), unit);
            return s ? s->appended() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 4, WAIT_MS);
        SimulatedProcessor::Faults drop;
        drop.drop_share = 1.0;
        rig.sim.set_faults(drop);
        QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 1, WAIT_MS);
        rig.sim.set_faults(SimulatedProcessor::Faults());
        QCOMPARE(lost[0][0].toInt(), 70);
        const qint64 seen = count();
        QTRY_VERIFY_WITH_TIMEOUT(count() >= seen + 4, WAIT_MS);
        emit rig.ui()->displayRunStop->clicked();

        const TrendSeries *s = w.trend_view()->series(QStringLiteral("Density"), unit);
        const QVector<QPointF> points = all_points(*s);
        QVERIFY(gaps_in(points) >= 1);
        // The request went out at least the watchdog's time before it was
        // counted lost; nothing joins the values on either side.
        QVERIFY(!joined_across(points, lost_at - 2500, lost_at));

        w.trend_view()->flush();
        TrendCurve *curve = first_curve(w.trend_view()->pane_plot(0));
        QVERIFY(curve);
        QVector<QPointF> drawn;
        for (size_t i = 0; i < curve->dataSize(); ++i)
            drawn << curve->sample(int(i));
        QVERIFY(gaps_in(drawn) >= 1);
        QVERIFY(!joined_across(drawn, lost_at - 2500, lost_at));

        // The picture saves whole, or says why not.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("trend.png"));
        QString error;
        QVERIFY2(w.trend_view()->save_png(png, &error), qPrintable(error));
        QImage saved(png);
        QVERIFY(!saved.isNull());
        QVERIFY(saved.width() > 100 && saved.height() > 50);
        QVERIFY(
            !w.trend_view()->save_png(dir.filePath(QStringLiteral("no/such/dir/t.png")), &error));
        QVERIFY(error.contains(QStringLiteral("t.png")));
    }

private:
    QTemporaryDir settings_dir;
};

QTEST_MAIN(TestTrendView)
#include "test_trend_view.moc"
