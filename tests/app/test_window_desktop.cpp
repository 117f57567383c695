// The window as a desktop program: at its minimum size and at 800x600 and
// 1000x649 no control is squeezed below what it needs or cut off by its
// parent, on every tab (Factory level, so the Debug tab is there too); the
// keys reach what they name; every control a screen reader meets has a
// name; the simulator is marked as such; the window has its icon; --help and
// --version work without a display. With VAROLUX_SCREENSHOT_DIR set, each
// tab at each size is saved there as a picture to look at.
#include "configuration_commands.h"
#include "connection_status.h"
#include "link_check.h"
#include "live_page.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_session.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"
#include "window_shortcuts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QKeySequence>
#include <QLCDNumber>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

void start_on_port(const QString &port)
{
    QFile file("Settings.xml");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?xml version=\"1.0\"?>\n<preferences><comm><port>" + port.toUtf8() +
               "</port><rate>115200</rate></comm></preferences>\n");
}

// The least size a layout gives `w` once it is satisfied: its explicit
// minimum, else its minimum size hint where its policy lets it shrink and
// its size hint where it does not.
QSize smallest_size(const QWidget *w)
{
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->sizeHint().expandedTo(w->minimumSizeHint());
    QSize least(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag ? w->minimumSizeHint().width()
                                                                    : hint.width(),
                policy.verticalPolicy() & QSizePolicy::ShrinkFlag ? w->minimumSizeHint().height()
                                                                  : hint.height());
    if (policy.horizontalPolicy() == QSizePolicy::Ignored)
        least.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored)
        least.setHeight(0);
    if (w->minimumWidth() > 0)
        least.setWidth(w->minimumWidth());
    if (w->minimumHeight() > 0)
        least.setHeight(w->minimumHeight());
    return least.boundedTo(w->maximumSize());
}

bool in_layout(const QLayout *layout, const QWidget *w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return true;
        if (item->layout() && in_layout(item->layout(), w))
            return true;
    }
    return false;
}

// A drop-down narrower than one of its entries shows that entry cut off
// (one that takes typing scrolls its text instead).
QString entry_cut_off(const QComboBox *combo)
{
    if (combo->isEditable())
        return QString();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > field.width())
            return combo->itemText(i);
    return QString();
}

// Every visible control that a layout of the form places under `top`:
// squeezed below its least size, or reaching out of its parent, is a fault;
// with `whole_texts`, so is a caption, button or drop-down entry that does
// not show in full.
QStringList squeezed_or_cut(QWidget *top, bool whole_texts = true)
{
    QStringList faults;
    const QList<QWidget *> all = top->findChildren<QWidget *>();
    for (QWidget *w : all) {
        QWidget *parent = w->parentWidget();
        if (!w->isVisible() || w->isWindow() || !parent || !parent->layout() ||
            !in_layout(parent->layout(), w))
            continue;
        const QSize least = smallest_size(w);
        const QString name = w->objectName().isEmpty()
                                 ? QString::fromLatin1(w->metaObject()->className())
                                 : w->objectName();
        if (w->width() < least.width() || w->height() < least.height())
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(name)
                          .arg(w->width())
                          .arg(w->height())
                          .arg(least.width())
                          .arg(least.height());
        if (!parent->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 reaches out of %2").arg(name, parent->objectName());
        if (!whole_texts)
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        if ((qobject_cast<QAbstractButton *>(w) || (label && !label->wordWrap())) &&
            w->width() < w->sizeHint().width())
            faults << QStringLiteral("%1 shows its text cut: %2 wide, needs %3")
                          .arg(name)
                          .arg(w->width())
                          .arg(w->sizeHint().width());
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            const QString cut = entry_cut_off(combo);
            if (!cut.isEmpty())
                faults << QStringLiteral("%1 cuts off \"%2\"").arg(name, cut);
        }
    }
    return faults;
}

