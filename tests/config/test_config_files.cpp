// Configuration files on the real window against the simulated processor:
// what a save writes, what a load applies, and that an upload writes the
// whole file into the processor or nothing.
#include "config_test_support.h"
#include "configuration_commands.h"
#include "elements.h"
#include "item_store.h"
#include "link_check.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_session.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

using namespace config_test;

// A message box opens in the event that ends the save and is answered on
// the answerer's next look, 20 ms later; this only bounds a box that never
// comes.
constexpr int BOX_TIMEOUT_MS = 10000;

// The file format: tab elements and their text elements, in file order.
const QList<QPair<QString, QStringList>> &expected_layout()
{
    static const QList<QPair<QString, QStringList>> layout = {
        {"main_tab",
         {"Meter_Type", "Model_Number", "Serial_Number", "Processor_Serial_Number",
          "Amplifier_Serial_Number", "tag_number", "Calibration_Date", "rs485_id"}},
        {"input_tab",
         {"fluid_temp_unit", "fluid_temp_min", "fluid_temp_max", "case_temp_unit", "case_temp_min",
          "case_temp_max", "aux1_fluid_pressure_unit", "aux1_fluid_pressure_min",
          "aux1_fluid_pressure_max", "aux2_temp_probe_unit", "aux2_temp_probe_min",
          "aux2_temp_probe_max", "external_temp_enable", "aux1_slope_corr", "aux1_offset_corr",
          "aux2_slope_corr", "aux2_offset_corr"}},
        {"output_tab", {"output_1_enable",       "output_item_1",     "output_units_1",
                        "output_zero_1",         "output_full_1",     "output_fixed_1_enable",
                        "output_fixed_1",        "output_2_enable",   "output_item_2",
                        "output_units_2",        "output_zero_2",     "output_full_2",
                        "output_fixed_2_enable", "output_fixed_2",    "output_4ma_corr_1",
                        "output_20ma_corr_1",    "output_4ma_corr_2", "output_20ma_corr_2",
                        "alarm_enable_1",        "alarm_item_1",      "alarm_units_1",
                        "low_alarm_1",           "high_alarm_1",      "alarm_enable_2",
                        "alarm_item_2",          "alarm_units_2",     "low_alarm_2",
                        "high_alarm_2"}},
        {"density_tab",
         {"k0",
          "k1",
          "k2",
          "ktv",
          "kt0",
          "kt1",
          "kt2",
          "kt3",
          "kt4",
          "kt5",
          "tref",
          "kpv",
          "kp0",
          "kp1",
          "kp2",
          "kp3",
          "pref",
          "kt6",
          "kt7",
          "kt8",
          "kt9",
          "kt10",
          "ktn0",
          "ktn1",
          "ktn2",
          "tc",
          "dr",
          "actual_density",
          "meter_density",
          "K0_enable"}},
        {"sampling_tab",
         {"averaging", "tube_freq_min", "tube_freq_max", "period_max_change",
          "period_change_samples"}},
        {"meter_proving_tab", {"density_meter_factor"}},
        {"lcd_tab",
         {"lcd_screen1_item1", "lcd_screen1_unit1", "lcd_screen1_item2", "lcd_screen1_unit2",
          "lcd_screen2_item1", "lcd_screen2_unit1", "lcd_screen2_item2", "lcd_screen2_unit2",
          "lcd_screen2_enable", "lcd_screen3_item1", "lcd_screen3_unit1", "lcd_screen3_item2",
          "lcd_screen3_unit2", "lcd_screen3_enable", "lcd_screen_time_interval"}},
    };
    return layout;
}

struct ParsedFile {
    QString root;
    QList<QPair<QString, QStringList>> layout; // as found
    QMap<QString, QString> values;             // element name -> text
    QString error;
};

// Reads a configuration file strictly by its structure: root, tab elements,
// text elements without children.
ParsedFile parse_file(const QString &path)
{
    ParsedFile parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = "cannot open";
        return parsed;
    }
    QXmlStreamReader xml(&file);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 1) {
                parsed.root = name;
            } else if (depth == 2) {
                parsed.layout.append({name, {}});
            } else if (depth == 3 && !parsed.layout.isEmpty()) {
                parsed.layout.last().second.append(name);
                parsed.values.insert(name, xml.readElementText());
                --depth;
            } else {
                parsed.error = "unexpected nesting at " + name;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    if (xml.hasError())
        parsed.error = xml.errorString();
    return parsed;
}

} // namespace

