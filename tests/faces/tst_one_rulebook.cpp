// One rulebook for every face: each rule of what may be written, and of how a
// file maps to items, runs through the window (typed into its form, or a file
// loaded or uploaded) and through the command line on the same inputs, each
// against a simulated processor of its own that starts in the same state.
// The writes each processor receives must be the same: exactly, frame for
// frame, where the two do the same thing (a file's upload), or, where the
// window's Save sends its whole tab back, the writes that change a value.
#include "cli_run.h"
#include "config_test_support.h"
#include "configuration_file.h"
#include "item_store.h"
#include "item_table.h"
#include "mainwindow.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace config_test;

namespace {

const char FACTORY_PASSWORD[] = "QZB7351";
const char ADMIN_PASSWORD[] = "WolKeriv";

// The processor both faces meet.
void prepare(SimulatedProcessor &sim)
{
    sim.set_item_text(6, "SN-RULES");
    sim.set_item_text(5, "PSN-RULES");
    sim.set_item_text(223, "TAG-R");
    sim.set_item_text(179, "1.0012");
    sim.set_item_text(72, "0.5");
    sim.set_item_text(155, "2.5");
    sim.set_item_text(73, "-1.25");
    sim.set_item_text(90, "0.001");
}

struct Write {
    int id;
    QByteArray value;
    bool operator==(const Write &o) const { return id == o.id && value == o.value; }
};

QList<Write> writes_of(const SimulatedProcessor &sim)
{
    QList<Write> out;
    for (const QByteArray &frame : sim.received_frames()) {
        char command = 0;
        const int id = frame_id(frame, &command);
        if (command == 'W')
            out.append({id, frame.mid(6, frame.size() - 7)});
    }
    return out;
}

// The writes that leave an item holding another value than before.
QList<Write> changes_of(const SimulatedProcessor &sim, const QHash<int, QByteArray> &before)
{
    QList<Write> out;
    QHash<int, QByteArray> held = before;
    for (const Write &w : writes_of(sim)) {
        if (held.value(w.id) != w.value)
            out.append(w);
        held.insert(w.id, w.value);
    }
    return out;
}

QString shown(const QList<Write> &writes)
{
    QStringList parts;
    for (const Write &w : writes)
        parts << QStringLiteral("%1=%2").arg(w.id).arg(QString::fromLatin1(w.value));
    return parts.join(QStringLiteral(", "));
}

QString with_element(QString text, const QString &element, const QString &value)
{
    const QRegularExpression re(QStringLiteral("<%1>[^<]*</%1>").arg(element));
    return text.replace(re, QStringLiteral("<%1>%2</%1>").arg(element, value));
}

} // namespace

class OneRulebook : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString backup;                  // the processor's own configuration
    QHash<int, QByteArray> as_found; // every settings item as the processor holds it

    QString path(const QString &name) const { return dir.filePath(name); }
    QString password_file(const QString &password) const
    {
        const QString file = path(QStringLiteral("pw-%1").arg(password));
        write_file(file, password.toUtf8() + '\n');
        return file;
    }

    std::unique_ptr<SimulatedProcessor> fresh_processor()
    {
        auto sim = std::make_unique<SimulatedProcessor>();
        if (!sim->start())
            return nullptr;
        prepare(*sim);
        return sim;
    }

    // A file of the processor's configuration with `edits` made to it.
    QString file_with(const QString &name, const QStringList &edits)
    {
        QString text = QString::fromUtf8(file_bytes(backup));
        for (const QString &edit : edits) {
            const int eq = edit.indexOf('=');
            text = with_element(text, edit.left(eq), edit.mid(eq + 1));
        }
        const QString file = path(name);
        write_file(file, text.toUtf8());
        return file;
    }

private slots:
    void initTestCase();
    void both_faces_write_the_same_data();
    void both_faces_write_the_same();
    void a_value_the_item_cannot_hold_is_no_reading_data();
    void a_value_the_item_cannot_hold_is_no_reading();
};

void OneRulebook::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    auto sim = fresh_processor();
    QVERIFY(sim);
    backup = path("processor.xml");
    const cli_test::Result r = cli_test::run({"backup", "--port", sim->device_path(), backup});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    for (int id = 0; id < ITEM_COUNT; ++id)
        as_found.insert(id, sim->store().wire_value(id));
}

