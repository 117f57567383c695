// Throughput and latency of the serial link against the simulated processor
// on a pseudo-terminal (no emulated line time).
//
//   bench_link [N] [--traffic-view [ROUNDS]]
//
// N reads per run, default 5000.
//
// Run 1 queues all N reads at once and measures requests per second.
// Run 2 queues one read at a time and measures the time from read_item to
// the value stored in the session for each; it prints the median.
//
// With --traffic-view both runs are repeated ROUNDS times (default 3),
// alternately without and with the Traffic dock open on the same link (it
// then records every frame and shows it in its table), and the medians of
// the rounds are printed side by side.

#include "processor_session.h"
#include "simulated_processor.h"
#include "traffic_log.h"
#include "traffic_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int ids[] = {179, 262, 1, 5, 64};

struct Figures {
    int answered = 0;
    double requests_per_s = 0;
    double median_us = 0;
    double p90_us = 0;
    size_t one_at_a_time = 0;
};

Figures measure(ProcessorSession &session, int n)
{
    ProcessorSession &link = session;
    Figures f;
    // Run 1: all requests queued at once.
    QEventLoop loop;
    auto connection = QObject::connect(&session, &ProcessorSession::itemArrived, [&] {
        if (++f.answered == n)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i)
        link.read(ids[i % 5]);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    f.requests_per_s = f.answered / seconds;

    // Run 2: one request at a time, read_item to the value stored.
    std::vector<double> times;
    times.reserve(size_t(n));
    QElapsedTimer one;
    connection = QObject::connect(&session, &ProcessorSession::itemArrived, [&] {
        times.push_back(one.nsecsElapsed() / 1e3);
        if (int(times.size()) == n) {
            loop.quit();
            return;
        }
        one.start();
        link.read(ids[times.size() % 5]);
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    one.start();
    link.read(ids[0]);
    loop.exec();
    QObject::disconnect(connection);
    f.one_at_a_time = times.size();
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        f.median_us = times[times.size() / 2];
        f.p90_us = times[times.size() * 9 / 10];
    }
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int n = 5000;
    int rounds = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--traffic-view") == 0) {
            rounds = 3;
            if (i + 1 < argc && atoi(argv[i + 1]) > 0)
                rounds = atoi(argv[++i]);
        } else {
            n = std::max(1, atoi(argv[i]));
        }
    }

    SimulatedProcessor sim;
    if (!sim.start()) {
        std::fprintf(stderr, "bench_link: cannot start the simulator\n");
        return 1;
    }
    // Through a session, so that each figure includes decoding the reply
    // into the store the window reads.
    ProcessorSession session;
    ProcessorSession &link = session;
    if (!link.open_port(sim.device_path())) {
        std::fprintf(stderr, "bench_link: cannot open %s\n", qPrintable(sim.device_path()));
        return 1;
    }

    if (rounds == 0) {
        const Figures f = measure(session, n);
        std::printf("queued run: %d of %d reads answered in %.3f s: %.0f requests/s (lost %u)\n",
                    f.answered, n, f.answered / f.requests_per_s, f.requests_per_s,
                    link.lost_count());
        if (f.one_at_a_time == 0) {
            std::printf("one-at-a-time run: no reply\n");
            return 1;
        }
        std::printf("one-at-a-time run: %zu reads, read_item to the value stored median %.1f us, "
                    "90th percentile %.1f us\n",
                    f.one_at_a_time, f.median_us, f.p90_us);
        return f.answered == n ? 0 : 1;
    }

    TrafficView view(&link);
    view.resize(1000, 400);
    std::vector<double> rate[2], med[2], p90[2];
    bool complete = true;
    for (int r = 0; r < rounds; ++r) {
        for (int open = 0; open < 2; ++open) {
            if (open) {
                view.log()->clear();
                view.show();
            }
            const Figures f = measure(session, n);
            if (open) {
                view.log()->poll();
                std::printf("round %d, traffic view open: %.0f requests/s, median %.1f us, "
                            "90th percentile %.1f us (%d rows shown)\n",
                            r + 1, f.requests_per_s, f.median_us, f.p90_us, view.log()->rowCount());
                view.hide();
            } else {
                std::printf("round %d, no view:            %.0f requests/s, median %.1f us, "
                            "90th percentile %.1f us\n",
                            r + 1, f.requests_per_s, f.median_us, f.p90_us);
            }
            complete = complete && f.answered == n && int(f.one_at_a_time) == n;
            rate[open].push_back(f.requests_per_s);
            med[open].push_back(f.median_us);
            p90[open].push_back(f.p90_us);
        }
    }
    const double r0 = median(rate[0]), r1 = median(rate[1]);
    const double m0 = median(med[0]), m1 = median(med[1]);
    std::printf("median of %d rounds: queued run %.0f requests/s without, %.0f with the traffic "
                "view (%+.1f %%)\n",
                rounds, r0, r1, (r1 - r0) / r0 * 100);
    std::printf("median of %d rounds: one-at-a-time median %.1f us without, %.1f us with the "
                "traffic view (%+.1f %%); 90th percentile %.1f us, %.1f us\n",
                rounds, m0, m1, (m1 - m0) / m0 * 100, median(p90[0]), median(p90[1]));
    std::printf("lost %u\n", link.lost_count());
    return complete ? 0 : 1;
}
