// Not a test: drives the window against the simulated processor and saves
// pictures of the Trend and Traffic docks, for the README and for checking
// by eye at several screen sizes.
//
//   view_screens OUT_DIR [SECONDS]
//
// Run it on a display (Xvfb) of the size to check; QT_SCALE_FACTOR works
// as usual. Writes OUT_DIR/trend.png and OUT_DIR/traffic.png (the whole
// screen) and OUT_DIR/trend-dock.png, OUT_DIR/traffic-dock.png (the docks).
#include "live_page.h"
#include "mainwindow.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

void wait(int ms)
{
    QTest::qWait(ms);
}

void shoot(const QString &path)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_screens OUT_DIR [SECONDS]\n");
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int seconds = argc > 2 ? atoi(argv[2]) : 40;
    QDir().mkpath(out);

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());

    SimulatedProcessor sim;
    if (!sim.start())
        return 1;
    MainWindow w;
    w.line()->open_port(sim.device_path());
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    w.resize(avail.size());
    w.move(avail.topLeft());
    w.show();
    wait(500);

    for (int i = 0; i < w.ui()->tabWidget->count(); ++i)
        if (w.ui()->tabWidget->widget(i)->isAncestorOf(w.ui()->displayRunStop))
            w.ui()->tabWidget->setCurrentIndex(i);
    emit w.ui()->DisplayAddAllPushButton->pressed();
    w.ui()->DisplaySampleRate->setText(QStringLiteral("0.5"));
    w.live_page().record_file_dialog = [] { return QString(); };
    w.trend_view()->show();
    w.trend_view()->set_window(TrendView::LastMinute);
    w.ui()->displayRunStop->click();

    // A stretch of lost replies halfway, so that the gaps show.
    wait(seconds * 500);
    SimulatedProcessor::Faults f;
    f.drop_share = 1.0;
    sim.set_faults(f);
    wait(6000);
    sim.set_faults(SimulatedProcessor::Faults());
    wait(seconds * 500);
    w.trend_view()->flush();
    wait(300);
    shoot(out + "/trend.png");
    w.trend_view()->grab().save(out + "/trend-dock.png");

    // Noise on the line, then one reply that comes after its time-out.
    w.traffic_view()->show();
    w.traffic_view()->raise();
    wait(2000);
    f = SimulatedProcessor::Faults();
    f.noise = true;
    sim.set_faults(f);
    wait(2000);
    f = SimulatedProcessor::Faults();
    f.reply_delay_ms = 3000;
    f.delayed_replies = 1;
    sim.set_faults(f);
    wait(4000);
    // The marked rows in view (the table follows the newest row otherwise).
    QAbstractItemModel *rows = w.traffic_view()->table()->model();
    for (int r = rows->rowCount() - 1; r >= 0; --r) {
        if (rows->data(rows->index(r, 0), Qt::BackgroundRole).isValid()) {
            w.traffic_view()->table()->scrollTo(
                rows->index(std::min(r + 3, rows->rowCount() - 1), 0),
                QAbstractItemView::PositionAtBottom);
            break;
        }
    }
    wait(500);
    shoot(out + "/traffic.png");
    w.traffic_view()->grab().save(out + "/traffic-dock.png");

    w.ui()->displayRunStop->click();
    return 0;
}
