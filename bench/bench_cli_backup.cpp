// varolux-cli backup against the simulated processor on an emulated line:
// the time the backup takes against the line time of its requests and
// replies (10 bits a byte), the least any backup over that line can take.
//
//   bench_cli_backup [BAUD] [RUNS]
//
// BAUD defaults to 115200, RUNS to 5; prints each run and the median ratio.

#include "cli.h"
#include "item_store.h"
#include "simulated_processor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Bytes of the reply the simulator sends for a request frame.
int reply_bytes(SimulatedProcessor &sim, const QByteArray &request)
{
    if (request.size() < 6)
        return 0;
    const int header = 7; // SOH, station, command, id (3), blank
    if (request.at(2) != 'A')
        return header + 1;
    // The id goes on the wire as its two low hexadecimal digits, then the
    // high one.
    const int id = (QByteArray(1, request.at(5)) + request.mid(3, 2)).toInt(nullptr, 16);
    QByteArray value = sim.store().wire_value(id);
    for (int i = 0; i < value.size(); ++i)
        if (value.at(i) == 0 || value.at(i) == '\r') {
            value.truncate(i);
            break;
        }
    return header + value.size() + 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.*.debug=false"));
    const int baud = argc > 1 ? atoi(argv[1]) : 115200;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    QTemporaryDir dir;
    SimulatedProcessor sim;
    SimulatedProcessor::Faults faults;
    faults.baud = baud;
    sim.set_faults(faults);
    if (!sim.start()) {
        std::fprintf(stderr, "the simulated processor did not start\n");
        return 1;
    }
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        sim.clear_received_frames();
        QBuffer out, err, in;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        in.open(QIODevice::ReadOnly);
        cli::Streams streams{&out, &err, &in, false};
        QElapsedTimer clock;
        clock.start();
        const int code = cli::run_cli({"varolux-cli", "backup", "--port", sim.device_path(),
                                       "--baud", QString::number(baud), dir.filePath("backup.xml")},
                                      streams);
        const double took_ms = clock.nsecsElapsed() / 1e6;
        if (code != 0) {
            std::fprintf(stderr, "backup failed (%d): %s\n", code, err.data().constData());
            return 1;
        }
        qint64 bytes = 0;
        int requests = 0;
        for (const QByteArray &frame : sim.received_frames()) {
            bytes += frame.size() + reply_bytes(sim, frame);
            ++requests;
        }
        const double line_ms = bytes * 10.0 * 1000.0 / baud;
        ratios.push_back(took_ms / line_ms);
        std::printf("run %d: %d requests, %lld bytes, line time %.1f ms, backup %.1f ms, "
                    "ratio %.3f\n",
                    run + 1, requests, static_cast<long long>(bytes), line_ms, took_ms,
                    took_ms / line_ms);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("baud %d: median ratio %.3f (target at most 1.2)\n", baud,
                ratios[ratios.size() / 2]);
    return 0;
}
