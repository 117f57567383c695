// Start-up time of the main window: construction plus show until the
// window is exposed, offscreen, in a scratch working directory (so that no
// Settings.xml is read). Prints each run and the median in milliseconds.
#include "window_surface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qtestsupport_widgets.h>
#include <vector>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Port enumeration and link messages are not what is measured.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir work;
    QDir::setCurrent(work.path());

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        QFile::remove("Settings.xml");
        QElapsedTimer clock;
        clock.start();
        auto *surface = new WindowSurface;
        surface->window()->show();
        if (!QTest::qWaitForWindowExposed(surface->window())) {
            fprintf(stderr, "window was not exposed\n");
            return 1;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        delete surface;
        app.processEvents();
        if (run == 0)
            continue; // warm-up: first use of fonts, styles and resources
        times.push_back(ms);
        printf("run %d: %.1f ms\n", run, ms);
    }
    std::sort(times.begin(), times.end());
    printf("startup (construct + show until exposed), median of %d: %.1f ms\n", runs,
           times[times.size() / 2]);
    return 0;
}