// Columns: what the window does, what the command line is given, whether
// the writes are compared frame for frame or by what they change, and the
// command line's exit code; `file` and `typed` feed either face.
void OneRulebook::both_faces_write_the_same_data()
{
    QTest::addColumn<QString>("window");     // "type FIELD TAB", "load", "upload differences"
    QTest::addColumn<int>("level");          // the window's level
    QTest::addColumn<QStringList>("edits");  // to the processor's own file, for a file row
    QTest::addColumn<QString>("typed");      // FIELD=TEXT for a typed row
    QTest::addColumn<QList<int>>("answers"); // the window's answers, in turn
    QTest::addColumn<QStringList>("cli");    // %FILE% and %FACTORY%/%ADMIN% stand in
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("never"); // items neither face may write

    const int yes = QMessageBox::Yes, no = QMessageBox::No;
    // A meter factor scales every density: never 0 or below.
    for (const char *factor : {"0", "-1", "-0.5"})
        QTest::addRow("meter factor %s typed", factor)
            << "type DMF_value 5" << 2 << QStringList() << QString("DMF_value=%1").arg(factor)
            << QList<int>{} << QStringList{"write", QString("density_meter_factor=%1").arg(factor)}
            << false << 1 << QList<int>{179};
    QTest::newRow("meter factor -1.0000 in a file")
        << "load" << 1 << QStringList{"density_meter_factor=-1.0000", "k1=3.5"} << QString()
        << QList<int>{yes}
        << QStringList{"restore", "--all", "--password-file", "%ADMIN%", "%FILE%"} << true << 1
        << QList<int>{179};
    // Another meter's file: the window asks, the command line needs to be
    // told; the board's own serial number never comes from a file.
    QTest::newRow("another meter's file, accepted")
        << "load" << 0
        << QStringList{"Serial_Number=SN-OTHER", "Processor_Serial_Number=PSN-OTHER",
                       "tag_number=TAG-O", "k2=-1.5"}
        << QString() << QList<int>{yes, yes}
        << QStringList{"restore",         "--all",     "--other-meter",
                       "--password-file", "%FACTORY%", "%FILE%"}
        << true << 1 << QList<int>{5};
    QTest::newRow("another meter's file, refused")
        << "load" << 0 << QStringList{"Serial_Number=SN-OTHER", "k2=-1.5"} << QString()
        << QList<int>{yes, no}
        << QStringList{"restore", "--all", "--password-file", "%FACTORY%", "%FILE%"} << true << 1
        << QList<int>{5, 6, 73};
    // A file at the Administrator level: the Factory item it changes is left
    // out and named, the rest goes out.
    QTest::newRow("a Factory item in an Administrator's file")
        << "load" << 1 << QStringList{"ktv=0.25", "k1=0.75"} << QString() << QList<int>{yes}
        << QStringList{"restore", "--all", "--password-file", "%ADMIN%", "%FILE%"} << true << 1
        << QList<int>{90, 5};
    // A level's password opens the levels below it.
    QTest::newRow("the Factory password for an Administrator's item")
        << "type k0_edit 3" << 0 << QStringList() << QString("k0_edit=-1.2") << QList<int>{}
        << QStringList{"write", "--password-file", "%FACTORY%", "k0=-1.2"} << false << 0
        << QList<int>{};
    // One reader: a nested element ends its parent's text.
    QTest::newRow("an element inside another")
        << "load" << 1 << QStringList{"k0=-1<k1>5</k1>"} << QString() << QList<int>{yes}
        << QStringList{"restore", "--all", "--password-file", "%ADMIN%", "%FILE%"} << true << 0
        << QList<int>{};
    // One tolerance: six significant digits apart is a difference.
    QTest::newRow("a difference in the sixth digit")
        << "upload differences" << 1 << QStringList{"k2=-1.25001"} << QString() << QList<int>{yes}
        << QStringList{"restore", "--password-file", "%ADMIN%", "%FILE%"} << true << 0
        << QList<int>{};
}

