// What a flood of replies nobody asked for costs the link: CPU and memory
// while it lasts and after it, and how many debug lines it makes.
//
//   bench_flood [FLOOD_SECONDS] [QUIET_SECONDS]     default 10 s and 10 s
//
// A child process plays the far end of a pseudo-terminal and writes stale
// replies as fast as the link takes them, then falls silent (the line stays
// open). The link's debug output is on (as with
// QT_LOGGING_RULES="varolux.*.debug=true"), so that its limit is what is
// measured; the lines are counted, not printed.
//
// CPU is user + system time of this process per wall-clock second; RSS is
// VmRSS from /proc/self/status.

#include "serial_command.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<long> debug_lines{0};

void count_lines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        ++debug_lines;
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The far end: stale replies (item 180) for `seconds`, then silence until
// it is ended.
[[noreturn]] void flood(int master, int seconds)
{
    QByteArray burst;
    for (int i = 0; i < 256; ++i)
        burst += QByteArray("\x01") + "1AB40 40000000\r";
    const time_t end = time(nullptr) + seconds;
    long long sent = 0;
    while (time(nullptr) < end) {
        const ssize_t n = ::write(master, burst.constData(), size_t(burst.size()));
        if (n > 0)
            sent += n;
        else if (errno != EINTR && errno != EAGAIN)
            break;
    }
    std::fprintf(stderr, "far end: %.1f MB sent in %d s\n", double(sent) / 1e6, seconds);
    for (;;)
        pause();
}

} // namespace

int main(int argc, char *argv[])
{
    const int flood_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int quiet_seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.*.debug=true"));
    qInstallMessageHandler(count_lines);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("bench_flood: pseudo-terminal");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    QApplication app(argc, argv);
    SerialCommand link;
    if (!link.open_port(slave)) {
        std::fprintf(stderr, "bench_flood: cannot open %s: %s\n", qPrintable(slave),
                     qPrintable(link.link_error()));
        return 1;
    }
    QCoreApplication::processEvents();
    const long rss_start = rss_kb();

    const pid_t child = fork();
    if (child == 0)
        flood(master, flood_seconds);

    std::printf("second  phase  cpu%%   rss_kb   stale      debug_lines\n");
    long rss_peak = rss_start;
    double quiet_cpu = 0;
    for (int s = 1; s <= flood_seconds + quiet_seconds; ++s) {
        const double cpu_before = cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        // A loop that sleeps until the second is over: polling would be
        // measured as the link's own cost.
        QEventLoop second;
        QTimer::singleShot(1000, &second, &QEventLoop::quit);
        second.exec();
        const double cpu = (cpu_seconds() - cpu_before) * 100.0 * 1000.0 / double(wall.elapsed());
        const long rss = rss_kb();
        rss_peak = std::max(rss_peak, rss);
        const bool quiet = s > flood_seconds + 1; // a second for the flood to drain
        if (quiet)
            quiet_cpu = std::max(quiet_cpu, cpu);
        std::printf("%6d  %-5s  %5.1f  %7ld  %9u  %ld\n", s, s <= flood_seconds ? "flood" : "quiet",
                    cpu, rss, link.stale_count(), debug_lines.load());
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);

    std::printf("\nstale replies dropped: %u\n", link.stale_count());
    std::printf("debug lines: %ld (%.1f a second of flood)\n", debug_lines.load(),
                double(debug_lines.load()) / std::max(1, flood_seconds));
    std::printf("RSS: %ld kB at start, %ld kB at most, %ld kB at end\n", rss_start, rss_peak,
                rss_kb());
    std::printf("CPU after the flood: %.2f %% at most in any quiet second\n", quiet_cpu);
    return 0;
}
