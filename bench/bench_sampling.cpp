// What a run costs: CPU time of the whole program and the rows per second
// it achieves while it samples every live value (Add All) at a given rate.
//
//   bench_sampling [SECONDS] [RATE] [BAUD]    default 10 s, rate "0", no line emulation
//
// RATE is the text typed into Sample Rate (seconds); "0" asks for "as fast
// as the line allows". BAUD > 0 makes the simulated processor take a real
// line's time for each request and reply (10 bits a byte).
//
// The simulated processor runs in a child process, so that only the
// program's own threads are measured. CPU time is user + system time of
// this process (getrusage) over the measured part of the run. Rounds are
// counted from the request frames the processor received (one read of each
// of the eleven values per round).
//
// Before the window, a bare client (a processor session that keeps at least
// a round's reads queued, so the line never waits for it) measures what the
// line carries on its own; the run's rounds are then given as a share of it.

#include "child_device.h"
#include "live_page.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "window_surface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <qtestsupport_core.h>
#include <qtestsupport_widgets.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

bool wait_idle(ProcessorSession *link)
{
    return QTest::qWaitFor(
        [link] { return link->queue_length() == 0 && link->pending_count() == 0; }, 120000);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString rate = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("0");
    const int baud = argc > 3 ? std::max(0, atoi(argv[3])) : 0;

    // The processor's process; it reports the requests it received, one
    // byte per request frame, through a second pipe.
    int to_parent[2];
    int frames_pipe[2];
    if (::pipe(to_parent) != 0 || ::pipe(frames_pipe) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::close(to_parent[0]);
        ::close(frames_pipe[0]);
        SimulatedProcessor sim;
        SimulatedProcessor::Faults faults;
        faults.baud = baud;
        sim.set_faults(faults);
        if (!sim.start())
            ::_exit(1);
        const QByteArray path = sim.device_path().toLocal8Bit() + '\n';
        if (::write(to_parent[1], path.constData(), size_t(path.size())) != path.size())
            ::_exit(1);
        ::signal(SIGPIPE, SIG_IGN);
        for (;;) {
            ::usleep(50000);
            const int n = sim.take_received_frames().size();
            for (int i = 0; i < n; ++i)
                if (::write(frames_pipe[1], "f", 1) != 1)
                    ::_exit(0);
        }
    }
    ::close(to_parent[1]);
    ::close(frames_pipe[1]);
    const QString device = read_child_device(to_parent[0], child, "bench_sampling");
    if (device.isEmpty())
        return 1;
    auto end_child = [child] { end_child_process(child); };
    auto frames_so_far = [fd = frames_pipe[0], total = qint64(0)]() mutable {
        char chunk[4096];
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval none{};
            if (::select(fd + 1, &set, nullptr, nullptr, &none) <= 0)
                break;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            total += n;
        }
        return total;
    };

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QFile settings(QStringLiteral("Settings.xml"));
    if (settings.open(QIODevice::WriteOnly)) {
        settings.write("<preferences><comm><port>" + device.toLocal8Bit() +
                       "</port><rate>115200</rate></comm></preferences>\n");
        settings.close();
    }

    // What the line carries for a client that never makes it wait.
    double bare_rounds = -1;
    {
        const QVector<int> round{70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};
        ProcessorSession bare;
        bare.set_baud_rate(QStringLiteral("115200"));
        if (bare.open_port(device)) {
            bool topping_up = true;
            auto top_up = [&] {
                while (topping_up && bare.queue_length() < round.size())
                    for (int id : round)
                        bare.read(id);
            };
            QObject::connect(&bare, &ProcessorSession::requestFinished, &bare, top_up);
            top_up();
            QTest::qWait(1000);
            const qint64 before = frames_so_far();
            QElapsedTimer clock;
            clock.start();
            QTest::qWait(seconds * 1000);
            const double wall = clock.nsecsElapsed() / 1e9;
            ::usleep(200000); // the processor reports its frames every 50 ms
            bare_rounds = (frames_so_far() - before) / wall / round.size();
            topping_up = false;
            wait_idle(&bare);
            QTest::qWait(200);
            frames_so_far();
        }
    }

    auto *surface = new WindowSurface;
    QMainWindow *window = surface->window();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "bench_sampling: the window was not exposed\n");
    wait_idle(surface->link());
    QTest::qWait(1000);

    // By object name: the form's header belongs to the window library.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *add_all = window->findChild<QPushButton *>(QStringLiteral("DisplayAddAllPushButton"));
    auto *rate_field = window->findChild<QLineEdit *>(QStringLiteral("DisplaySampleRate"));
    auto *run = window->findChild<QPushButton *>(QStringLiteral("displayRunStop"));
    if (!tabs || !add_all || !rate_field || !run) {
        std::fprintf(stderr, "bench_sampling: the form lacks a widget\n");
        delete surface;
        end_child();
        return 1;
    }
    tabs->setCurrentWidget(window->findChild<QWidget *>(QStringLiteral("display_record_tab")));
    emit add_all->pressed();
    rate_field->setText(rate);
    run->click();
    if (!surface->live_page().running()) {
        std::fprintf(stderr, "bench_sampling: the run did not start\n");
        delete surface;
        end_child();
        return 1;
    }
    // The first second settles the line; then the measured part.
    QTest::qWait(1000);
    QTest::qWait(200);
    const qint64 frames_before = frames_so_far();
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpu_seconds() - cpu_before;
    ::usleep(200000); // the processor reports its frames every 50 ms
    const qint64 frames = frames_so_far() - frames_before;
    run->click();

    const QString line = baud > 0 ? QStringLiteral(" on an emulated %1 baud line").arg(baud)
                                  : QStringLiteral(" on a pseudo-terminal");
    std::printf("run at Sample Rate \"%s\"%s: %.1f s: CPU %.3f s = %.1f %% of one core; "
                "%.1f requests/s = %.1f rounds of 11 values/s\n",
                qPrintable(rate), qPrintable(line), wall, cpu, 100.0 * cpu / wall, frames / wall,
                frames / wall / 11.0);
    if (bare_rounds > 0)
        std::printf("bare client%s: %.1f rounds of 11 values/s; the run reached %.0f %% of it\n",
                    qPrintable(line), bare_rounds, 100.0 * frames / wall / 11.0 / bare_rounds);
    std::fflush(stdout);
    delete surface;
    end_child();
    return 0;
}
