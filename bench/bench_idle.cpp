// What an idle, connected program costs: CPU time and wake-ups while
// nothing is asked of the processor.
//
//   bench_idle [SECONDS] [link|window|both]     default 30 s, both
//
// The simulated processor runs in a child process, so that only the
// program's own threads are measured. "link" measures a bare SerialCommand
// with an open port; "window" the whole main window on that port, after its
// start-up reads are through.
//
// CPU time is user + system time of this process (getrusage). Wake-ups are
// the voluntary context switches of all its threads (each time a thread
// blocks and is woken again), summed over /proc/self/task/*/status; the
// involuntary ones (preemptions) are printed beside them.

#include "child_device.h"
#include "processor_session.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "window_surface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <qtestsupport_core.h>
#include <qtestsupport_widgets.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ThreadCounts {
    QString name;
    qint64 voluntary = 0;
    qint64 involuntary = 0;
};

QMap<QString, ThreadCounts> thread_counts()
{
    QMap<QString, ThreadCounts> counts;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + "/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        ThreadCounts c;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                c.name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                c.voluntary = line.mid(24).trimmed().toLongLong();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                c.involuntary = line.mid(27).trimmed().toLongLong();
        }
        counts.insert(tid, c);
    }
    return counts;
}

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// Lets the event loops run for `seconds` and prints what it cost.
void measure(const char *what, int seconds)
{
    const auto before = thread_counts();
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    // A plain event loop: QTest::qWait would itself wake every 10 ms.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpu_seconds() - cpu_before;
    const auto after = thread_counts();

    qint64 voluntary = 0, involuntary = 0;
    std::printf("%s: per thread (voluntary/involuntary switches per second):\n", what);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadCounts start = before.value(it.key());
        const qint64 v = it->voluntary - start.voluntary;
        const qint64 i = it->involuntary - start.involuntary;
        voluntary += v;
        involuntary += i;
        std::printf("  %-16s tid %-7s %8.1f %8.1f\n", qPrintable(it->name), qPrintable(it.key()),
                    v / wall, i / wall);
    }
    std::printf("%s: %.1f s idle: CPU %.3f s = %.2f %% of one core; wake-ups %.1f/s "
                "(involuntary %.1f/s)\n",
                what, wall, cpu, 100.0 * cpu / wall, voluntary / wall, involuntary / wall);
    std::fflush(stdout);
}

template <class Link> bool wait_idle(Link *link)
{
    return QTest::qWaitFor(
        [link] { return link->queue_length() == 0 && link->pending_count() == 0; }, 120000);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray("both");

    // The processor's process: serves until this one goes.
    int to_parent[2];
    if (::pipe(to_parent) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(to_parent[0]);
        SimulatedProcessor sim;
        if (!sim.start())
            ::_exit(1);
        const QByteArray path = sim.device_path().toLocal8Bit() + '\n';
        if (::write(to_parent[1], path.constData(), size_t(path.size())) != path.size())
            ::_exit(1);
        ::pause(); // ended by SIGTERM from the parent
        ::_exit(0);
    }
    ::close(to_parent[1]);
    const QString device = read_child_device(to_parent[0], child, "bench_idle");
    if (device.isEmpty())
        return 1;
    auto end_child = [child] { end_child_process(child); };

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    std::printf("processor on %s; %d s per measurement\n", qPrintable(device), seconds);

    int rc = 0;
    if (mode == "link" || mode == "both") {
        SerialCommand link;
        if (!link.open_port(device)) {
            std::fprintf(stderr, "bench_idle: cannot open %s\n", qPrintable(device));
            rc = 1;
        } else {
            link.read_item(179);
            wait_idle(&link);
            QTest::qWait(1000);
            measure("idle link", seconds);
        }
    }
    if (rc == 0 && (mode == "window" || mode == "both")) {
        QFile settings(QStringLiteral("Settings.xml"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write("<preferences><comm><port>" + device.toLocal8Bit() +
                           "</port><rate>115200</rate></comm></preferences>\n");
            settings.close();
        }
        auto *surface = new WindowSurface;
        surface->window()->show();
        if (!QTest::qWaitForWindowExposed(surface->window()))
            std::fprintf(stderr, "bench_idle: the window was not exposed\n");
        wait_idle(surface->link());
        QTest::qWait(2000);
        measure("idle window", seconds);
        delete surface;
    }
    end_child();
    return rc;
}
