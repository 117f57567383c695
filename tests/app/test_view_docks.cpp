// The View menu and its docks in a freshly started window against the
// simulated processor: shortcuts, what is remembered between starts, and
// the Traffic dock's filter and file.
#include "link_check.h"
#include "mainwindow.h"
#include "port_preference.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "traffic_log.h"
#include "traffic_tap.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

QByteArray read_file(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QAction *view_action(MainWindow &w, const QString &text)
{
    auto *menu = w.menuBar()->findChild<QMenu *>(QStringLiteral("menuView"));
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions())
        if (QString(a->text()).remove('&') == text)
            return a;
    return nullptr;
}

} // namespace

class TestViewDocks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        old_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
    }

    void cleanupTestCase() { QDir::setCurrent(old_dir); }

    void init()
    {
        QSettings(QStringLiteral("Varolux"), QStringLiteral("Varolux")).clear();
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start());
        VAROLUX_REQUIRE_LINK();
        // The window starts on this simulator, never on a port of the host.
        QVERIFY(write_port_preference(sim->device_path()));
    }

    void cleanup() { sim.reset(); }

    void menu_and_shortcuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Trend") << QStringLiteral("Trend") << QKeySequence(Qt::CTRL | Qt::Key_T);
        QTest::newRow("Traffic") << QStringLiteral("Traffic") << QKeySequence(Qt::CTRL | Qt::Key_L);
    }

    // The menu follows File; each entry and its shortcut show and hide its
    // dock, and the next start shows what was left shown.
    void menu_and_shortcuts()
    {
        QFETCH(QString, text);
        QFETCH(QKeySequence, keys);
        auto w = std::make_unique<MainWindow>();
        QStringList menus;
        for (QAction *a : w->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"&File", "&View", "&Help"}));

        QAction *action = view_action(*w, text);
        QVERIFY(action);
        QVERIFY(action->isCheckable());
        QCOMPARE(action->shortcut(), keys);
        QDockWidget *dock = text == QLatin1String("Trend")
                                ? static_cast<QDockWidget *>(w->trend_view())
                                : static_cast<QDockWidget *>(w->traffic_view());
        QVERIFY(dock->isHidden());
        QVERIFY(!w->line()->traffic_tap()->active());

        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keySequence(w.get(), keys);
        QTRY_VERIFY(!dock->isHidden());
        QVERIFY(action->isChecked());
        // Only the open Traffic dock makes the link keep its traffic.
        QCOMPARE(w->line()->traffic_tap()->active(), text == QLatin1String("Traffic"));
        w.reset();

        w = std::make_unique<MainWindow>();
        dock = text == QLatin1String("Trend") ? static_cast<QDockWidget *>(w->trend_view())
                                              : static_cast<QDockWidget *>(w->traffic_view());
        QVERIFY(!dock->isHidden());
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keySequence(w.get(), keys);
        QTRY_VERIFY(dock->isHidden());
        QVERIFY(!w->line()->traffic_tap()->active());
        w.reset();

        w = std::make_unique<MainWindow>();
        QVERIFY(w->trend_view()->isHidden());
        QVERIFY(w->traffic_view()->isHidden());
        // Settings.xml keeps its own business.
        QVERIFY(!read_file(QStringLiteral("Settings.xml")).contains("Traffic"));
        QVERIFY(!read_file(QStringLiteral("Settings.xml")).contains("Trend"));
    }

    // A freshly started window with the Traffic dock open: the frames of a
    // read and a write, filtered by item and saved to a file.
    void traffic_filter_and_file()
    {
        MainWindow w;
        w.line()->open_port(sim->device_path());
        w.traffic_view()->show();
        QVERIFY(w.line()->traffic_tap()->active());
        ProcessorSession *link = w.line();
        QVERIFY(link_check::wait_while_moving(*link, [link] { return link_check::idle(*link); }));
        TrafficView *view = w.traffic_view();
        // Whatever of the start-up reads the view saw, only what follows
        // counts.
        view->log()->poll();
        view->log()->clear();

        link->read(179);
        link->write(1, QStringLiteral("12"));
        link->read(65);
        QTRY_VERIFY_WITH_TIMEOUT((view->log()->poll(), view->log()->rowCount() >= 6), 60000);

        QVERIFY(view->set_item_filter(QStringLiteral("1, 179")));
        QCOMPARE(view->shown_rows(), 4);
        QVERIFY(view->shown_row_line(0).contains(QStringLiteral("\t179\tdm\t")));
        QVERIFY(view->shown_row_line(0).contains(QStringLiteral("01 31 41 42 33 30 0D")));
        QVERIFY(view->shown_row_line(2).contains(QStringLiteral("01 31 57 30 31 30 30 43 0D")));
        QVERIFY(view->shown_row_line(2).contains(QStringLiteral("<SOH>1W0100C<CR>")));
        // Text that names no item keeps the filter as it was.
        QVERIFY(!view->set_item_filter(QStringLiteral("336")));
        QVERIFY(!view->set_item_filter(QStringLiteral("seventy")));
        QCOMPARE(view->shown_rows(), 4);

        const QString file = QDir(work.path()).filePath(QStringLiteral("traffic.txt"));
        QString error;
        QVERIFY2(view->save_to(file, &error), qPrintable(error));
        const QStringList lines =
            QString::fromUtf8(read_file(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], TrafficLog::header_line());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lines[i + 1], view->shown_row_line(i));
        view->save_file_dialog = [] { return QString(); };
        view->save(); // a cancelled dialog writes nothing and asks nothing

        QVERIFY(!view->save_to(QDir(work.path()).filePath(QStringLiteral("no/dir/t.txt")), &error));
        QVERIFY(error.contains(QStringLiteral("t.txt")));

        QVERIFY(view->set_item_filter(QString()));
        QCOMPARE(view->shown_rows(), view->log()->rowCount());
    }

private:
    QTemporaryDir work;
    QString old_dir;
    std::unique_ptr<SimulatedProcessor> sim;
};

QTEST_MAIN(TestViewDocks)
#include "test_view_docks.moc"
