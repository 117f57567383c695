// The main window as the user meets it: start state, preferences file, port
// list, access levels and the status line, against the simulated processor
// on a real pseudo-terminal. Every test runs in a working directory of its
// own, so that Settings.xml is isolated.
#include "access_passwords_fixture.h"
#include "app_test_support.h"
#include "link_check.h"
#include "live_page.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "passwd_command.h"
#include "password_check.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Collects every Qt message while collect_messages is installed.
// startsWithoutSettingsAndWritesThemAtExit clears it first.
QStringList g_messages;
// Saved so that messages still reach the earlier handler, and so that handler can be put back.
QtMessageHandler g_previous_handler = nullptr;

void collect_messages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages << text;
    if (g_previous_handler)
        g_previous_handler(type, context, text);
}

using app_test::choose_level;
using app_test::PromptSeen;
using app_test::read_file;
using app_test::write_file;

// The leaf elements of Settings.xml in document order, as "name=text".
QStringList settings_leaves()
{
    // A relative path, so it reads the file in the current directory, which is the test's
    // temporary one.
    QFile file("Settings.xml");
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing>"};
    QStringList leaves;
    QXmlStreamReader reader(&file);
    // The loop keeps going past end elements until the document ends. It steps into the container
    // elements preferences, comm, plot, window and history, and turns any other element into one
    // entry, e.g. <rate>115200</rate> gives "rate=115200".
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() != QLatin1String("preferences") &&
            reader.name() != QLatin1String("comm") && reader.name() != QLatin1String("plot") &&
            reader.name() != QLatin1String("window") && reader.name() != QLatin1String("history")) {
            const QString name = reader.name().toString();
            // readElementText reads on to the element's end tag, so the text of that leaf is taken
            // whole.
            leaves << name + "=" + reader.readElementText();
        }
        if (reader.hasError())
            return {"<error " + reader.errorString() + ">"};
    }
    return leaves;
}

// Default trace colours by index: 0 is white and 3 is "#800000", as the preference tests expect.
// Loops index this list up to TRACE_COUNT, so TRACE_COUNT must not exceed its 11 entries.
const QStringList kDefaultColors = {"#ffffff", "#000000", "#ff0000", "#800000",
                                    "#00ff00", "#008000", "#0000ff", "#000080",
                                    "#00ffff", "#008080", "#ff00ff"};

// A minimal Settings.xml with only a port and rate 115200.
QByteArray settings_with_port(const QString &port)
{
    return "<?xml version=\"1.0\"?>\n<preferences><comm><port>" + port.toUtf8() +
           "</port><rate>115200</rate></comm></preferences>\n";
}