class TestConfigFiles : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<BoxAnswerer> boxes;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    // Runs a whole save through the window's own status tick.
    bool save_to(const QString &file)
    {
        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();
        return while_link_moves(*w, [this] { return !w->configuration().save_running(); });
    }

    void load_from(const QString &file, QMessageBox::StandardButton answer)
    {
        boxes->answer = answer;
        w->configuration().load_file_dialog = [file] { return file; };
        w->configuration().load_configuration();
    }

    QAction *save_action() const { return w->ui()->actionSave_Configuration; }

    // An upload writes at the level in force; files holding Factory items
    // are loaded at the Factory level.
    void set_factory() { w->enter_level(0); }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    void init()
    {
        start_on_simulator(sim, w);
        boxes.reset(new BoxAnswerer);
    }

    void cleanup()
    {
        w.reset();
        boxes.reset();
        sim->stop();
        sim.reset();
    }

    // Without a line nothing can be read: no file name is asked for, no
    // file is written, and the status says how much is missing.
    void saveWithoutPortWritesNothing()
    {
        w->line()->open_port(path("no-such-port"));
        QVERIFY(!w->line()->port_open());
        w->ui()->serial_number->setText("stale 12345");
        int asked = 0;
        const QString file = path("offline.xml");
        w->configuration().save_file_dialog = [&asked, file] {
            ++asked;
            return file;
        };
        w->configuration().save_configuration();
        QVERIFY(!w->configuration().save_running());
        QCOMPARE(asked, 0);
        QVERIFY(save_action()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Sensor Configuration"},
                                  BOX_TIMEOUT_MS);
        QVERIFY(boxes->texts().value(0).contains("not saved"));
        QVERIFY(!QFileInfo::exists(file));
        const QString incomplete = QString(". Save incomplete: %1 items not read")
                                       .arg(w->configuration().save_read_ids().size());
        QVERIFY(w->configuration().save_read_ids().size() >= 60);
        QTRY_VERIFY_WITH_TIMEOUT(w->packet_status_label().text().endsWith(incomplete), 60000);
        QVERIFY(!w->packet_status_label().text().contains("Save complete"));
    }

    // The file holds the fields as they are once every read-back is in:
    // the processor's values, the meter factor as its field shows it (a
    // factor being proved) and a unit combo without an entry as empty. The
    // save ends with its last read-back, not at a tick.
    void saveWritesEveryElementAsShown()
    {
        w->display_timer()->stop();
        sim->set_item_text(4, "0"); // M714
        sim->set_item_text(6, "12345");
        sim->set_item_text(223, "A&B <1>");
        sim->set_item_text(225, "2/1/2011");
        sim->set_item_text(100, "0");
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        sim->store().get_range(123, EN, ID, Vm, VM, Oa, Om, OM);
        sim->store().set_range(123, 1, ID, Vm, VM, Oa, Om, OM);
        Ui::MainWindowClass *ui = w->ui();
        ui->tabWidget->setCurrentIndex(2); // the units list is the output's own now
        QVERIFY(link_idle(*w));
        ui->output_units_1->setCurrentIndex(-1);
        ui->DMF_value->setText("0.9987");
        const QString file = path("shown.xml");
        int asked = 0;
        w->configuration().save_file_dialog = [&asked, file] {
            ++asked;
            return file;
        };
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());
        QVERIFY(!save_action()->isEnabled());
        w->configuration().save_configuration(); // a second save cannot start meanwhile
        QCOMPARE(asked, 1);
        QVERIFY(link_idle(*w));
        QVERIFY(!w->configuration().save_running());
        QVERIFY(save_action()->isEnabled());
        QVERIFY(boxes->seen.isEmpty());
        QVERIFY(w->packet_status_label().text().endsWith("Save complete.."));

        const QByteArray bytes = file_bytes(file);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.value(0), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QCOMPARE(lines.value(1),
                 QByteArray("<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>"));
        QCOMPARE(lines.value(2), QByteArray("<configuration>"));
        QCOMPARE(lines.value(3), QByteArray("    <main_tab>"));
        QCOMPARE(lines.value(4), QByteArray("        <Meter_Type>M714</Meter_Type>"));
        QCOMPARE(lines.value(6), QByteArray("        <Serial_Number>12345</Serial_Number>"));
        QCOMPARE(lines.value(9), QByteArray("        <tag_number>A&amp;B &lt;1&gt;</tag_number>"));
        QCOMPARE(lines.value(10),
                 QByteArray("        <Calibration_Date>02/01/2011</Calibration_Date>"));
        QCOMPARE(lines.value(12), QByteArray("    </main_tab>"));
        QCOMPARE(lines.value(13), QByteArray("    <input_tab>"));
        QVERIFY(lines.contains("        <external_temp_enable>False</external_temp_enable>"));
        QVERIFY(lines.contains("        <output_1_enable>True</output_1_enable>"));
        QVERIFY(lines.contains("        <output_units_1></output_units_1>"));
        QVERIFY(lines.contains("        <density_meter_factor>0.9987</density_meter_factor>"));
        QVERIFY(bytes.endsWith("    </lcd_tab>\n</configuration>\n"));

        const ParsedFile parsed = parse_file(file);
        QCOMPARE(parsed.error, QString());
        QCOMPARE(parsed.root, QString("configuration"));
        QCOMPARE(parsed.layout, expected_layout());
        QCOMPARE(parsed.values.size(), 104);
        QCOMPARE(parsed.values.value("tag_number"), QString("A&B <1>"));
    }

    void saveWritesOnlyWhatThisProcessorGave_data()
    {
        QTest::addColumn<QString>("held");    // the processor's calibration date
        QTest::addColumn<QString>("written"); // the file's element
        QTest::newRow("readable date") << "2/1/2011"
                                       << "02/01/2011";
        QTest::newRow("unreadable date") << "13/45/2011" << QString();
    }

    // A date the processor's reply cannot give leaves the date edit on the
    // date it had before (here one the user set earlier): the file gets an
    // empty element rather than that date under this processor's name.
    void saveWritesOnlyWhatThisProcessorGave()
    {
        QFETCH(QString, held);
        QFETCH(QString, written);
        sim->set_item_text(225, held);
        w->ui()->calibration_date->setDate(QDate(2019, 5, 5));

        const QString file = path("dated.xml");
        QVERIFY(save_to(file));
        QVERIFY(w->packet_status_label().text().endsWith("Save complete.."));
        const ParsedFile parsed = parse_file(file);
        QCOMPARE(parsed.error, QString());
        QCOMPARE(parsed.values.size(), 104);
        QCOMPARE(parsed.values.value("Calibration_Date"), written);
        QVERIFY(!parsed.values.value("Serial_Number").isEmpty());
    }

    // Replies come slowly, so the queue holds read-backs over many ticks and
    // pending is 0 between them: nothing may be written before every
    // read-back is in.
    void saveWaitsForEveryReadBack()
    {
        const QList<QPair<int, QString>> settings = {
            {6, "SN-A1"}, {192, "0.25"}, {196, "7"}, {62, "640"}, {3, "MODEL-9"}};
        for (const auto &s : settings)
            sim->set_item_text(s.first, s.second);
        SimulatedProcessor::Faults slow;
        slow.reply_delay_ms = 15;
        sim->set_faults(slow);
        // Meter Proving is not read back: its element is the field as shown.
        w->ui()->DMF_value->setText("0.9990");

        const QString file = path("slow.xml");
        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());
        QVERIFY(w->configuration().queue_progress() &&
                !w->configuration().queue_progress()->isHidden());
        const int total = w->configuration().queue_progress()->maximum();
        QVERIFY(total >= 70);
        QVERIFY(
            while_link_moves(*w, [&] { return w->configuration().queue_progress()->value() > 0; }));
        QVERIFY(w->configuration().queue_progress()->value() <= total);
        QVERIFY(while_link_moves(*w, [&] { return !w->configuration().save_running(); }));
        QVERIFY(w->packet_status_label().text().endsWith("Save complete.."));
        QTRY_VERIFY_WITH_TIMEOUT(w->configuration().queue_progress()->isHidden(), 60000);

        const ParsedFile parsed = parse_file(file);
        QCOMPARE(parsed.error, QString());
        QCOMPARE(parsed.values.size(), 104);
        for (auto it = parsed.values.cbegin(); it != parsed.values.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key() + " was written empty"));
        QCOMPARE(parsed.values.value("Serial_Number"), QString("SN-A1"));
        QCOMPARE(parsed.values.value("Model_Number"), QString("MODEL-9"));
        QCOMPARE(parsed.values.value("dr"), QString("0.25"));
        QCOMPARE(parsed.values.value("period_change_samples"), QString("7"));
        QCOMPARE(parsed.values.value("tube_freq_min"), QString("640"));
        QCOMPARE(parsed.values.value("density_meter_factor"), QString("0.9990"));
    }

    // A Meter Proving field that was never filled must not put an empty
    // factor into the file (it would load as 0.0000 and zero the density):
    // the save then reads the processor's factor first.
    void saveFillsAnEmptyMeterFactorFromProcessor()
    {
        sim->set_item_text(179, "0.9975");
        w->ui()->DMF_value->clear();
        const QString file = path("empty-dmf.xml");
        QVERIFY(save_to(file));
        const ParsedFile parsed = parse_file(file);
        QCOMPARE(parsed.error, QString());
        QCOMPARE(parsed.values.value("density_meter_factor"), QString("0.9975"));
    }

    // A line that dies in the middle of a save answers nothing more; the
    // save must still end, with the menu entry back, instead of waiting for
    // ever, and must not claim to be complete.
    void saveEndsWhenTheLineDies()
    {
        // Slow enough that the save is far from its end when the line goes,
        // however long the test takes to see the first replies.
        SimulatedProcessor::Faults slow;
        slow.reply_delay_ms = 200;
        sim->set_faults(slow);
        const QString file = path("dying.xml");
        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());
        QVERIFY(while_link_moves(*w, [&] { return w->line()->processed_count() >= 5; }));
        sim->close_line();

        QVERIFY(while_link_moves(*w, [&] { return !w->configuration().save_running(); }));
        QVERIFY(save_action()->isEnabled());
        QVERIFY(!w->line()->port_open());
        // What was never read is not saved as if it had been: no file.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Sensor Configuration"},
                                  BOX_TIMEOUT_MS);
        QVERIFY(w->packet_status_label().text().contains(". Save incomplete: "));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(QDir(work_dir.path()).entryList({"dying*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void secondSaveCutByADyingLineWritesNothing_data()
    {
        QTest::addColumn<bool>("same_file");
        QTest::newRow("over the first file") << true;
        QTest::newRow("to a new file") << false;
    }

    // After a complete save every item has answered once. A second save
    // whose line dies counts only what answered after it began: the fields
    // it blanked for its read-backs are not the processor's, so the first
    // file stays as it was and nothing announces success.
    void secondSaveCutByADyingLineWritesNothing()
    {
        QFETCH(bool, same_file);
        const QString first = path("first.xml");
        QVERIFY(save_to(first));
        QVERIFY(w->configuration().save_result().endsWith("Save complete.."));
        const QByteArray good = file_bytes(first);
        QCOMPARE(parse_file(first).values.size(), 104);
        boxes->clear();

        SimulatedProcessor::Faults slow;
        slow.reply_delay_ms = 200;
        sim->set_faults(slow);
        const QString second = same_file ? first : path("second.xml");
        w->configuration().save_file_dialog = [second] { return second; };
        const uint32_t before = w->line()->processed_count();
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());
        QVERIFY(while_link_moves(*w, [&] { return w->line()->processed_count() >= before + 3; }));
        sim->close_line();

        QVERIFY(while_link_moves(*w, [&] { return !w->configuration().save_running(); }));
        QVERIFY2(!w->configuration().save_result().contains("Save complete"),
                 qPrintable(w->configuration().save_result()));
        QVERIFY2(w->configuration().save_result().startsWith(". Save incomplete: "),
                 qPrintable(w->configuration().save_result()));
        QVERIFY(!w->packet_status_label().text().contains("Save complete"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Sensor Configuration"},
                                  BOX_TIMEOUT_MS);
        QCOMPARE(file_bytes(first), good);
        QCOMPARE(QDir(work_dir.path()).entryList({"first*", "second*"}, QDir::Files | QDir::Hidden),
                 QStringList{"first.xml"});
    }

    void saveThatCannotStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reported");
        QTest::newRow("cancelled dialog") << QString() << false;
        QTest::newRow("missing directory") << "missing/dir/conf.xml" << true;
        QTest::newRow("under a regular file") << "plain.txt/conf.xml" << true;
    }

    void saveThatCannotStart()
    {
        QFETCH(QString, name);
        QFETCH(bool, reported);
        write_file(path("plain.txt"), "just text");
        const QString file = name.isEmpty() ? QString() : path(name);
        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();

        QVERIFY(!w->configuration().save_running());
        QVERIFY(save_action()->isEnabled());
        QCOMPARE(w->line()->queue_length(), 0); // no read-backs queued
        if (reported) {
            QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Sensor Configuration"},
                                      60000);
            QVERIFY(!QFileInfo::exists(file));
        } else {
            QTest::qWait(100);
            QVERIFY(boxes->seen.isEmpty());
        }
        QCOMPARE(file_bytes(path("plain.txt")), QByteArray("just text"));
    }

    // The file can be opened but not completed: the old file stays, no
    // partial or temporary file is left, the status line does not announce
    // success, and the next save works again.
    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<bool>("file_size_limit");
        QTest::newRow("write fails") << true;
        QTest::newRow("target became a directory") << false;
    }

    void failedSaveKeepsOldFile()
    {
        QFETCH(bool, file_size_limit);
        const QString dir = path(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/conf.xml";
        if (file_size_limit)
            write_file(file, "old configuration");

        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());

        rlimit saved_limit{};
        if (file_size_limit) {
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
            rlimit small = saved_limit;
            small.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        } else {
            QVERIFY(QDir().mkdir(file));
        }
        const bool finished =
            while_link_moves(*w, [this] { return !w->configuration().save_running(); });
        if (file_size_limit)
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved_limit), 0);
        QVERIFY(finished);

        QVERIFY(!w->packet_status_label().text().contains("Save complete"));
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Sensor Configuration"},
                                  BOX_TIMEOUT_MS);
        QVERIFY(save_action()->isEnabled());
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"conf.xml"});
        if (file_size_limit)
            QCOMPARE(file_bytes(file), QByteArray("old configuration"));
        else
            QVERIFY(QFileInfo(file).isDir());

        const QString next = dir + "/next.xml";
        QVERIFY(save_to(next));
        QCOMPARE(parse_file(next).values.size(), 104);
    }

    // Save, change the processor, load the file: the processor holds the
    // file's settings again, and a new save gives the same file.
    void roundTripRestoresProcessor()
    {
        // The save does not refresh Meter Proving; the user has it shown.
        w->ui()->tabWidget->setCurrentIndex(5);
        QVERIFY(link_idle(*w));
        QCOMPARE(w->ui()->DMF_value->text(), QString("1.0000"));
        const QString first = path("round1.xml");
        QVERIFY(save_to(first));
        QCOMPARE(parse_file(first).values.size(), 104);

        const QList<QPair<int, QString>> changes = {
            {6, "CHANGED"}, {223, "TAG-X"}, {4, "1"},   {62, "777"}, {64, "99"}, {72, "0.5"},
            {91, "0.25"},   {179, "0.95"},  {205, "9"}, {100, "1"},  {51, "50"}, {256, "0.5"},
            {288, "0"},     {207, "0"},     {193, "1"}, {126, "1"},
        };
        QMap<int, QString> before;
        for (const auto &c : changes) {
            before.insert(c.first, sim->item_text(c.first));
            sim->set_item_text(c.first, c.second);
            QVERIFY2(sim->item_text(c.first) != before.value(c.first),
                     qPrintable(QString::number(c.first)));
        }
        sim->set_item_text(225, "3/4/2012");
        sim->clear_received_frames();

        set_factory();
        load_from(first, QMessageBox::Yes);
        // The load reads the processor first: its serial number is not the
        // file's any more, which is asked about.
        QCOMPARE(boxes->titles(), (QStringList{"Confirm", "Confirm"}));
        QVERIFY(!w->configuration().upload_running());
        QVERIFY(link_idle(*w));

        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(sim->item_text(it.key()) == it.value(),
                     qPrintable(QString("item %1 holds %2 instead of %3")
                                    .arg(it.key())
                                    .arg(sim->item_text(it.key()), it.value())));
        QCOMPARE(QDate::fromString(sim->item_text(225), "M/d/yyyy"), QDate(2011, 2, 1));

        const QList<QByteArray> frames = sim->received_frames();
        const QList<int> write_ids = frame_ids(frames, 'W');
        const QSet<int> written(write_ids.begin(), write_ids.end());
        // Every setting is read before the first write; after the writes no
        // tab's read-back: each written item is read once, after the last
        // write, and nothing else is read.
        int first_write = frames.size(), last_write = -1;
        for (int i = 0; i < frames.size(); ++i) {
            char command = 0;
            frame_id(frames[i], &command);
            if (command == 'W') {
                first_write = qMin(first_write, i);
                last_write = i;
            }
        }
        QVERIFY(last_write >= 0);
        const QList<int> read_first = frame_ids(frames.mid(0, first_write), 'A');
        for (int id : configuration::save_items())
            QVERIFY2(read_first.contains(id), qPrintable(QString("%1 not read first").arg(id)));
        QVERIFY(frame_ids(frames.mid(first_write, last_write - first_write), 'A').isEmpty());
        const QList<int> read_ids = frame_ids(frames.mid(last_write), 'A');
        QCOMPARE(QSet<int>(read_ids.begin(), read_ids.end()), written);
        QCOMPARE(read_ids.size(), written.size());
        QVERIFY(!written.contains(5)); // the board's own serial: never from a file
        const QList<QList<int>> tabs = {
            {1, 3, 4, 6, 223, 224, 225},
            {51, 52, 234, 235, 227, 228, 232, 233, 249, 250, 251, 252, 100},
            {123, 126, 124, 127, 256, 257, 258, 259, 289, 288, 290, 291, 294, 293, 295, 296},
            {72,  155, 73,  90,  91,  92,  93,  94,  95,  96,  76,  97,  98,  99, 102,
             103, 197, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194},
            {64, 62, 63, 195, 196},
            {205, 206, 207, 208, 209, 210, 211},
            {179},
        };
        for (const QList<int> &tab : tabs)
            for (int id : tab)
                QVERIFY2(written.contains(id), qPrintable(QString("no write of %1").arg(id)));

        const QString second = path("round2.xml");
        QVERIFY(save_to(second));
        QCOMPARE(file_bytes(second), file_bytes(first));
    }

    // A window whose Output and LCD Display tabs were never opened has empty
    // unit lists under item combos that already show the file's items. The
    // upload must still send every range, limit and LCD line in the units
    // the file names, converted to what the processor keeps.
    void loadIntoFreshWindowKeepsUnits()
    {
        Ui::MainWindowClass *ui = w->ui();
        // What makes this window fresh: items shown, no unit list behind them.
        QCOMPARE(ui->output_item_1->currentText(), QString("Density"));
        QCOMPARE(ui->output_units_1->count(), 0);
        QCOMPARE(ui->LCDScreen2ItemComboBox1->currentText(), QString("Density"));

        set_factory();
        const QString file = path("fresh.xml");
        write_file(file, "<configuration><output_tab>"
                         "<output_1_enable>True</output_1_enable>"
                         "<output_item_1>Density</output_item_1>"
                         "<output_units_1>kg / m^3</output_units_1>"
                         "<output_zero_1>600</output_zero_1>"
                         "<output_full_1>1100</output_full_1>"
                         "<output_fixed_1_enable>False</output_fixed_1_enable>"
                         "<output_fixed_1>12</output_fixed_1>"
                         "<output_2_enable>True</output_2_enable>"
                         "<output_item_2>Density</output_item_2>"
                         "<output_units_2>lb / ft^3</output_units_2>"
                         "<output_zero_2>40</output_zero_2>"
                         "<output_full_2>60</output_full_2>"
                         "<output_fixed_2_enable>False</output_fixed_2_enable>"
                         "<output_fixed_2>12</output_fixed_2>"
                         "<alarm_enable_1>True</alarm_enable_1>"
                         "<alarm_item_1>Density</alarm_item_1>"
                         "<alarm_units_1>kg / m^3</alarm_units_1>"
                         "<low_alarm_1>700</low_alarm_1>"
                         "<high_alarm_1>1000</high_alarm_1>"
                         "<alarm_enable_2>True</alarm_enable_2>"
                         "<alarm_item_2>Fluid Temp</alarm_item_2>"
                         "<alarm_units_2>Celcius</alarm_units_2>"
                         "<low_alarm_2>10</low_alarm_2>"
                         "<high_alarm_2>90</high_alarm_2>"
                         "</output_tab><lcd_tab>"
                         "<lcd_screen1_item1>Density</lcd_screen1_item1>"
                         "<lcd_screen1_unit1>lb / ft^3</lcd_screen1_unit1>"
                         "<lcd_screen1_item2>Pressure</lcd_screen1_item2>"
                         "<lcd_screen1_unit2>kPa</lcd_screen1_unit2>"
                         "<lcd_screen2_item1>Density</lcd_screen2_item1>"
                         "<lcd_screen2_unit1>kg / m^3</lcd_screen2_unit1>"
                         "<lcd_screen2_item2>Fluid Temp</lcd_screen2_item2>"
                         "<lcd_screen2_unit2>Celcius</lcd_screen2_unit2>"
                         "<lcd_screen2_enable>True</lcd_screen2_enable>"
                         "<lcd_screen3_item1>Frequency</lcd_screen3_item1>"
                         "<lcd_screen3_unit1>kHz</lcd_screen3_unit1>"
                         "<lcd_screen3_item2>Period</lcd_screen3_item2>"
                         "<lcd_screen3_unit2>uS</lcd_screen3_unit2>"
                         "<lcd_screen3_enable>True</lcd_screen3_enable>"
                         "</lcd_tab></configuration>\n");
        load_from(file, QMessageBox::Yes);
        QVERIFY(link_idle(*w));
        const QList<int> written = frame_ids(sim->received_frames(), 'W');

        // Ranges and limits as the processor keeps them: g/cm^3 and F.
        struct Range {
            int id;
            float zero, full;
        };
        for (const Range &r : {Range{123, 0.6f, 1.1f}, Range{124, 40 / 62.43f, 60 / 62.43f}}) {
            QVERIFY2(written.contains(r.id), qPrintable(QString("no write of %1").arg(r.id)));
            uint8_t EN = 0, ID = 0;
            float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
            QCOMPARE(sim->store().get_range(r.id, EN, ID, Vm, VM, Oa, Om, OM), 0);
            QVERIFY2(qAbs(Vm - r.zero) < 1e-4f && qAbs(VM - r.full) < 1e-4f,
                     qPrintable(QString("item %1 holds %2 .. %3").arg(r.id).arg(Vm).arg(VM)));
        }
        struct Limit {
            int id;
            float value;
        };
        for (const Limit &l :
             {Limit{290, 0.7f}, Limit{291, 1.0f}, Limit{295, 50.0f}, Limit{296, 194.0f}}) {
            QVERIFY2(written.contains(l.id), qPrintable(QString("no write of %1").arg(l.id)));
            const float held = sim->store().get_float(l.id);
            QVERIFY2(
                qAbs(held - l.value) < 1e-3f * qMax(1.0f, l.value),
                qPrintable(QString("item %1 holds %2, not %3").arg(l.id).arg(held).arg(l.value)));
        }
        // LCD lines: unit code in the top four bits, item id below.
        struct Line {
            int id;
            uint32_t code;
        };
        for (const Line &l : {Line{206, (3u << 12) | 70}, Line{207, (10u << 12) | 242},
                              Line{208, (2u << 12) | 70}, Line{209, (6u << 12) | 65},
                              Line{210, (14u << 12) | 60}, Line{211, (12u << 12) | 237}}) {
            QVERIFY2(written.contains(l.id), qPrintable(QString("no write of %1").arg(l.id)));
            const uint32_t held = sim->store().get_uint(l.id) & 0xFFFF;
            QVERIFY2(held == l.code, qPrintable(QString("item %1 holds %2, not %3")
                                                    .arg(l.id)
                                                    .arg(held, 0, 16)
                                                    .arg(l.code, 0, 16)));
        }
    }

    void loadAppliesElementTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("lower-case name")
            << QByteArray("<serial_number>S1</serial_number>") << "serial_number"
            << ""
            << "S1";
        QTest::newRow("capitals") << QByteArray("<SERIAL_NUMBER>S2</SERIAL_NUMBER>")
                                  << "serial_number"
                                  << ""
                                  << "S2";
        QTest::newRow("coefficient in capitals")
            << QByteArray("<KT10>1.5e-06</KT10>") << "kt10_edit"
            << ""
            << "1.5e-06";
        QTest::newRow("nested anywhere")
            << QByteArray("<x><y><tag_number>T9</tag_number></y></x>") << "tag_number"
            << ""
            << "T9";
        QTest::newRow("later wins")
            << QByteArray("<rs485_id>3</rs485_id><rs485_id>4</rs485_id>") << "rs485_id"
            << ""
            << "4";
        QTest::newRow("escaped text")
            << QByteArray("<tag_number>A&amp;B &lt;1&gt;</tag_number>") << "tag_number"
            << ""
            << "A&B <1>";
        QTest::newRow("empty element clears") << QByteArray("<averaging/>") << "tube_freq_damping"
                                              << "10"
                                              << "";
        QTest::newRow("TRUE checks") << QByteArray("<K0_ENABLE>TRUE</K0_ENABLE>") << "K0_enable"
                                     << "unchecked"
                                     << "checked";
        QTest::newRow("true checks")
            << QByteArray("<external_temp_enable>true</external_temp_enable>")
            << "external_temp_enable"
            << "unchecked"
            << "checked";
        QTest::newRow("1 unchecks")
            << QByteArray("<output_1_enable>1</output_1_enable>") << "output_1_enable"
            << "checked"
            << "unchecked";
        QTest::newRow("empty unchecks")
            << QByteArray("<output_1_enable></output_1_enable>") << "output_1_enable"
            << "checked"
            << "unchecked";
        QTest::newRow("date 2/1/2011")
            << QByteArray("<Calibration_Date>2/1/2011</Calibration_Date>") << "calibration_date"
            << "2020-05-06"
            << "2011-02-01";
        QTest::newRow("date 02/01/2011")
            << QByteArray("<calibration_date>02/01/2011</calibration_date>") << "calibration_date"
            << "2020-05-06"
            << "2011-02-01";
        // A text a field cannot take leaves it as it was: here the user's
        // own date, which the load's reading of the processor leaves too.
        QTest::newRow("date not a date")
            << QByteArray("<Calibration_Date>soon</Calibration_Date>") << "calibration_date"
            << "2020-05-06"
            << "2020-05-06";
        QTest::newRow("meter factor 1")
            << QByteArray("<density_meter_factor>1</density_meter_factor>") << "DMF_value"
            << ""
            << "1.0000";
        QTest::newRow("meter factor no number")
            << QByteArray("<density_meter_factor>abc</density_meter_factor>") << "DMF_value"
            << "0.9"
            << "1.0000";
        QTest::newRow("meter factor rounded")
            << QByteArray("<density_meter_factor>0.99876</density_meter_factor>") << "DMF_value"
            << ""
            << "0.9988";
        QTest::newRow("combo exact text")
            << QByteArray("<fluid_temp_unit>Celcius</fluid_temp_unit>") << "fluid_temp_unit"
            << "Fahrenheit"
            << "Celcius";
        QTest::newRow("combo other case")
            << QByteArray("<fluid_temp_unit>celcius</fluid_temp_unit>") << "fluid_temp_unit"
            << "Fahrenheit"
            << "<none>";
        QTest::newRow("combo unknown text")
            << QByteArray("<lcd_screen_time_interval>11</lcd_screen_time_interval>")
            << "lcd_display_time_interval_ComboBox"
            << "5"
            << "<none>";
        QTest::newRow("meter type")
            << QByteArray("<meter_type>JDL</meter_type>") << "meter_type_combo_box"
            << "M714"
            << "JDL";
        QTest::newRow("screen switched on enables its combos")
            << QByteArray("<lcd_screen3_enable>True</lcd_screen3_enable>")
            << "LCDScreen3UnitComboBox2"
            << "Hz (disabled)"
            << "gr / cm^3";
        QTest::newRow("screen switched off disables its combos")
            << QByteArray("<lcd_screen2_enable>false</lcd_screen2_enable>")
            << "LCDScreen2ItemComboBox1"
            << "Density"
            << "Density (disabled)";
    }

    void loadAppliesElementTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, widget);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QWidget *target = w->findChild<QWidget *>(widget);
        QVERIFY(target);
        set_state(target, before);
        QCOMPARE(state(target), before);

        const QString file = path("element.xml");
        write_file(file, "<?xml version=\"1.0\"?>\n<configuration>" + body + "</configuration>\n");
        load_from(file, QMessageBox::Yes);
        // A serial number other than the processor's is asked about again.
        const bool other_meter = widget == "serial_number";
        QCOMPARE(boxes->titles(),
                 (other_meter ? QStringList{"Confirm", "Confirm"} : QStringList{"Confirm"}));
        QCOMPARE(state(target), after);
        QVERIFY(!w->configuration().upload_running());
        QCOMPARE(int(w->access_level()), 2);
    }

    void deviceTextWithControlCharactersIsSaved_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::newRow("vertical tab") << QByteArray("TAG") + '\x0b' + "1";
        QTest::newRow("form feed") << QByteArray("TAG") + '\x0c' + "1";
        QTest::newRow("unit separator") << QByteArray("TAG") + '\x1f' + "1";
    }

    // A device text XML cannot carry is saved all the same, the character
    // written as U+FFFD, and the file reads back.
    void deviceTextWithControlCharactersIsSaved()
    {
        QFETCH(QByteArray, tag);
        sim->set_item_text(223, QString::fromLatin1(tag));
        const QString file = path("control.xml");
        QVERIFY(save_to(file));
        QVERIFY2(QFileInfo::exists(file), "no file written");
        const ParsedFile parsed = parse_file(file);
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.values.value("tag_number"), QString("TAG") + QChar(0xFFFD) + "1");
        QVERIFY(!w->statusBar()->currentMessage().contains("Unknown error"));
    }

    void loadWritesWhatTheLevelMay_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("Factory") << 0;
        QTest::newRow("Administrator") << 1;
    }

    // A file may change only what the level in force could change by hand:
    // at the Administrator level the Factory items that differ (K_TV, the
    // processor serial number) stay as the processor has them and are
    // named; the level's own items go out, and the level stays.
    void loadWritesWhatTheLevelMay()
    {
        QFETCH(int, level);
        const QString file = path("levels.xml");
        QVERIFY(save_to(file));
        QString text = QString::fromUtf8(file_bytes(file));
        for (const auto &edit : {qMakePair(QString("ktv"), QString("0.25")),
                                 qMakePair(QString("Processor_Serial_Number"), QString("PSN-FILE")),
                                 qMakePair(QString("k1"), QString("0.5"))}) {
            const QRegularExpression element(QString("<%1>[^<]*</%1>").arg(edit.first));
            QVERIFY2(text.contains(element), qPrintable(edit.first));
            text.replace(element, QString("<%1>%2</%1>").arg(edit.first, edit.second));
        }
        write_file(file, text.toUtf8());
        const QString ktv_before = sim->item_text(90);

        w->enter_level(level);
        QVERIFY(link_idle(*w));
        sim->clear_received_frames();
        load_from(file, QMessageBox::Yes);
        QVERIFY(link_idle(*w));
        const QList<int> written = frame_ids(sim->received_frames(), 'W');
        QVERIFY(written.contains(155)); // k1, the Administrator's
        const QString summary = w->statusBar()->currentMessage();
        if (level == 0) {
            for (int factory_only : {90, 91, 183, 192, 197})
                QVERIFY2(written.contains(factory_only), qPrintable(QString::number(factory_only)));
            // The board's own serial number never comes from a file: another
            // board's would make two processors one in every record.
            QVERIFY(!written.contains(5));
            QVERIFY(sim->item_text(5) != QString("PSN-FILE"));
            QVERIFY2(summary.contains("Processor_Serial_Number (the processor's own serial "
                                      "number is never written from a file)"),
                     qPrintable(summary));
            QVERIFY2(!summary.contains("needs the"), qPrintable(summary));
        } else {
            for (int factory_only : {90, 5, 91, 183, 192, 197})
                QVERIFY2(!written.contains(factory_only),
                         qPrintable(QString::number(factory_only)));
            QCOMPARE(sim->item_text(90), ktv_before);
            QVERIFY2(summary.contains("ktv (needs the Factory level)"), qPrintable(summary));
            QVERIFY2(summary.contains("Processor_Serial_Number (needs the Factory level)"),
                     qPrintable(summary));
            // Factory items the file leaves as they are need no word.
            QVERIFY2(!summary.contains("kt0 ("), qPrintable(summary));
        }
        QCOMPARE(int(w->access_level()), level);
        QTRY_VERIFY_WITH_TIMEOUT(w->ui()->kt0_edit->isReadOnly() == (level != 0), 60000);
    }

    void unreadableFileWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("reaches_main");
        QTest::newRow("cut short")
            << QByteArray("<?xml version=\"1.0\"?>\n<configuration><main_tab>"
                          "<Serial_Number>LOADED</Serial_Number><tag_number>T")
            << true;
        QTest::newRow("mismatched tags")
            << QByteArray("<configuration><main_tab><Serial_Number>X</main_tab>") << false;
        QTest::newRow("not xml") << QByteArray("Serial_Number=12345\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    // Nothing of a file that breaks off reaches the processor or stays in
    // the tabs: the tabs it reached show the processor's values again, and
    // the error box says that nothing was uploaded.
    void unreadableFileWritesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reaches_main);
        sim->set_item_text(6, "SN-PROC");
        w->ui()->serial_number->setText("before");
        w->enter_level(1);
        const QString file = path("broken.xml");
        write_file(file, content);

        load_from(file, QMessageBox::Yes);
        QCOMPARE(boxes->titles(), (QStringList{"Confirm", "Varolux::parseXML"}));
        QVERIFY(boxes->seen.last().text.contains("Nothing was uploaded"));
        QVERIFY(boxes->seen.last().text.size() > QString("Nothing was uploaded").size() + 4);
        // While the box was open, and after it, no value of the file shows.
        QVERIFY(w->ui()->serial_number->text() != "LOADED");
        QCOMPARE(int(w->access_level()), 1);
        QVERIFY(!w->configuration().upload_running());
        QVERIFY(link_idle(*w));
        QCOMPARE(w->ui()->serial_number->text(), reaches_main ? QString("SN-PROC") : "before");
        QCOMPARE(frame_ids(sim->received_frames(), 'W'), QList<int>());
        QCOMPARE(frame_ids(sim->received_frames(), 'A').contains(6), reaches_main);
    }

    void loadFromAnotherMeterAsksAgain_data()
    {
        QTest::addColumn<QString>("file_serial");
        QTest::addColumn<bool>("serial_on_view"); // Main shows the processor's serial
        QTest::addColumn<int>("second_answer");   // QMessageBox::StandardButton
        QTest::addColumn<bool>("asked_again");

        QTest::newRow("other meter, declined")
            << "SN-OTHER" << true << int(QMessageBox::No) << true;
        QTest::newRow("other meter, accepted")
            << "SN-OTHER" << true << int(QMessageBox::Yes) << true;
        QTest::newRow("other meter, serial read first")
            << "SN-OTHER" << false << int(QMessageBox::No) << true;
        QTest::newRow("same meter, serial read first")
            << "SN-HERE" << false << int(QMessageBox::No) << false;
        QTest::newRow("same meter") << "SN-HERE" << true << int(QMessageBox::No) << false;
        QTest::newRow("file names no meter") << "" << true << int(QMessageBox::No) << false;
    }

    // A configuration saved from another meter is uploaded only when the
    // user says so a second time; the processor's serial number is read
    // first when the Main tab does not show it.
    void loadFromAnotherMeterAsksAgain()
    {
        QFETCH(QString, file_serial);
        QFETCH(bool, serial_on_view);
        QFETCH(int, second_answer);
        QFETCH(bool, asked_again);

        sim->set_item_text(6, "SN-HERE");
        w->ui()->tabWidget->setCurrentIndex(1);
        w->settings().show_processor_values(0); // Main shows the processor's values
        QVERIFY(link_idle(*w));
        QCOMPARE(w->ui()->serial_number->text(), QString("SN-HERE"));
        if (!serial_on_view) {
            w->ui()->serial_number->setText("typed");
            emit w->ui()->serial_number->textEdited("typed"); // the user's, not the processor's
        }
        sim->clear_received_frames();

        const QString file = path("meter.xml");
        write_file(file, "<configuration><main_tab><Serial_Number>" + file_serial.toUtf8() +
                             "</Serial_Number><tag_number>T-7</tag_number></main_tab>"
                             "</configuration>");
        boxes->answers = {QMessageBox::Yes, QMessageBox::StandardButton(second_answer)};
        set_factory();
        load_from(file, QMessageBox::No);
        QVERIFY(!w->configuration().upload_running());
        QVERIFY(link_idle(*w));

        // The check reads before anything is written; the upload's own
        // read-back of what it wrote comes after its writes.
        const QList<QByteArray> frames = sim->received_frames();
        QList<QByteArray> before_writes = frames;
        for (int i = 0; i < frames.size(); ++i) {
            char command = 0;
            if (frame_id(frames[i], &command) >= 0 && command == 'W') {
                before_writes = frames.mid(0, i);
                break;
            }
        }
        // The load reads every setting first, the serial number among them.
        QVERIFY(frame_ids(before_writes, 'A').contains(6));
        if (!asked_again) {
            QCOMPARE(boxes->titles(), QStringList{"Confirm"});
        } else {
            QCOMPARE(boxes->titles(), (QStringList{"Confirm", "Confirm"}));
            const BoxAnswerer::Seen &again = boxes->seen[1];
            QVERIFY2(again.text.contains(file_serial) && again.text.contains("SN-HERE"),
                     qPrintable(again.text));
            QVERIFY(again.default_no);
            QCOMPARE(again.informative, "File: " + QDir::toNativeSeparators(file));
        }
        const bool uploaded = !asked_again || second_answer == QMessageBox::Yes;
        QCOMPARE(frame_ids(frames, 'W').contains(223), uploaded);
        QCOMPARE(sim->item_text(223) == "T-7", uploaded);
        if (!uploaded)
            QVERIFY(w->ui()->tag_number->text() != "T-7");
    }

    // The dialogs of Save and Load Configuration offer every file besides
    // their own kind, add the extension to a name typed without one (so
    // that the file shows under the Load dialog's own filter), and start in
    // the folder used last.
    void configurationDialogsOfferAllFilesAndRememberTheFolder()
    {
        QVERIFY(QDir(work_dir.path()).mkpath("configs"));
        const QString folder = QFileInfo(path("configs")).absoluteFilePath();
        w->configuration().save_file_dialog = nullptr;
        w->configuration().load_file_dialog = nullptr;

        QStringList save_filters;
        ModalDriver save_dialog([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            save_filters = dialog->nameFilters();
            if (dialog->directory().absolutePath() != folder)
                dialog->setDirectory(folder);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText("meter 7");
            if (dialog->selectedFiles() != QStringList{folder + "/meter 7.xml"})
                return false;
            QMetaObject::invokeMethod(dialog, "accept");
            return true;
        });
        w->configuration().save_configuration();
        QVERIFY(save_dialog.done());
        QCOMPARE(save_filters, (QStringList{".xml Files (*.xml)", "All files (*)"}));
        QVERIFY(while_link_moves(*w, [&] { return !w->configuration().save_running(); }));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"meter 7.xml"});
        QCOMPARE(parse_file(folder + "/meter 7.xml").values.size(), 104);

        QStringList load_filters;
        QString start;
        ModalDriver load_dialog([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            load_filters = dialog->nameFilters();
            if (start.isEmpty()) {
                start = dialog->directory().absolutePath();
                dialog->selectNameFilter("All files (*)");
            }
            return choose_file(dialog, folder + "/meter 7.xml");
        });
        boxes->answer = QMessageBox::No;
        w->configuration().load_configuration();
        QVERIFY(load_dialog.done());
        QCOMPARE(load_filters, (QStringList{".xml Files (*.xml)", "All files (*)"}));
        QCOMPARE(start, folder);
        // The file was opened: its confirmation names it.
        QCOMPARE(boxes->titles(), QStringList{"Confirm"});
        QCOMPARE(boxes->seen[0].informative,
                 "File: " + QDir::toNativeSeparators(folder + "/meter 7.xml"));
    }

    void declinedLoadDoesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("answer No") << "good.xml" << QStringList{"Confirm"};
        QTest::newRow("cancelled dialog") << QString() << QStringList();
        QTest::newRow("missing file") << "absent.xml" << QStringList();
    }

    void declinedLoadDoesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, titles);
        write_file(path("good.xml"), "<configuration><main_tab><Serial_Number>NEW</Serial_Number>"
                                     "</main_tab></configuration>");
        w->ui()->serial_number->setText("old");

        load_from(name.isEmpty() ? QString() : path(name), QMessageBox::No);
        QCOMPARE(boxes->titles(), titles);
        if (!titles.isEmpty()) {
            QCOMPARE(boxes->seen[0].text,
                     QString("Uploading configuration file to sensor.<br>Are you sure?"));
            QVERIFY2(boxes->seen[0].default_no, "the confirmation must default to No");
            QCOMPARE(boxes->seen[0].informative, "File: " + QDir::toNativeSeparators(path(name)));
        }
        QCOMPARE(w->ui()->serial_number->text(), QString("old"));
        QCOMPARE(w->line()->queue_length(), 0);
        QCOMPARE(int(w->access_level()), 2);
        QVERIFY(!w->configuration().upload_running());
        QVERIFY(link_idle(*w));
        QCOMPARE(frame_ids(sim->received_frames(), 'W'), QList<int>());
    }

private:
    // Widget state as one comparable text: line edit text, combo current
    // text ("<none>" without current item; LCD combos add " (disabled)"),
    // check state, ISO date.
    static QString state(QWidget *widget)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            return edit->text();
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            return box->isChecked() ? "checked" : "unchecked";
        if (auto *date = qobject_cast<QDateEdit *>(widget))
            return date->date().toString(Qt::ISODate);
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            QString text = combo->currentIndex() < 0 ? "<none>" : combo->currentText();
            if (combo->objectName().startsWith("LCDScreen") && !combo->isEnabled())
                text += " (disabled)";
            return text;
        }
        return "?";
    }

    static void set_state(QWidget *widget, const QString &value)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            edit->setText(value);
        } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            box->setChecked(value == "checked");
        } else if (auto *date = qobject_cast<QDateEdit *>(widget)) {
            date->setDate(QDate::fromString(value, Qt::ISODate));
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            QString text = value;
            const bool disabled = text.endsWith(" (disabled)");
            text.remove(" (disabled)");
            combo->setCurrentIndex(combo->findText(text));
            combo->setEnabled(!disabled);
        }
    }
};

QTEST_MAIN(TestConfigFiles)
#include "test_config_files.moc"
