// What an upload leaves out, and that it never lends the window its
// Factory level: a file element the processor cannot take stays out and is
// named, and a load that fails at the Administrator level shows nothing of
// the Factory level, also while its error box is open.
#include "config_test_support.h"
#include "configuration_commands.h"
#include "item_store.h"
#include "link_check.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace config_test;

namespace {

constexpr int LINK_TIMEOUT_MS = 60000;

// Replaces the text of element `name` in a configuration file.
QByteArray with_element(QByteArray file, const QString &name, const QString &text)
{
    QString s = QString::fromUtf8(file);
    const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>|<%1/>").arg(name));
    s.replace(element, QStringLiteral("<%1>%2</%1>").arg(name, text.toHtmlEscaped()));
    return s.toUtf8();
}

} // namespace

class TestConfigUploadGuards : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    bool save_to(const QString &file) { return save_configuration_to(*w, file); }

    void set_level(int level) { set_access_level(*w, level); }

    // The Factory states that the Administrator level must never show.
    QStringList factory_states_on_view() const
    {
        QStringList seen;
        if (w->ui()->main_save->isEnabled())
            seen << "main_save enabled";
        if (w->ui()->configuration_save->isEnabled())
            seen << "configuration_save enabled";
        if (w->ui()->tabWidget->indexOf(w->debug_tab_page()) >= 0)
            seen << "Debug tab shown";
        if (!w->ui()->kt0_edit->isReadOnly())
            seen << "kt0_edit writable";
        if (!w->ui()->serial_number->isReadOnly())
            seen << "serial_number writable";
        return seen;
    }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
        // Decimals take a point here, whatever the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() { start_on_simulator(sim, w); }

    void cleanup()
    {
        w.reset();
        sim->stop();
        sim.reset();
    }

    void upload_leaves_out_what_the_processor_cannot_take_data();
    void upload_leaves_out_what_the_processor_cannot_take();
    void a_load_never_shows_the_factory_level_data();
    void a_load_never_shows_the_factory_level();
    void codes_no_entry_offers_are_not_written_to_a_file();
};

// One element of an otherwise good file holds what its item cannot take:
// that item is not written, the processor keeps its value, the status bar
// names the element, and every other item of the file goes out.
void TestConfigUploadGuards::upload_leaves_out_what_the_processor_cannot_take_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("blank number") << "averaging"
                                  << "" << 64;
    QTest::newRow("not a number") << "k1"
                                  << "abc" << 155;
    QTest::newRow("comma that may group thousands") << "tube_freq_min"
                                                    << "450,500" << 62;
    QTest::newRow("byte out of range") << "rs485_id"
                                       << "300" << 1;
    QTest::newRow("text longer than the item") << "Serial_Number"
                                               << "SN-0123456789ABCDEF" << 6;
    QTest::newRow("not a date") << "Calibration_Date"
                                << "soon" << 225;
    QTest::newRow("meter factor not a number") << "density_meter_factor"
                                               << "abc" << 179;
    QTest::newRow("fixed output beyond 20 mA") << "output_fixed_1"
                                               << "25" << 123;
    QTest::newRow("meter type the form does not list") << "Meter_Type"
                                                       << "RQM" << 4;
}

void TestConfigUploadGuards::upload_leaves_out_what_the_processor_cannot_take()
{
    QFETCH(QString, element);
    QFETCH(QString, text);
    QFETCH(int, id);
    // Factory: every element's item may be written at this level, so what
    // stays out here stays out for what the processor can take.
    set_level(0);
    w->ui()->tabWidget->setCurrentIndex(5); // Meter Proving, which a save does not read
    QVERIFY(link_idle(*w));
    const QString good = path("good.xml");
    QVERIFY(save_to(good));
    const QString bad = path("bad.xml");
    write_file(bad, with_element(file_bytes(good), element, text));
    const QByteArray held = sim->store().wire_value(id);

    BoxAnswerer boxes;
    sim->clear_received_frames();
    w->configuration().load_file_dialog = [bad] { return bad; };
    w->configuration().load_configuration();
    const QString message = w->statusBar()->currentMessage();
    // A serial number other than the processor's is asked about again.
    QCOMPARE(boxes.titles(), (element == "Serial_Number" ? QStringList{"Confirm", "Confirm"}
                                                         : QStringList{"Confirm"}));
    QVERIFY(link_idle(*w));

    const QList<int> written = frame_ids(sim->received_frames(), 'W');
    QVERIFY2(!written.contains(id), qPrintable(QString("item %1 was written").arg(id)));
    QCOMPARE(sim->store().wire_value(id), held);
    QVERIFY2(message.contains(element) && message.startsWith("Upload left out"),
             qPrintable(message));
    // An output's fixed-mode switch goes only with its record.
    QCOMPARE(written.contains(126), id != 123);
    // The board's own serial number (5) is never written from a file.
    QVERIFY(!written.contains(5));
    for (int other : {3, 224, 51, 72, 63, 205})
        QVERIFY2(written.contains(other), qPrintable(QString("no write of %1").arg(other)));
}

