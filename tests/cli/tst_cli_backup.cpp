// varolux-cli backup against the window's Save Configuration: a freshly
// started window and the tool read the same simulated processor, and their
// files must be the same bytes. A backup that cannot read every item writes
// nothing.
#include "cli.h"
#include "config_test_support.h"
#include "elements.h"
#include "frames.h"
#include "item_store.h"
#include "simulated_processor.h"

#include <QBuffer>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using Faults = SimulatedProcessor::Faults;

// Runs the tool in-process on in-memory buffers and returns its exit code; only standard error is
// handed back, since these tests judge the written file and not the printed output.
int run_cli(const QStringList &args, QString *err)
{
    QBuffer out, errors, in;
    out.open(QIODevice::WriteOnly);
    errors.open(QIODevice::WriteOnly);
    // The input buffer is opened empty, so a command that read from it would find nothing.
    in.open(QIODevice::ReadOnly);
    cli::Streams streams{&out, &errors, &in, false};
    // The program name is put in front as the first argument, as a real command line would have
    // it.
    const int code = cli::run_cli(QStringList{QStringLiteral("varolux-cli")} + args, streams);
    *err = QString::fromUtf8(errors.data());
    return code;
}

// The items the processor has been asked for.
QSet<int> requested_items(const SimulatedProcessor &sim)
{
    // Takes the item id found from offset 3 of each received frame, write frames included; as a
    // set, an item asked for several times counts once.
    QSet<int> ids;
    for (const QByteArray &frame : sim.received_frames())
        ids.insert(frames::id_from_field(frame.constData() + 3));
    return ids;
}

int lcd_code(int item, int unit)
{
    // Puts the unit above the low 12 bits that hold the item: lcd_code(70, 2) = 70 | 8192 = 8262,
    // and lcd_code(71, 0) is plain 71.
    return item | (unit << 12);
}

} // namespace

class TestCliBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void a_backup_is_the_windows_file_data();
    void a_backup_is_the_windows_file();
    void a_backup_with_a_lost_reply_writes_no_file();

private:
    QTemporaryDir dir;
};

void TestCliBackup::initTestCase()
{
    QVERIFY(dir.isValid());
    // Setting up the working directory first makes every later window in this run write its files
    // inside the temporary directory.
    QVERIFY(QDir::setCurrent(dir.path())); // the window's Settings.xml goes here
    VAROLUX_REQUIRE_LINK();
}

void TestCliBackup::a_backup_is_the_windows_file_data()
{
    QTest::addColumn<QString>("processor");
    QTest::newRow("as the simulator starts") << "fresh";
    QTest::newRow("outputs, alarms and screens in use") << "in use";
    QTest::newRow("texts XML must escape, units converted") << "texts";
}

void TestCliBackup::a_backup_is_the_windows_file()
{
    QFETCH(QString, processor);
    // Each row makes its own simulator, which is destroyed when the row ends.
    auto sim = std::make_unique<SimulatedProcessor>();
    QVERIFY(sim->start());
    ItemStore &store = sim->store();
    if (processor == "in use") {
        store.set_range(123, 1, 242, 10.5f, 250.0f, 12.0f, 4.0f, 20.0f);
        store.set_range(124, 0, 65, -20.0f, 300.0f, 4.0f, 4.0f, 20.0f);
        sim->set_item_text(126, "1");
        sim->set_item_text(288, "70");
        sim->set_item_text(289, "1");
        sim->set_item_text(290, "0.5");
        sim->set_item_text(291, "1.25");
        sim->set_item_text(293, "0");
        // Screen items hold combined codes: 8262 for item 70 with unit 2, and 33010 (242 | 8 <<
        // 12) for item 242 with unit 8.
        sim->set_item_text(208, QString::number(lcd_code(70, 2)));
        sim->set_item_text(209, "0");
        sim->set_item_text(210, QString::number(lcd_code(242, 8)));
        sim->set_item_text(211, QString::number(lcd_code(71, 0)));
        sim->set_item_text(205, "7");
        sim->set_item_text(4, "1");
        sim->set_item_text(193, "1");
    } else if (processor == "texts") {
        // The tag holds <, &, > and double quotes, which both files must escape the same way.
        sim->set_item_text(223, "<A&B> \"q\"");
        sim->set_item_text(3, "M-7'1");
        sim->set_item_text(225, "2/1/2011");
        sim->set_item_text(51, "-40.5");
        sim->set_item_text(52, "350");
        sim->set_item_text(227, "14.7");
        sim->set_item_text(179, "1.00125");
        store.set_range(123, 1, 65, 32.0f, 212.0f, 4.0f, 4.0f, 20.0f);
        sim->set_item_text(293, "242");
        sim->set_item_text(295, "100");
        sim->set_item_text(296, "1500");
    }

    const QString window_file = dir.filePath("window.xml");
    const QString tool_file = dir.filePath("tool.xml");
    {
        // The port is stored as the window's preference before the window is built; if it still
        // opens another port, it is moved to the simulator's.
        QVERIFY(write_port_preference(sim->device_path()));
        auto w = std::make_unique<MainWindow>();
        if (w->line()->port_name() != sim->device_path())
            QVERIFY(w->line()->open_port(sim->device_path()));
        QVERIFY(config_test::link_idle(*w));
        // Clearing after the window goes idle leaves in the log only what the save asks for.
        sim->clear_received_frames();
        QVERIFY(config_test::save_configuration_to(*w, window_file));
    } // the window lets go of the line before the tool opens it
    // The tool asks for nothing the window's save does not, and leaves out
    // only what no element of the file is made from.
    const QSet<int> window_items = requested_items(*sim);
    sim->clear_received_frames();
    QString err;
    QCOMPARE(run_cli({"backup", "--force", "--port", sim->device_path(), tool_file}, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    const QSet<int> tool_items = requested_items(*sim);
    // The tool may ask for fewer items than the window, never for more.
    QVERIFY(window_items.contains(tool_items));
    // Each item the window reads but the tool skips must belong to no element, or the tool's file
    // would lack it.
    for (int id : window_items - tool_items)
        for (const configuration::Element &e : configuration::elements())
            QVERIFY2(!e.items.contains(id), e.name);

    const QByteArray expected = config_test::file_bytes(window_file);
    const QByteArray actual = config_test::file_bytes(tool_file);
    QVERIFY(!expected.isEmpty());
    // Before the byte comparison fails, each differing line is logged with its number; value()
    // gives an empty line past the end of the shorter file.
    if (actual != expected) {
        const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
        for (int i = 0; i < qMax(a.size(), e.size()); ++i)
            if (a.value(i) != e.value(i))
                qWarning("line %d: tool %s, window %s", i + 1, a.value(i).constData(),
                         e.value(i).constData());
    }
    QCOMPARE(actual, expected);
}

void TestCliBackup::a_backup_with_a_lost_reply_writes_no_file()
{
    SimulatedProcessor sim;
    QVERIFY(sim.start());
    Faults faults;
    // Item 225 never gets a reply, so the backup cannot read every item.
    faults.unanswered = {225};
    sim.set_faults(faults);
    const QString file = dir.filePath("lost.xml");
    QString err;
    // Exit code 3 for the lost reply; the message names the item and says that no file was
    // written.
    QCOMPARE(run_cli({"backup", "--port", sim.device_path(), file}, &err), 3);
    QVERIFY2(err.contains("calibration_date (225)"), qPrintable(err));
    QVERIFY(err.contains("no file written"));
    QVERIFY(!QFileInfo::exists(file));
}

// A full application is needed because this test builds the main window.
QTEST_MAIN(TestCliBackup)
#include "tst_cli_backup.moc"
