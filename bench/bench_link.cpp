// Throughput and latency of the serial link against the simulated processor
// on a pseudo-terminal (no emulated line time).
//
//   bench_link [N]     N reads per run, default 5000
//
// Run 1 queues all N reads at once and measures requests per second.
// Run 2 queues one read at a time and measures the time from Read_Item to
// the link's itemUpdated for each; it prints the median.

#include "serial_command.h"
#include "simulated_processor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int ids[] = {179, 262, 1, 5, 64};

    SimulatedProcessor sim;
    if (!sim.start()) {
        std::fprintf(stderr, "bench_link: cannot start the simulator\n");
        return 1;
    }
    SerialCommand link;
    if (!link.Open_Port(sim.device_path())) {
        std::fprintf(stderr, "bench_link: cannot open %s\n", qPrintable(sim.device_path()));
        return 1;
    }

    // Run 1: all requests queued at once.
    int answered = 0;
    QEventLoop loop;
    auto connection = QObject::connect(&link, &SerialCommand::itemUpdated, [&] {
        if (++answered == n)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i)
        link.Read_Item(ids[i % 5]);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    std::printf("queued run: %d of %d reads answered in %.3f s: %.0f requests/s (lost %u)\n",
                answered, n, seconds, answered / seconds, link.lost_count());

    // Run 2: one request at a time, Read_Item to itemUpdated.
    std::vector<double> times;
    times.reserve(size_t(n));
    QElapsedTimer one;
    connection = QObject::connect(&link, &SerialCommand::itemUpdated, [&] {
        times.push_back(one.nsecsElapsed() / 1e3);
        if (int(times.size()) == n) {
            loop.quit();
            return;
        }
        one.start();
        link.Read_Item(ids[times.size() % 5]);
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    one.start();
    link.Read_Item(ids[0]);
    loop.exec();
    QObject::disconnect(connection);
    if (times.empty()) {
        std::printf("one-at-a-time run: no reply\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("one-at-a-time run: %zu reads, Read_Item to itemUpdated median %.1f us, "
                "90th percentile %.1f us\n",
                times.size(), times[times.size() / 2], times[times.size() * 9 / 10]);
    return answered == n ? 0 : 1;
}
