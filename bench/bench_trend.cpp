// What the Trend dock costs over a long run: eleven traces (the eleven live
// values of the display frames, in their units), fed as a run would feed
// them, one tick of eleven values after another.
//
//   bench_trend [SAMPLES] [WIDTHxHEIGHT]     default 40000 per trace, 1600x900
//
// Prints the time one tick takes (eleven values and the drawing they cause:
// new points painted onto the canvas, and a whole redraw when the window
// scrolls on), the time of a whole redraw for each time window once all
// samples are in, the points kept, and the resident memory (VmRSS) before
// the dock is made, once it is shown, and after the samples. The time
// stamps are a 10 samples/s run's; the bench itself runs as fast as it can.

#include "trend_series.h"
#include "trend_view.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <qtestsupport_widgets.h>
#include <vector>

namespace {

long rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Trace {
    const char *name;
    const char *unit;
    int id;
    double base, swing;
    Qt::GlobalColor color;
};

const Trace traces[] = {
    {"Density", "gr / cm^3", 70, 0.998, 0.01, Qt::white},
    {"DU", "gr / cm^3", 150, 0.997, 0.01, Qt::black},
    {"DT", "gr / cm^3", 151, 0.996, 0.01, Qt::red},
    {"Frequency", "Hz", 60, 2190, 5, Qt::darkRed},
    {"Period", "uS", 237, 456.6, 1, Qt::green},
    {"Pressure", "bar", 242, 8.5, 0.3, Qt::darkGreen},
    {"Fluid Temp", "Fahrenheit", 65, 69.5, 2, Qt::blue},
    {"Case Temp", "Fahrenheit", 136, 70.5, 2, Qt::darkBlue},
    {"Ext Temp", "Fahrenheit", 248, 69, 2, Qt::cyan},
    {"Specific Gravity", "", 71, 0.999, 0.01, Qt::darkCyan},
    {"API Gravity", "", 59, 28.9, 1, Qt::magenta},
};

double percentile(std::vector<double> v, double share)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, atoi(argv[1])) : 40000;
    int width = 1600, height = 900;
    if (argc > 2)
        std::sscanf(argv[2], "%dx%d", &width, &height);

    const long rss_start = rss_kib();
    TrendView view;
    view.resize(width, height);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    const long rss_shown = rss_kib();

    QRandomGenerator random(13);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - qint64(samples) * 100;
    std::vector<double> tick_ms;
    tick_ms.reserve(size_t(samples));
    QElapsedTimer clock;
    for (int i = 0; i < samples; ++i) {
        const qint64 t = t0 + qint64(i) * 100;
        clock.start();
        for (const Trace &tr : traces) {
            double y = tr.base + tr.swing * std::sin(i / 600.0 + tr.id) +
                       tr.swing * 0.05 * (random.generateDouble() - 0.5);
            if (i % 5000 == 2500)
                y += tr.swing * 3; // a spike now and then
            view.add_value(t, tr.id, QString::fromLatin1(tr.name), QString::fromLatin1(tr.unit), y,
                           tr.color);
        }
        view.flush();
        tick_ms.push_back(clock.nsecsElapsed() / 1e6);
        if (i % 200 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const long rss_fed = rss_kib();

    size_t kept_bytes = 0;
    qint64 kept_points = 0;
    for (const TrendView::TraceInfo &info : view.traces()) {
        kept_bytes += info.series->memory_bytes();
        kept_points += info.series->raw_count() + 2 * info.series->bucket_count();
    }
    double mean = 0;
    for (double v : tick_ms)
        mean += v;
    mean /= double(tick_ms.size());

    std::printf("%d samples per trace, 11 traces in %d panes, dock %dx%d\n", samples,
                view.pane_count(), width, height);
    std::printf("one tick (11 values and their drawing): mean %.3f ms, median %.3f ms, "
                "99th percentile %.3f ms, longest %.3f ms\n",
                mean, percentile(tick_ms, 0.5), percentile(tick_ms, 0.99),
                percentile(tick_ms, 1.0));
    std::printf("%lld values painted one by one, %lld whole-pane redraws\n", view.points_painted(),
                view.full_redraws());

    const char *names[] = {"last 1 min", "last 10 min", "last 1 h", "all"};
    for (int w = TrendView::LastMinute; w <= TrendView::All; ++w) {
        view.set_window(TrendView::Window(w));
        view.flush();
        // Once more, with everything laid out; this one is measured.
        std::vector<double> redraw_ms;
        for (int k = 0; k < 5; ++k) {
            clock.start();
            view.set_window(TrendView::Window(w));
            view.flush();
            QCoreApplication::processEvents();
            redraw_ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("whole redraw of all panes, window %-11s: median %.1f ms\n", names[w],
                    percentile(redraw_ms, 0.5));
    }

    std::printf("points kept: %lld (%.0f KiB) for %lld values\n", kept_points, kept_bytes / 1024.0,
                qint64(samples) * 11);
    std::printf("VmRSS: %ld KiB at start, %ld KiB with the dock shown, %ld KiB after the samples "
                "(+%ld KiB)\n",
                rss_start, rss_shown, rss_fed, rss_fed - rss_shown);
    return 0;
}