// A page shown for the first time is polished and laid out in several
// rounds of posted events, each asking for the next; all of them run here.
void settle_layouts()
{
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestWindowDesktop : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString start_dir;
    std::unique_ptr<MainWindow> w;

    void open_at_factory_level()
    {
        start_on_port(SIMULATOR_PORT_NAME);
        w = std::make_unique<MainWindow>();
        w->enter_level(0);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The status line as the first tick writes it, the simulator's mark
        // beside it.
        QTRY_VERIFY_WITH_TIMEOUT(!w->packet_status_label().text().isEmpty(), 60000);
        QLabel *mark = w->statusBar()->findChild<QLabel *>("simulator_mark");
        QVERIFY(mark && mark->isVisible());
    }

    // Waits until nothing is queued or on the wire, and stays so while the
    // replies already taken from the line reach the window.
    bool link_idle()
    {
        if (!link_check::broken().isEmpty())
            return false;
        ProcessorSession *link = w->line();
        auto idle = [link] { return link_check::idle(*link); };
        if (!link_check::wait_while_moving(*link, idle))
            return false;
        QCoreApplication::processEvents();
        return idle();
    }

    void make_active()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // Shows each tab in turn at the window's present size and collects
    // what does not fit; saves a picture of each when asked to.
    QStringList check_every_tab(const QString &picture_prefix)
    {
        QStringList faults;
        const QString out = qEnvironmentVariable("VAROLUX_SCREENSHOT_DIR");
        QTabWidget *tabs = w->ui()->tabWidget;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle_layouts();
            for (const QString &fault : squeezed_or_cut(tabs->widget(i)))
                faults << tabs->tabText(i) + ": " + fault;
        }
        // Pictures only after the checks: grabbing the window lays out the
        // hidden pages in a way a user never sees.
        for (int i = 0; i < tabs->count() && !out.isEmpty(); ++i) {
            tabs->setCurrentIndex(i);
            settle_layouts();
            w->grab().save(QDir(out).filePath(
                QStringLiteral("%1-%2.png")
                    .arg(picture_prefix, tabs->tabText(i).replace('/', '-').replace(' ', '_'))));
        }
        // The status words give way by design (their tooltips hold them whole).
        for (const QString &fault : squeezed_or_cut(w->statusBar(), false))
            faults << "status bar: " + fault;
        return faults;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // What the docks remember goes here, not into the user's own file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        start_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(start_dir); }
    void cleanup() { w.reset(); }

    void minimumSizeIsWhatTheLayoutsNeed_data()
    {
        QTest::addColumn<bool>("docks");
        QTest::newRow("tabs only") << false;
        QTest::newRow("Trend and Traffic docked below") << true;
    }

    void minimumSizeIsWhatTheLayoutsNeed()
    {
        QFETCH(bool, docks);
        open_at_factory_level();
        QVERIFY(w->ui()->tabWidget->indexOf(w->ui()->debug_tab) >= 0);
        if (docks) {
            for (QDockWidget *dock : {static_cast<QDockWidget *>(w->trend_view()),
                                      static_cast<QDockWidget *>(w->traffic_view())}) {
                dock->show();
                dock->setFloating(false);
                QVERIFY(dock->isVisible());
            }
            settle_layouts();
        }
        const QSize needed = w->layout()->totalMinimumSize();
        QVERIFY2(w->minimumWidth() >= needed.width() && w->minimumHeight() >= needed.height(),
                 qPrintable(QStringLiteral("minimum %1x%2, layouts need %3x%4")
                                .arg(w->minimumWidth())
                                .arg(w->minimumHeight())
                                .arg(needed.width())
                                .arg(needed.height())));
        w->resize(1, 1);
        settle_layouts();
        QCOMPARE(w->size(), w->minimumSize());
        QStringList faults = check_every_tab(QStringLiteral("minimum"));
        for (QDockWidget *dock : w->findChildren<QDockWidget *>())
            for (const QString &fault : squeezed_or_cut(dock))
                // The title bar's buttons are Qt's own and drawn to its size.
                if (!fault.startsWith("qt_dockwidget_"))
                    faults << dock->windowTitle() + ": " + fault;
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // A window started on a real line has no mark; one on the built-in
    // simulator always has it, whole, whatever the line's state.
    void simulatorMarkFollowsThePort()
    {
        VAROLUX_REQUIRE_LINK();
        SimulatedProcessor device;
        QVERIFY(device.start());
        start_on_port(device.device_path());
        w = std::make_unique<MainWindow>();
        w->resize(800, 600);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QLabel *mark = w->statusBar()->findChild<QLabel *>("simulator_mark");
        QVERIFY(mark);
        QVERIFY(!mark->isVisible());

        QComboBox *ports = w->ui()->serialportList;
        ports->setCurrentIndex(ports->findText(SIMULATOR_PORT_NAME));
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), 60000);
        QCOMPARE(mark->text(), QString("SIMULATED PROCESSOR"));
        settle_layouts();
        QVERIFY(mark->width() >= mark->sizeHint().width());

        // Silent, it is still the simulator, not a meter.
        SimulatedProcessor::Faults silent;
        silent.silent = true;
        w->simulator()->set_faults(silent);
        w->line()->read(179);
        QTRY_COMPARE_WITH_TIMEOUT(w->connection_status()->state(),
                                  ConnectionStatus::State::NoAnswer, 60000);
        QVERIFY(mark->isVisible());

        ports->setCurrentIndex(ports->findText(device.device_path()));
        QTRY_VERIFY_WITH_TIMEOUT(!mark->isVisible(), 60000);
    }

    // Started with no Settings.xml at all, on whatever port the host lists
    // first: the mark says whether that is the simulator.
    void freshWindowMarksOnlyTheSimulator()
    {
        QFile::remove("Settings.xml");
        w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        settle_layouts();
        QLabel *mark = w->statusBar()->findChild<QLabel *>("simulator_mark");
        QVERIFY(mark);
        QCOMPARE(mark->isVisible(), w->selected_port() == SIMULATOR_PORT_NAME);
        QVERIFY(!w->windowIcon().isNull());
        QVERIFY(!w->windowIcon().pixmap(48, 48).isNull());
    }

    void menuKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Save Configuration") << "actionSave_Configuration" << QKeySequence("Ctrl+S");
        QTest::newRow("Load Configuration") << "actionLoad_Configuration" << QKeySequence("Ctrl+O");
        QTest::newRow("Exit") << "actionExit" << QKeySequence("Ctrl+Q");
        QTest::newRow("read the tab again") << "actionRead_Tab_Again" << QKeySequence("F5");
        QTest::newRow("Run/Stop") << "actionRun_Stop" << QKeySequence("Ctrl+R");
        // The View menu's entries, found by their text.
        QTest::newRow("Trend") << "Trend" << QKeySequence("Ctrl+T");
        QTest::newRow("Traffic") << "Traffic" << QKeySequence("Ctrl+L");
    }

    // Each key belongs to one action, and no two actions share a key.
    void menuKeys()
    {
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        open_at_factory_level();
        QAction *target = w->findChild<QAction *>(action);
        for (QAction *named : w->findChildren<QAction *>())
            if (!target && QString(named->text()).remove('&') == action)
                target = named;
        QVERIFY(target);
        QCOMPARE(target->shortcut(), keys);
        for (QAction *other : w->findChildren<QAction *>())
            if (other != target)
                QVERIFY2(!other->shortcuts().contains(keys), qPrintable(other->objectName()));
    }

    // The keys do what they name, from whatever field has the focus.
    void keysActOnTheWindow()
    {
        VAROLUX_REQUIRE_LINK();
        open_at_factory_level();
        make_active();
        QVERIFY(link_idle());
        w->ui()->tabWidget->setCurrentWidget(w->ui()->tab);
        w->ui()->serial_number->setFocus();

        // F5 asks the processor for the tab's items again, as opening it does.
        SimulatedProcessor *sim = w->simulator();
        sim->clear_received_frames();
        w->settings().show_processor_values(0);
        QVERIFY(link_idle());
        const QList<QByteArray> main_reads = sim->received_frames();
        QVERIFY(!main_reads.isEmpty());
        sim->clear_received_frames();
        w->ui()->serial_number->setText("typed, not saved");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QVERIFY(link_idle());
        QCOMPARE(sim->received_frames(), main_reads);
        QCOMPARE(w->ui()->serial_number->text(), sim->item_text(6));

        // A tab without settings reads nothing.
        w->ui()->tabWidget->setCurrentWidget(w->ui()->display_record_tab);
        sim->clear_received_frames();
        QTest::keyClick(w.get(), Qt::Key_F5);
        QVERIFY(link_idle());
        QCOMPARE(sim->received_frames(), QList<QByteArray>());

        // Ctrl+R with nothing to sample says so and starts nothing.
        w->ui()->tabWidget->setCurrentWidget(w->ui()->tab_4);
        QString told;
        {
            ModalDriver driver([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return false;
                told = box->text();
                box->accept();
                return true;
            });
            QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
            QVERIFY(driver.done());
        }
        QVERIFY2(told.startsWith("Nothing to sample"), qPrintable(told));
        QVERIFY(!w->live_page().running());
        QCOMPARE(w->ui()->displayRunStop->text(), QString("Run"));

        // Ctrl+R starts and stops the run, from any tab.
        auto *shown = w->findChild<QCheckBox *>(QStringLiteral("DensityDisplay"));
        QVERIFY(shown);
        shown->setChecked(true);
        make_active(); // the message took the focus with it
        QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(w->live_page().running());
        QCOMPARE(w->ui()->displayRunStop->text(), QString("Stop"));
        QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!w->live_page().running());
        QCOMPARE(w->ui()->displayRunStop->text(), QString("Run"));

        // Ctrl+S and Ctrl+O open the configuration file choice.
        int asked_save = 0, asked_load = 0;
        w->configuration().save_file_dialog = [&asked_save] {
            ++asked_save;
            return QString();
        };
        w->configuration().load_file_dialog = [&asked_load] {
            ++asked_load;
            return QString();
        };
        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(asked_save, 1);
        QCOMPARE(asked_load, 1);

        // At User level Load Configuration is not offered, by key neither.
        w->enter_level(2);
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(asked_load, 1);

        // Ctrl+Q closes the window through its normal close.
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
    }

    // A screen reader names every control: by its own text, by the label
    // that leads to it, or by an accessible name; never by markup.
    void everyControlHasAName()
    {
        open_at_factory_level();
        QStringList nameless;
        for (QWidget *control : w->ui()->tabWidget->findChildren<QWidget *>()) {
            const bool input =
                qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control) ||
                qobject_cast<QAbstractButton *>(control) ||
                qobject_cast<QAbstractSpinBox *>(control) || qobject_cast<QLCDNumber *>(control);
            QWidget *parent = control->parentWidget();
            // Parts of a drop-down or date field speak through it; the tab
            // bar's scroll arrows belong to Qt.
            if (!input || qobject_cast<QComboBox *>(parent) ||
                qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QTabBar *>(parent))
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
            QVERIFY(face);
            const QString name = face->text(QAccessible::Name).trimmed();
            // A drop-down speaks its current entry as its name here; what it
            // is comes from the label that leads to it, or its own name.
            if (qobject_cast<QComboBox *>(control)) {
                if (control->accessibleName().isEmpty() &&
                    face->relations(QAccessible::Label).isEmpty())
                    nameless << control->objectName();
                continue;
            }
            if (name.isEmpty() || name.contains('<'))
                nameless << control->objectName() + " \"" + name + "\"";
        }
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));
    }

    // Each label leads to the field beside it, on its own page.
    void labelsLeadToTheirFields()
    {
        open_at_factory_level();
        int buddies = 0;
        QTabWidget *tabs = w->ui()->tabWidget;
        for (int i = 0; i < tabs->count(); ++i) {
            for (QLabel *label : tabs->widget(i)->findChildren<QLabel *>()) {
                QWidget *field = label->buddy();
                if (!field)
                    continue;
                ++buddies;
                QVERIFY2(tabs->widget(i)->isAncestorOf(field), qPrintable(label->objectName()));
                QVERIFY2(field->focusPolicy() & Qt::TabFocus, qPrintable(field->objectName()));
            }
        }
        QVERIFY(buddies >= 80);
        QCOMPARE(w->ui()->label_3->buddy(), static_cast<QWidget *>(w->ui()->serial_number));
        QCOMPARE(w->ui()->label_110->buddy(), static_cast<QWidget *>(w->ui()->tube_freq_damping));
        QCOMPARE(w->ui()->DMF_Label->buddy(), static_cast<QWidget *>(w->ui()->DMF_value));
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed"); // the start of standard output
        const QString version = QStringLiteral("varolux " VAROLUX_VERSION "\n");
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: ";
        QTest::newRow("-h") << QStringList{"-h"} << "Usage: ";
        // Qt's own options go to the application object; they are no
        // request for help.
        QTest::newRow("Qt option, then --version")
            << QStringList{"-stylesheet", "none.qss", "--version"} << version;
    }

    // Over ssh or on a console: no display, no platform chosen.
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        program.setProcessEnvironment(env);
        QTemporaryDir elsewhere;
        program.setWorkingDirectory(elsewhere.path());
        program.start(VAROLUX_BINARY, arguments);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        QVERIFY2(out.startsWith(printed), qPrintable(out));
        if (printed.startsWith("Usage"))
            QVERIFY(out.contains("--help") && out.contains("--version"));
        // No window came up, so none went down writing its preferences.
        QVERIFY(!QFile::exists(QDir(elsewhere.path()).filePath("Settings.xml")));
    }

    void everyTabFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1000x649") << QSize(1000, 649);
    }

    void everyTabFitsTheScreen()
    {
        QFETCH(QSize, size);
        open_at_factory_level();
        w->resize(size);
        settle_layouts();
        QCOMPARE(w->size(), size);
        QStringList faults = check_every_tab(QTest::currentDataTag());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

        // A drop-down refilled with longer entries on a page in view widens
        // it (the page scrolls rather than cut the entry off).
        w->ui()->tabWidget->setCurrentWidget(w->ui()->tab_3);
        for (QComboBox *item : {w->ui()->output_item_1, w->ui()->alarm_item_2}) {
            for (int i = 0; i < item->count(); ++i) {
                item->setCurrentIndex(i);
                settle_layouts();
                for (const QString &fault : squeezed_or_cut(w->ui()->tab_3))
                    faults << item->currentText() + ": " + fault;
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

        // However long the status line grows, it gives way; the window keeps
        // its size and the whole line is in the tooltip. (No tick may write
        // the counters meanwhile.)
        w->display_timer()->stop();
        const QString long_line =
            w->packet_status_label().text() + ". Save incomplete: " + QString(300, QChar('x'));
        w->packet_status_label().setText(long_line);
        settle_layouts();
        QCOMPARE(w->size(), size);
        w->packet_status_label().repaint();
        QCOMPARE(w->packet_status_label().toolTip(), long_line);
        faults = squeezed_or_cut(w->statusBar(), false);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestWindowDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_desktop.moc"