// At the Administrator level a load, good or failed, never lets the window
// show Factory states: not while its error box is open (the status tick
// goes on applying the level then), not while its writes drain.
void TestConfigUploadGuards::a_load_never_shows_the_factory_level_data()
{
    QTest::addColumn<bool>("broken");
    QTest::newRow("file that fails to parse") << true;
    QTest::newRow("upload draining slowly") << false;
}

void TestConfigUploadGuards::a_load_never_shows_the_factory_level()
{
    QFETCH(bool, broken);
    const QString file = path("level.xml");
    if (broken)
        write_file(file, "<?xml version=\"1.0\"?>\n<configuration><main_tab>"
                         "<Serial_Number>X</main_tab>");
    else
        QVERIFY(save_to(file));
    set_level(1);
    QVERIFY(link_idle(*w));
    SimulatedProcessor::Faults slow;
    slow.reply_delay_ms = 30; // the writes drain over many ticks
    sim->set_faults(slow);

    // Checked after every status tick from here on, and whenever the box
    // driver looks at the window.
    QStringList seen;
    int ticks = 0;
    auto look = [&] {
        QStringList states = factory_states_on_view();
        if (w->access_level() != 1 || w->factory_mode())
            states << "level changed";
        for (const QString &state : states)
            if (!seen.contains(state))
                seen << state;
    };
    connect(w->display_timer(), &QTimer::timeout, this, [&] {
        ++ticks;
        look();
    });

    int box_ticks = -1;
    ModalDriver driver([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        if (box->windowTitle() == "Confirm") {
            box->button(QMessageBox::Yes)->click();
            return !broken;
        }
        look();
        if (box_ticks < 0)
            box_ticks = ticks;
        // Several ticks with an empty queue while the box is up.
        if (ticks - box_ticks < 3)
            return false;
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    w->configuration().load_file_dialog = [file] { return file; };
    w->configuration().load_configuration();
    QVERIFY(driver.done());
    look();
    if (broken)
        QVERIFY(box_ticks >= 0);

    QVERIFY(link_idle(*w));
    const int after = ticks; // ticks that find the queue empty apply the level
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= after + 3, LINK_TIMEOUT_MS);
    sim->set_faults(SimulatedProcessor::Faults());
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(", ")));
    // The Administrator's own states are there all along.
    QVERIFY(w->ui()->input_save->isEnabled());
    QVERIFY(!w->ui()->fluid_temp_min->isReadOnly());
}

// A code that no entry offers is shown as "unknown (n)"; a configuration
// file gets no entry text for it, so that loading the file writes nothing
// made up.
void TestConfigUploadGuards::codes_no_entry_offers_are_not_written_to_a_file()
{
    sim->set_item_text(4, "7");
    sim->set_item_text(288, "152");
    const QString file = path("unknown.xml");
    QVERIFY(save_to(file));
    const QByteArray bytes = file_bytes(file);
    QVERIFY2(bytes.contains("<Meter_Type></Meter_Type>"), bytes.constData());
    QVERIFY2(bytes.contains("<alarm_item_1></alarm_item_1>"), bytes.constData());
    QVERIFY(!bytes.contains("unknown"));

    // Loading it back leaves both items as the processor has them.
    set_level(0);
    BoxAnswerer boxes;
    sim->clear_received_frames();
    w->configuration().load_file_dialog = [file] { return file; };
    w->configuration().load_configuration();
    QVERIFY(link_idle(*w));
    const QList<int> written = frame_ids(sim->received_frames(), 'W');
    QVERIFY(!written.contains(4));
    QVERIFY(!written.contains(288));
    QCOMPARE(sim->item_text(4), QString("7"));
    QCOMPARE(sim->item_text(288), QString("152"));
}

QTEST_MAIN(TestConfigUploadGuards)
#include "test_config_upload_guards.moc"