void OneRulebook::both_faces_write_the_same()
{
    QFETCH(QString, window);
    QFETCH(int, level);
    QFETCH(QStringList, edits);
    QFETCH(QString, typed);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, cli);
    QFETCH(bool, exact);
    QFETCH(int, code);
    QFETCH(QList<int>, never);
    const QString file = edits.isEmpty() ? QString() : file_with("rules.xml", edits);

    // The window.
    QList<Write> by_window;
    {
        std::unique_ptr<SimulatedProcessor> sim = fresh_processor();
        QVERIFY(sim);
        QVERIFY(write_port_preference(sim->device_path()));
        auto w = std::make_unique<MainWindow>();
        if (w->line()->port_name() != sim->device_path())
            QVERIFY(w->line()->open_port(sim->device_path()));
        QVERIFY(link_idle(*w));
        w->enter_level(level);
        BoxAnswerer boxes;
        for (int answer : answers)
            boxes.answers << QMessageBox::StandardButton(answer);
        if (window.startsWith("type ")) {
            const QStringList parts = window.split(' ');
            const int tab = parts.value(2).toInt();
            w->ui()->tabWidget->setCurrentIndex(tab);
            QVERIFY(link_idle(*w));
            sim->clear_received_frames();
            auto *edit = w->findChild<QLineEdit *>(parts.value(1));
            QVERIFY(edit);
            const QString text = typed.mid(typed.indexOf('=') + 1);
            edit->setText(text);
            emit edit->textEdited(text);
            w->settings().save(tab);
        } else if (window == "load") {
            sim->clear_received_frames();
            w->configuration().load_file_dialog = [file] { return file; };
            w->configuration().load_configuration();
        } else {
            std::unique_ptr<CompareDialog> dialog = open_comparison(*w, file);
            QVERIFY(dialog);
            sim->clear_received_frames();
            dialog->upload_differences();
            QVERIFY(while_link_moves(*w, [&dialog] { return !dialog->uploading(); }));
        }
        QVERIFY(link_idle(*w));
        by_window = exact ? writes_of(*sim) : changes_of(*sim, as_found);
    }

    // The command line.
    QList<Write> by_tool;
    {
        std::unique_ptr<SimulatedProcessor> sim = fresh_processor();
        QVERIFY(sim);
        QStringList args;
        for (QString arg : cli) {
            arg.replace("%FILE%", file);
            arg.replace("%FACTORY%", password_file(FACTORY_PASSWORD));
            arg.replace("%ADMIN%", password_file(ADMIN_PASSWORD));
            args << arg;
        }
        args << "--port" << sim->device_path();
        const cli_test::Result r = cli_test::run(args);
        QVERIFY2(r.code == code, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
        by_tool = exact ? writes_of(*sim) : changes_of(*sim, as_found);
    }

    QVERIFY2(by_window == by_tool,
             qPrintable(QString("window: %1\ntool:   %2").arg(shown(by_window), shown(by_tool))));
    for (const Write &w : by_tool)
        QVERIFY2(!never.contains(w.id), qPrintable(QString("item %1 was written").arg(w.id)));
}

// A reply whose value the item cannot hold (empty, or no digits where the
// item needs them) is no reading in any face: the command line says so, a
// backup writes no file, the window's Save Configuration writes none and the
// field shows nothing.
void OneRulebook::a_value_the_item_cannot_hold_is_no_reading_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("field");
    QTest::newRow("empty value of a float") << 72 << QByteArray() << "k0_edit";
    QTest::newRow("letters for a float") << 179 << QByteArray("ZZZZZZZZ") << "DMF_value";
    QTest::newRow("empty value of a byte") << 1 << QByteArray() << "rs485_id";
}

void OneRulebook::a_value_the_item_cannot_hold_is_no_reading()
{
    QFETCH(int, id);
    QFETCH(QByteArray, reply);
    QFETCH(QString, field);
    std::unique_ptr<SimulatedProcessor> sim = fresh_processor();
    QVERIFY(sim);
    SimulatedProcessor::Faults faults;
    faults.garbled.insert(id, reply);
    sim->set_faults(faults);

    cli_test::Result r = cli_test::run({"read", "--port", sim->device_path(), QString::number(id)});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.out.isEmpty() && r.err.contains("not read"), qPrintable(r.out + r.err));
    const QString tool_file = path("garbled-tool.xml");
    r = cli_test::run({"backup", "--port", sim->device_path(), tool_file});
    QCOMPARE(r.code, 3);
    QVERIFY(!QFileInfo::exists(tool_file));

    QVERIFY(write_port_preference(sim->device_path()));
    auto w = std::make_unique<MainWindow>();
    if (w->line()->port_name() != sim->device_path())
        QVERIFY(w->line()->open_port(sim->device_path()));
    QVERIFY(link_idle(*w));
    BoxAnswerer boxes;
    const QString window_file = path("garbled-window.xml");
    QVERIFY(save_configuration_to(*w, window_file));
    QVERIFY(!QFileInfo::exists(window_file));
    QTRY_VERIFY(!boxes.titles().isEmpty());
    auto *edit = w->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString());
}

QTEST_MAIN(OneRulebook)
#include "tst_one_rulebook.moc"