QStringList tab_titles(QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// The exact rich text of the comm status label, padding and the spaces inside the colour name
// included. The checks compare against it character for character.
const QString kOk = "<font color='green'>COMM OK    </font>";
const QString kError = "<font color='red  '>COMM ERROR!</font>";

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    QString start_dir_;
    std::unique_ptr<QTemporaryDir> work_dir_;
    std::unique_ptr<app_test::FakeSystem> system_;
    std::unique_ptr<MainWindow> window_;

    // make_unique builds the new window before the assignment destroys the old one. So a new
    // window reads Settings.xml before the old one writes it at destruction. The password check is
    // pointed at the fake system's file.
    MainWindow *open_window()
    {
        window_ = std::make_unique<MainWindow>();
        window_->password_check()->override_file = system_->file;
        return window_.get();
    }
    // On the built-in processor, so that the link goes idle quickly
    // whatever serial ports the host has.
    MainWindow *open_window_on_simulator()
    {
        // Selects the built-in processor entry as the port.
        write_file("Settings.xml", settings_with_port(SIMULATOR_PORT_NAME));
        return open_window();
    }
    // Destroying the window is what writes Settings.xml, as
    // startsWithoutSettingsAndWritesThemAtExit checks.
    void close_window() { window_.reset(); }
    Ui::MainWindowClass *ui() { return window_->ui(); }

    // Waits until the link has nothing queued and nothing on the wire.
    void wait_link_idle()
    {
        VAROLUX_REQUIRE_LINK();
        // Replies already taken from the line may still wait in the event
        // queue, so idle must hold while events are processed for a while.
        ProcessorSession *link = window_->line();
        // Settled only if the link is idle, then still idle after 700 ms of event processing with
        // processed_count unchanged. A reply handled during the wait means not settled.
        auto settled = [link] {
            auto idle = [link] { return link->queue_length() == 0 && link->pending_count() == 0; };
            if (!idle())
                return false;
            const uint32_t processed = link->processed_count();
            QTest::qWait(700);
            return idle() && link->processed_count() == processed;
        };
        QVERIFY(link_check::wait_while_moving(*link, settled));
    }

private slots:
    void init()
    {
        // Remembered so cleanup can leave the temporary directory before it is removed.
        start_dir_ = QDir::currentPath();
        work_dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_dir_->isValid());
        // Holds the password file the windows check against, in a directory of its own.
        system_ = std::make_unique<app_test::FakeSystem>();
        QVERIFY(system_->dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir_->path()));
    }

    void cleanup()
    {
        // The window is destroyed first, while the temporary directory is still current, so its
        // Settings.xml is written there.
        close_window();
        QDir::setCurrent(start_dir_);
        work_dir_.reset();
        system_.reset();
    }

    // ---- start and exit ----

    void startsWithoutSettingsAndWritesThemAtExit()
    {
        g_messages.clear();
        // Installed only around construction, to catch connection warnings raised while the window
        // is built.
        g_previous_handler = qInstallMessageHandler(collect_messages);
        open_window();
        qInstallMessageHandler(g_previous_handler);
        for (const QString &message : qAsConst(g_messages)) {
            // Failed signal-slot connections are reported with these texts.
            QVERIFY2(!message.contains("No matching signal"), qPrintable(message));
            QVERIFY2(!message.startsWith("QObject::connect"), qPrintable(message));
        }

        // Eight tabs at User. Debug and Plot are absent.
        QCOMPARE(tab_titles(ui()->tabWidget),
                 QStringList({"Main", "Input", "Output", "Density", "Sampling", "Meter Proving",
                              "LCD Display", "Display/Record"}));
        QCOMPARE(ui()->tabWidget->currentIndex(), 0);
        QVERIFY(ui()->access_user->isChecked());
        // 2 is User, the level a new window starts at.
        QCOMPARE(int(window_->access_level()), 2);
        QVERIFY(!ui()->main_save->isEnabled());
        // Meter proving can be saved even at User, as the level table below also shows.
        QVERIFY(ui()->meter_proving_save->isEnabled());
        QCOMPARE(ui()->baudrateList->currentText(), QString("115200"));
        QComboBox *ports = ui()->serialportList;
        // With no file the first port is chosen, and the simulator entry is always last.
        QCOMPARE(ports->currentIndex(), 0);
        QCOMPARE(ports->itemText(ports->count() - 1), QString(SIMULATOR_PORT_NAME));
        QCOMPARE(ui()->DisplaySampleRate->text(), QString("1.0"));
        const QString first_port = ports->itemText(0);

        // Nothing is written until the window is destroyed.
        QVERIFY(!QFile::exists("Settings.xml"));
        close_window();
        QVERIFY(read_file("Settings.xml")
                    .startsWith(
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences>\n    <comm>\n"));
        // The expected leaf order: port, then rate, then one plot colour per trace.
        QStringList expected = {"port=" + first_port, "rate=115200"};
        for (int i = 0; i < TRACE_COUNT; ++i)
            expected << QString("plot_color%1=%2").arg(i).arg(kDefaultColors[i]);
        // Then the window's place and size, and that it was not maximised.
        const QStringList leaves = settings_leaves();
        QCOMPARE(leaves.mid(0, expected.size()), expected);
        // Two more leaves follow the colours: the window geometry and whether it was maximised.
        QCOMPARE(leaves.size(), expected.size() + 2);
        QVERIFY2(QRegularExpression("^window_geometry=-?\\d+,-?\\d+,\\d+,\\d+$")
                     .match(leaves.value(expected.size()))
                     .hasMatch(),
                 qPrintable(leaves.value(expected.size())));
        QCOMPARE(leaves.value(expected.size() + 1), QString("window_maximized=false"));
    }

    void formLists_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("items");
        // These live items are shared by the display frames. Frames 1 and 11 add API Gravity, and
        // frame 12 adds the two outputs.
        const QStringList live = {
            "None",     "Density",    "DU",        "DT",       "Frequency",       "Period",
            "Pressure", "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity"};
        QTest::newRow("meter type") << "meter_type_combo_box"
                                    << QStringList{"M714", "QRX_M714", "JDL", "4HX2", "Ext. Meter"};
        QTest::newRow("baud rate")
            << "baudrateList"
            << QStringList{"2400", "4800", "9600", "19200", "38400", "57600", "115200"};
        QTest::newRow("LCD interval") << "lcd_display_time_interval_ComboBox"
                                      << QStringList{"2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("display frame 1")
            << "DisplayItemComboBox1" << live + QStringList{"API Gravity"};
        QTest::newRow("display frame 11")
            << "DisplayItemComboBox11" << live + QStringList{"API Gravity"};
        QTest::newRow("display frame 12")
            << "DisplayItemComboBox12" << live + QStringList{"Output 1", "Output 2"};
    }

    void formLists()
    {
        QFETCH(QString, combo);
        QFETCH(QStringList, items);
        open_window();
        auto *box = window_->findChild<QComboBox *>(combo);
        QVERIFY(box);
        QStringList actual;
        for (int i = 0; i < box->count(); ++i)
            actual << box->itemText(i);
        QCOMPARE(actual, items);
    }

    void menus()
    {
        open_window();
        // Finds menus by object name. "menuFIle" is the name as it appears in the form.
        auto action_texts = [this](const char *menu) {
            QStringList texts;
            for (QAction *action : window_->findChild<QMenu *>(menu)->actions())
                texts << action->text();
            return texts;
        };
        // The comparison and the configuration sheet follow Load
        // Configuration, set off from the change history and Exit.
        QCOMPARE(
            action_texts("menuFIle"),
            QStringList({"&Save Configuration", "&Load Configuration",
                         "&Compare with Configuration…", "&Print Configuration…", "Export P&DF…",
                         "", "Change &History…", "Change History &Folder…", "&Exit"}));
        QCOMPARE(action_texts("menuHelp"), QStringList({"&About"}));
        // Every entry of a menu and every menu of the bar has an access key
        // of its own.
        auto keys_are_distinct = [](const QList<QAction *> &actions) {
            QSet<QChar> seen;
            for (QAction *action : actions) {
                if (action->isSeparator())
                    continue;
                const QString text = action->text();
                const int at = text.indexOf('&');
                if (at < 0 || at + 1 >= text.size())
                    return false;
                const QChar key = text.at(at + 1).toLower();
                if (seen.contains(key))
                    return false;
                seen.insert(key);
            }
            return true;
        };
        QVERIFY(keys_are_distinct(window_->menuBar()->actions()));
        // findChildren also returns submenus, so each nested menu is checked on its own.
        for (QMenu *menu : window_->menuBar()->findChildren<QMenu *>())
            QVERIFY2(keys_are_distinct(menu->actions()), qPrintable(menu->objectName()));

        QString about_title, about_text;
        // Records the About box's title and text and accepts it, so trigger returns.
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            about_title = box->windowTitle();
            about_text = box->text();
            box->accept();
            return true;
        });
        ui()->actionAbout->trigger();
        QVERIFY(driver.done());
        QCOMPARE(about_title, QString("About"));
        QVERIFY(about_text.contains("<b>Varolux Processor Software</b>"));
        // The version must come before the date in the text.
        QVERIFY(about_text.indexOf("Version 13.2") < about_text.indexOf("March 1, 2013"));
        QCOMPARE(about_text.count("<td align='center'>"), 9);

        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // With nothing queued, Exit closes the window without asking.
        ui()->actionExit->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), 60000);
    }

    // ---- preferences file ----

    void preferencesSurviveExitAndStart()
    {
        open_window();
        // The changes reach Settings.xml only through close_window below. The second window must
        // read them back.
        ui()->baudrateList->setCurrentIndex(ui()->baudrateList->findText("9600"));
        window_->live_page().set_trace_color(3, QColor("#123456"));
        window_->live_page().set_trace_color(10, QColor("#abcdef"));
        ui()->serialportList->setCurrentIndex(ui()->serialportList->findText(SIMULATOR_PORT_NAME));
        close_window();

        open_window();
        QCOMPARE(ui()->baudrateList->currentText(), QString("9600"));
        QCOMPARE(ui()->serialportList->currentText(), QString(SIMULATOR_PORT_NAME));
        QCOMPARE(window_->live_page().trace_color(3), QColor("#123456"));
        QCOMPARE(window_->live_page().trace_color(10), QColor("#abcdef"));
        // Colour 0 was not changed, so it keeps its white default.
        QCOMPARE(window_->live_page().trace_color(0), QColor(Qt::white));
        // The restored rate reaches the link too, not only the combo box.
        QCOMPARE(window_->line()->baud_text(), QString("9600"));
    }

    void preferencesReadByElementName_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("color3");
        // Elements are matched by name wherever they appear; the root and the nesting do not
        // matter.
        QTest::newRow("nesting ignored")
            << QByteArray(
                   "<a><b><rate>4800</rate></b><x><plot_color3>#010203</plot_color3></x></a>")
            << "4800"
            << "#010203";
        QTest::newRow("later element wins")
            << QByteArray("<p><rate>4800</rate><plot_color3>#111111</plot_color3>"
                          "<rate>38400</rate><plot_color3>#222222</plot_color3></p>")
            << "38400"
            << "#222222";
        // 1200 is not in the rate list, so the default 115200 stays. Colour 3 keeps
        // kDefaultColors[3].
        QTest::newRow("rate not offered") << QByteArray("<p><rate>1200</rate></p>") << "115200"
                                          << "#800000";
        // Names that only contain the pattern are collected but never used;
        // missing or unreadable colours keep the default.
        QTest::newRow("look-alike and bad colour")
            << QByteArray("<p><xplot_color3>#333333</xplot_color3><plot_color3>nope</plot_color3>"
                          "<plot_color30>#444444</plot_color30></p>")
            << "115200"
            << "#800000";
        QTest::newRow("only port and rate")
            << QByteArray("<p><comm><port>Simulator</port><rate>57600</rate></comm></p>") << "57600"
            << "#800000";
    }

    void preferencesReadByElementName()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, rate);
        QFETCH(QString, color3);
        write_file("Settings.xml", xml);
        open_window();
        QCOMPARE(ui()->baudrateList->currentText(), rate);
        QCOMPARE(window_->live_page().trace_color(3).name(), color3);
        // Every trace colour stays valid, whatever the file held.
        for (int i = 0; i < TRACE_COUNT; ++i)
            QVERIFY(window_->live_page().trace_color(i).isValid());
    }

    void malformedFileIsReportedAndReadUpToTheError()
    {
        // </rate> wrongly closes <port>, so the parse fails after rate 4800 has been taken and
        // before plot_color0 is reached.
        write_file("Settings.xml", "<preferences><comm><rate>4800</rate><port>x</rate>"
                                   "<plot_color0>#123123</plot_color0>");
        QString title, text;
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            title = box->windowTitle();
            text = box->text();
            box->close();
            return true;
        });
        open_window();
        QVERIFY(driver.done());
        // The error is shown in a message box with this title while the window is being built.
        QCOMPARE(title, QString("Varolux::parseXML"));
        QVERIFY(!text.isEmpty());
        QCOMPARE(ui()->baudrateList->currentText(), QString("4800"));
        // plot_color0 comes after the error, so colour 0 keeps its white default.
        QCOMPARE(window_->live_page().trace_color(0), QColor(Qt::white));
    }

    void failedWriteKeepsThePreviousFile()
    {
        const QByteArray previous = "<preferences><rate>9600</rate></preferences>\n";
        write_file("Settings.xml", previous);
        open_window();
        QCOMPARE(ui()->baudrateList->currentText(), QString("9600"));

        // Too small a file size limit makes the write fail even for root.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit tight = saved;
        // 64 bytes is less than the XML header and the comm element alone. Ignoring SIGXFSZ turns
        // the oversized write into a failed write instead of killing the test process. Both the
        // limit and the handler are restored right after.
        tight.rlim_cur = 64;
        auto old_handler = signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        close_window();
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);

        // The old content is intact and no temporary file is left beside it.
        QCOMPARE(read_file("Settings.xml"), previous);
        QCOMPARE(QDir().entryList(QDir::Files), QStringList{"Settings.xml"});
    }

    // ---- port list ----

    void storedPort_data()
    {
        QTest::addColumn<QStringList>("stored"); // port elements in file order
        QTest::addColumn<QString>("expected");   // "pty", "link", "Simulator" or "first"
        QTest::newRow("device path") << QStringList{"pty"} << "pty";
        QTest::newRow("symlink to device") << QStringList{"link"} << "link";
        // An absent device is not offered, so the first port is selected instead.
        QTest::newRow("absent port") << QStringList{"/dev/varolux-no-such-port"} << "first";
        // A regular file is not a serial line, so it is rejected like an absent port.
        QTest::newRow("regular file") << QStringList{"file"} << "first";
        // With two port elements the later one wins.
        QTest::newRow("second of two, simulator")
            << QStringList{"pty", SIMULATOR_PORT_NAME} << SIMULATOR_PORT_NAME;
        QTest::newRow("second of two, device") << QStringList{SIMULATOR_PORT_NAME, "pty"} << "pty";
    }

    void storedPort()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, expected);
        SimulatedProcessor sim;
        // The simulator is started with a path inside the working directory. The "link" row uses
        // that path instead of the pty itself.
        const QString link = QDir::current().absoluteFilePath("varolux-port");
        QVERIFY(sim.start(link));
        // Maps the placeholder names to real paths and passes any other name through unchanged.
        auto resolve = [&](const QString &name) {
            if (name == "file")
                return QDir::current().absoluteFilePath("Settings.xml");
            return name == "pty" ? sim.device_path() : name == "link" ? link : name;
        };
        QByteArray xml = "<preferences><comm>";
        for (const QString &port : stored)
            xml += "<port>" + resolve(port).toUtf8() + "</port>";
        xml += "</comm></preferences>";
        write_file("Settings.xml", xml);

        open_window();
        QComboBox *ports = ui()->serialportList;
        QCOMPARE(ports->itemText(ports->count() - 1), QString(SIMULATOR_PORT_NAME));
        if (expected == "first") {
            // The rejected name must not have been added to the list either.
            QCOMPARE(ports->currentIndex(), 0);
            QCOMPARE(ports->findText(resolve(stored.last())), -1);
        } else {
            QCOMPARE(ports->currentText(), resolve(expected));
            QVERIFY(window_->line()->port_open());
        }
        close_window();
        if (expected != "first")
            QVERIFY(settings_leaves().contains("port=" + resolve(expected)));
    }

    void typedDevicePathIsAddedAndOpened()
    {
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        open_window();
        QComboBox *ports = ui()->serialportList;
        const int count = ports->count();
        const QString before = ports->currentText();

        // Text that names no serial line changes nothing: no device at all,
        // and devices that are no serial line (opening them could hang or
        // arm something).
        for (const char *text : {"/dev/varolux-no-such-port", "/dev/zero", "/dev/null"}) {
            // selectAll makes the typed text replace the current entry.
            ports->lineEdit()->selectAll();
            QTest::keyClicks(ports->lineEdit(), text);
            QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
            QCOMPARE(ports->count(), count);
            QCOMPARE(ports->currentText(), before);
        }

        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), sim.device_path());
        QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
        // The typed device becomes one new entry, placed before the simulator entry, which stays
        // last.
        QCOMPARE(ports->count(), count + 1);
        QCOMPARE(ports->currentText(), sim.device_path());
        QCOMPARE(ports->itemText(ports->count() - 1), QString(SIMULATOR_PORT_NAME));
        QTRY_VERIFY_WITH_TIMEOUT(window_->line()->port_open(), 60000);
        QCOMPARE(window_->line()->port_name(), sim.device_path());

        // Refresh keeps the typed path, its selection and the working link.
        ProcessorSession *link = window_->line();
        // Counts link state changes, so the refresh is shown to neither close nor reopen the port.
        QSignalSpy state(link, &ProcessorSession::linkStateChanged);
        ui()->port_refresh->click();
        QCOMPARE(ports->currentText(), sim.device_path());
        QCOMPARE(ports->count(), count + 1);
        QCOMPARE(ports->itemText(ports->count() - 1), QString(SIMULATOR_PORT_NAME));
        QCOMPARE(link->port_name(), sim.device_path());
        QVERIFY(link->port_open());
        QCOMPARE(state.count(), 0);
    }

    void simulatorEntryRunsTheBuiltInProcessor()
    {
        VAROLUX_REQUIRE_LINK();
        open_window_on_simulator();
        QComboBox *ports = ui()->serialportList;
        QCOMPARE(ports->currentText(), QString(SIMULATOR_PORT_NAME));
        // Choosing the entry starts the built-in simulator, and the link opens its
        // pseudo-terminal.
        QVERIFY(window_->simulator() && window_->simulator()->running());
        const QString device = window_->port_device(SIMULATOR_PORT_NAME);
        QCOMPARE(device, window_->simulator()->device_path());
        QCOMPARE(window_->line()->port_name(), device);
        QVERIFY(window_->line()->port_open());
        // The start-up reads of the first tab come back into its fields.
        QTRY_VERIFY_WITH_TIMEOUT(!ui()->serial_number->text().isEmpty() &&
                                     !ui()->firmware_revision->text().isEmpty(),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window_->comm_status_label().text(), kOk, 60000);
        // Chosen again, it is the same processor, not a second one.
        ports->setCurrentIndex(0);
        ports->setCurrentIndex(ports->findText(SIMULATOR_PORT_NAME));
        QCOMPARE(window_->port_device(SIMULATOR_PORT_NAME), device);
        // A name that is not the simulator entry is returned unchanged.
        QCOMPARE(window_->port_device("/dev/ttyS7"), QString("/dev/ttyS7"));
    }

    // ---- access levels ----

    void levelWidgetStates_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("factory") << 0;
        QTest::newRow("administrator") << 1;
        QTest::newRow("user") << 2;
    }

    void levelWidgetStates()
    {
        QFETCH(int, level);
        open_window();
        // Only Administrator and Factory ask for a password. User is the starting level.
        if (level == 1) {
            const PromptSeen seen = choose_level(ui()->access_admin, kAdministratorPassword);
            QCOMPARE(seen.title, QString("Administrator Password"));
            QCOMPARE(seen.label, QString("Password for the Administrator level:"));
            // A right password shows no retry message.
            QVERIFY(seen.again.isEmpty());
            QCOMPARE(seen.echo, QLineEdit::Password);
            QVERIFY(ui()->access_admin->isChecked());
        } else if (level == 0) {
            choose_level(ui()->access_factory, kFactoryPassword);
            QVERIFY(ui()->access_factory->isChecked());
            QVERIFY(window_->factory_mode());
        }
        QCOMPARE(int(window_->access_level()), level);

        // name, editable (line edits) or enabled at Factory, Administrator, User
        struct Row {
            const char *name;
            bool at[3];
        };
        const Row rows[] = {
            {"rs485_id", {true, false, false}},
            {"tag_number", {true, false, false}},
            {"firmware_revision", {false, false, false}},
            {"calibration_date", {true, false, false}},
            {"meter_type_combo_box", {true, false, false}},
            {"main_save", {true, false, false}},
            {"fluid_temp_min", {true, true, false}},
            {"aux2_temp_probe_max", {true, true, false}},
            {"aux1_fluid_pressure_unit", {true, true, false}},
            {"external_temp_enable", {true, true, false}},
            {"input_save", {true, true, false}},
            {"aux1_slope_corr", {true, false, false}},
            {"aux2_offset_corr", {true, false, false}},
            {"output_zero_1", {true, true, false}},
            {"high_alarm_2", {true, true, false}},
            {"output_item_2", {true, true, false}},
            {"alarm_units_1", {true, true, false}},
            {"output_save", {true, true, false}},
            {"k0_edit", {true, true, false}},
            {"actual_density", {true, true, false}},
            {"kt0_edit", {true, false, false}},
            {"kt10_edit", {true, false, false}},
            {"pref_edit", {true, false, false}},
            {"k0_calculated", {false, false, false}},
            {"k0_offset_calculate", {true, true, false}},
            {"density_save", {true, true, false}},
            {"tube_freq_min", {true, false, false}},
            {"period_change_samples", {true, false, false}},
            {"configuration_save", {true, false, false}},
            {"meter_proving_save", {true, true, true}},
            {"lcd_display_save", {true, true, true}},
        };
        for (const Row &row : rows) {
            QWidget *widget = window_->findChild<QWidget *>(row.name);
            QVERIFY2(widget, row.name);
            // A line edit counts as usable when it is not read-only. Any other widget counts as
            // usable when it is enabled.
            const bool usable = qobject_cast<QLineEdit *>(widget)
                                    ? !qobject_cast<QLineEdit *>(widget)->isReadOnly()
                                    : widget->isEnabled();
            QVERIFY2(usable == row.at[level], row.name);
        }
        QCOMPARE(ui()->actionLoad_Configuration->isEnabled(), level != 2);
        // The plot tab is never shown, at any level.
        QCOMPARE(ui()->tabWidget->indexOf(ui()->plot_tab), -1);
        const int debug_at = ui()->tabWidget->indexOf(ui()->debug_tab);
        if (level == 0) {
            // The Debug tab appears only at Factory, as the last tab.
            QCOMPARE(debug_at, ui()->tabWidget->count() - 1);
            QCOMPARE(ui()->tabWidget->tabText(debug_at), QString("Debug"));
        } else {
            QCOMPARE(debug_at, -1);
        }
    }

    void debugTabFollowsTheLevel()
    {
        VAROLUX_REQUIRE_LINK();
        open_window_on_simulator();
        choose_level(ui()->access_factory, kFactoryPassword);
        QCOMPARE(tab_titles(ui()->tabWidget).last(), QString("Debug"));
        // The eight ordinary tabs plus Debug.
        QCOMPARE(ui()->tabWidget->count(), 9);
        // A re-application at Factory does not add it twice.
        window_->apply_access_level(0);
        QCOMPARE(ui()->tabWidget->count(), 9);

        choose_level(ui()->access_admin, kAdministratorPassword);
        QCOMPARE(ui()->tabWidget->indexOf(ui()->debug_tab), -1);
        QVERIFY(!tab_titles(ui()->tabWidget).contains("Plot"));

        // Back to Factory, then User: the lower level takes effect at once,
        // whatever the queue holds.
        choose_level(ui()->access_factory, kFactoryPassword);
        QVERIFY(ui()->main_save->isEnabled());
        // Going down to User needs no prompt.
        ui()->access_user->click();
        QCOMPARE(int(window_->access_level()), 2);
        QVERIFY(!window_->factory_mode());
        QVERIFY(!ui()->main_save->isEnabled());
        QCOMPARE(ui()->tabWidget->indexOf(ui()->debug_tab), -1);
        // After the queue drains, the level must still be User: nothing restores the Factory
        // state.
        wait_link_idle();
        QVERIFY(!ui()->main_save->isEnabled());
        QCOMPARE(ui()->tabWidget->indexOf(ui()->debug_tab), -1);
    }

    void failedPromptKeepsTheLevel_data()
    {
        QTest::addColumn<QString>("typed"); // null: cancel
        QTest::newRow("wrong") << "wolkeriv";
        QTest::newRow("trailing blank") << kFactoryPassword + " ";
        QTest::newRow("leading blank") << " " + kFactoryPassword;
        QTest::newRow("other level's") << kAdministratorPassword;
        // An empty string and a null one differ here. The null one stands for pressing Cancel.
        QTest::newRow("empty") << "";
        QTest::newRow("cancelled") << QString();
    }

    void failedPromptKeepsTheLevel()
    {
        QFETCH(QString, typed);
        open_window();
        choose_level(ui()->access_admin, kAdministratorPassword);
        QCOMPARE(int(window_->access_level()), 1);

        const PromptSeen seen = choose_level(ui()->access_factory, typed);
        QCOMPARE(seen.title, QString("Factory Password"));
        // A password typed and refused is told, with the level's name.
        if (!typed.isEmpty())
            QVERIFY2(seen.again.startsWith("Wrong password: the Factory level stays closed."),
                     qPrintable(seen.again));
        if (typed.isNull())
            QVERIFY(seen.again.isEmpty());
        // After any failure the Administrator level stays, with its radio button, and no Factory
        // widgets open.
        QCOMPARE(int(window_->access_level()), 1);
        QVERIFY(!window_->factory_mode());
        QVERIFY(ui()->access_admin->isChecked());
        QVERIFY(!ui()->access_factory->isChecked());
        QCOMPARE(ui()->tabWidget->indexOf(ui()->debug_tab), -1);
        QVERIFY(!ui()->main_save->isEnabled());
    }

    // varolux-passwd (run by root) changes a password for every user: the
    // window takes it at once, and only its salted hash is kept.
    void passwordsCanBeChangedAndAreStoredHashed()
    {
        open_window();
        QVERIFY(window_->check_password(1, kAdministratorPassword));
        QVERIFY(window_->check_password(0, kFactoryPassword));
        // Level 2 has no password, so even a known password is refused for it.
        QVERIFY(!window_->check_password(2, kAdministratorPassword));

        const QString fresh = "Fresh pass 1";
        // Runs the password tool on the fake system's file, with the given arguments and input
        // lines. reads counts the lines it took in.
        const app_test::ToolRun set =
            app_test::run_passwd(system_->file, {"administrator"}, {fresh});
        QCOMPARE(set.status, 0);
        QCOMPARE(set.reads, 1);

        QVERIFY(window_->check_password(1, fresh));
        QVERIFY(!window_->check_password(1, kAdministratorPassword));
        // A trailing blank is not trimmed, so it makes the password wrong.
        QVERIFY(!window_->check_password(1, fresh + " "));
        QVERIFY(window_->check_password(0, kFactoryPassword));
        const QString ini = system_->file.path();
        const QByteArray stored = read_file(ini);
        QVERIFY(stored.contains("[administrator]"));
        // The section is written, but the plain text of the new password is not.
        QVERIFY(!stored.contains(fresh.toUtf8()));
        // Readable by the ordinary users the program runs as; changed by
        // its owner alone, and replaced whole (no temporary left beside it).
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(ini).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        QCOMPARE(info.st_uid, geteuid());
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(ini).absolutePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0755));
        QCOMPARE(QDir(QFileInfo(ini).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"access.ini"});

        // The prompt uses the new password.
        choose_level(ui()->access_admin, fresh);
        QCOMPARE(int(window_->access_level()), 1);

        // A damaged entry locks the level rather than reviving the default.
        QString damaged = QString::fromLatin1(stored);
        // Replaces the stored hex hash with text that is not hex.
        damaged.replace(QRegularExpression("hash=[0-9a-f]+"), "hash=not hex");
        QVERIFY(damaged.toLatin1() != stored);
        write_file(ini, damaged.toLatin1());
        QVERIFY(!window_->check_password(1, fresh));
        QVERIFY(!window_->check_password(1, kAdministratorPassword));
        // Only the administrator section is damaged, so Factory still accepts its password.
        QVERIFY(window_->check_password(0, kFactoryPassword));

        // "--default" restores the administrator password. Afterwards the file no longer exists.
        QCOMPARE(app_test::run_passwd(system_->file, {"--default", "administrator"}, {}).status, 0);
        QVERIFY(window_->check_password(1, kAdministratorPassword));
        QVERIFY(!QFile::exists(ini));
        // A name that is not a level makes the tool exit with status 2.
        QCOMPARE(QProcess::execute(VAROLUX_PASSWD_BINARY, {"nobody"}), 2);
    }

    // ---- status line ----

    void statusLineCountsRepliesAndLostRequests()
    {
        VAROLUX_REQUIRE_LINK();
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        write_file("Settings.xml", settings_with_port(sim.device_path()));
        open_window();
        ProcessorSession *link = window_->line();
        QVERIFY(link->port_open());
        wait_link_idle();
        QTRY_VERIFY_WITH_TIMEOUT(link->lost_count() == 0, 60000);

        // The answered count already includes the start-up traffic, so the expected text is based
        // on this count.
        const uint32_t base = link->processed_count();
        const int replies = 7;
        for (int i = 0; i < replies; ++i)
            link->read(65);
        // The status line once the seven extra reads have been answered and nothing is left.
        const QString idle =
            QString("Requests: queued 0, answered %1, awaiting reply 0, lost 0; port open")
                .arg(base + replies);
        QTRY_COMPARE_WITH_TIMEOUT(window_->packet_status_label().text(), idle, 30000);
        QCOMPARE(window_->comm_status_label().text(), kOk);

        auto faults = sim.faults();
        faults.silent = true;
        sim.set_faults(faults);
        // With the simulator silent this read goes unanswered and is counted as lost.
        link->read(65);
        QTRY_VERIFY_WITH_TIMEOUT(window_->packet_status_label().text().contains("lost 1;"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window_->comm_status_label().text(), kError, 60000);
        // The tick that showed the failure consumed it.
        QTRY_VERIFY_WITH_TIMEOUT(window_->packet_status_label().text().contains("lost 0;"), 60000);
        // Showing the failure reset the lost counter to zero.
        QCOMPARE(link->lost_count(), 0u);
        QCOMPARE(window_->comm_status_label().text(), kError);

        // A reply turns the link state good again.
        faults.silent = false;
        sim.set_faults(faults);
        link->read(65);
        QTRY_COMPARE_WITH_TIMEOUT(window_->comm_status_label().text(), kOk, 30000);
    }

    void closedPortShowsPortOpenZero()
    {
        VAROLUX_REQUIRE_LINK();
        open_window_on_simulator();
        wait_link_idle();
        // Opening a path that does not exist leaves the port closed. The read then stays queued
        // and shows "queued 1".
        window_->line()->open_port("/dev/varolux-no-such-port");
        window_->line()->read(65);
        QTRY_VERIFY_WITH_TIMEOUT(
            window_->packet_status_label().text().startsWith("Requests: queued 1, ") &&
                window_->packet_status_label().text().endsWith("; port closed"),
            60000);
    }

    // ---- the program ----

    void signalsCloseThroughTheNormalPath_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signalsCloseThroughTheNormalPath()
    {
        QFETCH(int, signal_number);
        write_file("Settings.xml", "<p><rate>19200</rate></p>");
        // Runs the real program in this test's directory, so it reads the Settings.xml written
        // above.
        QProcess program;
        program.setWorkingDirectory(QDir::currentPath());
        // The start-up's debug lines tell that the window is up; the program
        // prints them only when asked to.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LOGGING_RULES", "varolux.*.debug=true");
        program.setProcessEnvironment(environment);
        QByteArray err;
        connect(&program, &QProcess::readyReadStandardError,
                [&] { err += program.readAllStandardError(); });
        program.start(VAROLUX_BINARY, QStringList());
        QVERIFY(program.waitForStarted());
        // "List of ports:" shows the start-up has reached the port list. The next 200 ms let it
        // settle.
        QTRY_VERIFY_WITH_TIMEOUT(err.contains("List of ports:"), 60000);
        QTest::qWait(200);
        QCOMPARE(::kill(program.processId(), signal_number), 0);
        QVERIFY(program.waitForFinished(60000));
        // A normal exit with code 0 means the signal was handled, not fatal.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(settings_leaves().contains("rate=19200"));
        // port, rate, one colour per trace, window_geometry and window_maximized. The rate read at
        // start-up, 19200, is written back.
        QCOMPARE(settings_leaves().size(), 4 + TRACE_COUNT);
    }
};

int main(int argc, char *argv[])
{
    // The user's configuration folder is one of the tests' own: whatever
    // lands there must not leak into the real one (and must never count).
    QTemporaryDir config_home;
    // Set before QApplication is built, so any path Qt derives from it points at the temporary
    // directory.
    qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow.moc"
