// varolux-cli against the simulated processor over a real pseudo-terminal:
// what it prints and what it sends, its refusals before the line is used,
// and its exit codes on a good, a bad and a missing line.
#include "cli.h"
#include "cli_run.h"
#include "elements.h"
#include "field_table.h"
#include "item_names.h"
#include "item_store.h"
#include "link_check.h"
#include "simulated_processor.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

using Faults = SimulatedProcessor::Faults;

using cli_test::Result;
using cli_test::run;

// Frames of a kind ('A' read, 'W' write) the simulator received.
int frames(SimulatedProcessor &sim, char letter)
{
    // Counts each received frame whose bytes include the letter anywhere, so a frame counts once
    // however often the letter appears in it; the tests hold this to exact counts, such as one
    // write per confirmed value or none on a dry run.
    int n = 0;
    for (const QByteArray &frame : sim.received_frames())
        if (frame.contains(letter))
            ++n;
    return n;
}

} // namespace

// Each test function and each data row gets a fresh simulator from init(), and cleanup() drops it,
// so item texts, pinned items, faults and the frame log never carry over. The temporary directory
// lives for the whole run, and the password and backup files in it are overwritten by name.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_and_levels_follow_the_field_table();
    // QtTest runs each test function once per row that its _data function adds, with init() and
    // cleanup() around every row.
    void elements_are_made_from_the_items_their_texts_show_data();
    void elements_are_made_from_the_items_their_texts_show();
    void info_names_the_processor();
    void read_prints_values_units_and_wire_text();
    void bad_input_is_refused_before_the_line_is_used_data();
    void bad_input_is_refused_before_the_line_is_used();
    void writes_are_read_back_data();
    void writes_are_read_back();
    void a_value_the_processor_keeps_is_not_taken();
    void a_missing_or_silent_line_ends_with_a_line_error_data();
    void a_missing_or_silent_line_ends_with_a_line_error();
    void the_built_in_simulator_answers();
    void compare_and_restore_a_backup_data();
    void compare_and_restore_a_backup();
    void a_restore_the_processor_does_not_take_names_the_item();
    void bad_files_are_refused_data();
    void bad_files_are_refused();
    void record_writes_whole_rows_until_stopped_data();
    void record_writes_whole_rows_until_stopped();
    void monitor_shows_every_frame();
    void every_command_has_help_data();
    void every_command_has_help();
    void ports_are_listed_as_json();

private:
    // Writes the password and a newline to one fixed file in the temporary directory, truncating
    // any earlier one, so each call replaces the last password. It returns an empty path if the
    // file cannot be opened.
    QString password_file(const QString &password);

    QTemporaryDir dir;
    std::unique_ptr<SimulatedProcessor> sim;
    // Device path of the current simulator's pseudo-terminal, taken again by init() for every row.
    QString port;
};

void TestCli::initTestCase()
{
    VAROLUX_REQUIRE_LINK();
    QVERIFY(dir.isValid());
}

void TestCli::init()
{
    sim.reset(new SimulatedProcessor);
    // A simulator that fails to start fails the test here, before any command is run against it.
    QVERIFY(sim->start());
    port = sim->device_path();
}

void TestCli::cleanup()
{
    // Destroying the simulator here gives the next row a new one with default item texts and an
    // empty frame log.
    sim.reset();
}

QString TestCli::password_file(const QString &password)
{
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(password.toUtf8() + '\n');
    return path;
}

void TestCli::info_names_the_processor()
{
    sim->set_item_text(6, QStringLiteral("SN-4711"));
    sim->set_item_text(223, QStringLiteral("TANK <3>"));
    // The tool turns the stored text "0" of item 4 into the name M714 that is checked below.
    sim->set_item_text(4, QStringLiteral("0"));
    Result r = run({"info", "--port", port});
    QCOMPARE(r.code, 0);
    // QVERIFY2 prints the whole standard output when the line is missing, which shows what the
    // tool printed instead.
    QVERIFY2(r.out.contains("serial_number: SN-4711\n"), qPrintable(r.out));
    QVERIFY(r.out.contains("tag: TANK <3>\n"));
    QVERIFY(r.out.contains("meter_type: M714\n"));
    QVERIFY(r.err.isEmpty());

    // The JSON form must carry the same texts, including the angle brackets in the tag, as plain
    // JSON strings.
    r = run({"info", "--port", port, "--json"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("serial_number").toString(), QStringLiteral("SN-4711"));
    QCOMPARE(o.value("tag").toString(), QStringLiteral("TANK <3>"));
}

void TestCli::read_prints_values_units_and_wire_text()
{
    sim->set_item_text(179, QStringLiteral("1.25"));
    sim->set_item_text(70, QStringLiteral("0.5"));
    // Items are named by name, by id ("6") and in another letter case ("Density"), and each line
    // keeps the order given; only the density line has a third column for its unit.
    Result r = run({"read", "--port", port, "density_meter_factor", "6", "Density"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("density_meter_factor\t1.25"));
    QVERIFY(lines[1].startsWith("serial_number\t"));
    QCOMPARE(lines[2], QStringLiteral("density\t0.5\tgr / cm^3"));

    // Converted on request; the wire text as the processor sent it.
    r = run({"read", "--port", port, "--unit", "kg / m^3", "density"});
    QCOMPARE(r.code, 0);
    // The stored 0.5 gr / cm^3 is converted to 0.5 × 1000 = 500 kg / m^3, and the unit column
    // follows the requested unit.
    QCOMPARE(r.out, QStringLiteral("density\t500\tkg / m^3\n"));
    r = run({"read", "--port", port, "--json", "density"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("item").toInt(), 70);
    // The item is given by its id, 70, and raw must hold the wire text as a separate, non-empty
    // field.
    QCOMPARE(o.value("value").toDouble(), 0.5); // a number, not a text
    QCOMPARE(o.value("unit").toString(), QStringLiteral("gr / cm^3"));
    QVERIFY(!o.value("raw").toString().isEmpty());
}

void TestCli::bad_input_is_refused_before_the_line_is_used_data()
{
    // Exit code 2 marks a command line the tool cannot parse or resolve (unknown item or command,
    // missing ITEM=VALUE, an item named twice, an unreadable file, bad record options). Exit code
    // 1 marks a value or password it refuses.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown item") << QStringList{"read", "no_such_item"} << 2 << "unknown item";
    QTest::newRow("unknown item in a write")
        << QStringList{"write", "no_such_item=1"} << 2 << "unknown item";
    // 300 lies outside the range the tool allows for rs485_id, so the write is refused before it
    // reaches the line.
    QTest::newRow("out of range") << QStringList{"write", "rs485_id=300"} << 1 << "outside";
    QTest::newRow("not a number") << QStringList{"write", "density_meter_factor=abc"} << 1
                                  << "is not a number";
    // "1,000" may be a decimal comma or a thousands separator, so it is refused; "1,5" is accepted
    // in writes_are_read_back_data.
    QTest::newRow("ambiguous decimal comma")
        << QStringList{"write", "density_meter_factor=1,000"} << 1 << "could be read two ways";
    QTest::newRow("text too long")
        << QStringList{"write", "tag_number=" + QString(40, 'x')} << 1 << "longer than";
    QTest::newRow("no assignment") << QStringList{"write", "tag_number"} << 2 << "ITEM=VALUE";
    QTest::newRow("one item twice")
        << QStringList{"write", "density_meter_factor=1.03", "density_meter_factor=1.04"} << 2
        << "named twice";
    // WRONG is a placeholder that the test function replaces with the path of a real password
    // file.
    QTest::newRow("wrong password")
        << QStringList{"write", "tag_number=T1", "--password-file", "WRONG"} << 1
        << "wrong password";
    // k0 needs the Administrator level (see the k0 row of writes_are_read_back_data), and a write
    // without a password file is refused.
    QTest::newRow("level without a password")
        << QStringList{"write", "k0=1.5"} << 1 << "Administrator level is needed";
    QTest::newRow("unreadable password file")
        << QStringList{"write", "tag_number=T1", "--password-file", "/nonexistent/pw"} << 2
        << "cannot be read";
    QTest::newRow("bad rate") << QStringList{"info", "--baud", "1234"} << 2 << "unknown line rate";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command";
    // /dev/null is only the --out target; every record row is refused before anything would be
    // written to it.
    QTest::newRow("record without items")
        << QStringList{"record", "--out", "/dev/null"} << 2 << "no items";
    QTest::newRow("record of a setting")
        << QStringList{"record", "--items", "k0", "--out", "/dev/null"} << 2 << "no live value";
    QTest::newRow("record at no rate")
        << QStringList{"record", "--items", "density", "--rate", "0", "--out", "/dev/null"} << 2
        << "the rate";
}

void TestCli::bad_input_is_refused_before_the_line_is_used()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Only the "wrong password" row contains the placeholder, so pw is -1 for all the others.
    const int pw = args.indexOf("WRONG");
    if (pw >= 0)
        args[pw] = password_file("WolKeriv "); // a trailing blank is wrong
    // The port is added to every row, so each refusal happens with a working line at hand, and the
    // empty frame log below shows that the line went unused.
    args << "--port" << port;
    const Result r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Waiting 100 ms gives any frame the tool might have sent time to reach the simulator before
    // its log is checked.
    QTest::qWait(100);
    QVERIFY(sim->received_frames().isEmpty()); // no frame sent
}

void TestCli::writes_are_read_back_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("held");
    // "1,5" has a single comma followed by one digit, which the tool reads as 1.5. An empty
    // password means a User-level write without a password file.
    QTest::newRow("User level, decimal comma") << "density_meter_factor=1,5"
                                               << "" << 179 << "1.5";
    QTest::newRow("Administrator level") << "k0=-1.25"
                                         << "WolKeriv" << 72 << "-1.25";
    QTest::newRow("Factory level, text") << "tag_number=LINE 7"
                                         << "QZB7351" << 223 << "LINE 7";
    // "1=17" names item 1 by its id instead of its name.
    QTest::newRow("by id, Factory level") << "1=17"
                                          << "QZB7351" << 1 << "17";
}

void TestCli::writes_are_read_back()
{
    QFETCH(QString, assignment);
    QFETCH(QString, password);
    QFETCH(int, id);
    QFETCH(QString, held);
    QStringList args{"write", "--port", port, assignment};
    if (!password.isEmpty())
        args << "--password-file" << password_file(password);
    const Result r = run(args);
    // On failure, standard error is printed so the refusal or line error can be seen.
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // After the write, the tool reads the item back and marks the last line "confirmed" only if
    // the processor holds the value.
    QVERIFY2(r.out.trimmed().endsWith("\tconfirmed"), qPrintable(r.out));
    QCOMPARE(sim->item_text(id), held);
    // Exactly one write frame goes out; the read-back uses only read frames.
    QCOMPARE(frames(*sim, 'W'), 1);
}

void TestCli::a_value_the_processor_keeps_is_not_taken()
{
    sim->set_item_text(179, QStringLiteral("1"));
    // The pinned item stays at "1" whatever is written, so the read-back after writing 2 differs.
    sim->pin_item(179);
    const Result r = run({"write", "--port", port, "--json", "density_meter_factor=2"});
    // Exit code 1 reports the refused value, and the JSON gives the state and the value held, as a
    // number (1.0).
    QCOMPARE(r.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("state").toString(), QStringLiteral("not taken"));
    QCOMPARE(o.value("held").toDouble(), 1.0);
}

void TestCli::a_missing_or_silent_line_ends_with_a_line_error_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    // The three rows give the missing device, the silent line and the slow line separate messages
    // under the same exit code.
    QTest::newRow("missing port") << "missing"
                                  << "no such port";
    QTest::newRow("never answers") << "silent"
                                   << "no answer";
    QTest::newRow("time-out") << "slow"
                              << "timed out";
}

void TestCli::a_missing_or_silent_line_ends_with_a_line_error()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    QStringList args{"read", "serial_number"};
    if (line == "missing") {
        // A path inside the temporary directory that is never created, so opening it fails.
        args << "--port" << dir.filePath("ttyNONE");
    } else if (line == "silent") {
        Faults faults;
        faults.silent = true;
        sim->set_faults(faults);
        args << "--port" << port;
    } else {
        // Answers, but each reply later than the command waits in all.
        Faults faults;
        // The simulator delays each reply by 2000 ms, and --timeout 1 gives the tool less time
        // than that.
        faults.reply_delay_ms = 2000;
        sim->set_faults(faults);
        args << "--port" << port << "--timeout"
             << "1";
    }
    const Result r = run(args);
    // Exit code 3 is kept for line errors, apart from the 1 for refused values and the 2 for
    // command-line errors.
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Nothing reaches standard output when no value was read.
    QVERIFY(r.out.isEmpty());
}

void TestCli::the_built_in_simulator_answers()
{
    // "--port sim" runs the tool's own simulator in place of the test's pseudo-terminal, so this
    // test depends on no outside line.
    const Result r = run({"read", "--port", "sim", "--raw", "tag_number"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.startsWith("tag_number\t"));
}

void TestCli::compare_and_restore_a_backup_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("password");
    // Each row names the item to change, the text to store, the backup element expected to differ
    // and the password that the restore needs for that element's level; an empty password means
    // the User level.
    QTest::newRow("text, Factory level") << 223 << "OTHER"
                                         << "tag_number"
                                         << "QZB7351";
    QTest::newRow("range in its unit, Administrator level") << 51 << "-10"
                                                            << "fluid_temp_min"
                                                            << "WolKeriv";
    QTest::newRow("meter factor, User level") << 179 << "0.95"
                                              << "density_meter_factor"
                                              << "";
    // Item 206 with the text "71" changes the first line of the first LCD screen.
    QTest::newRow("screen line") << 206 << "71"
                                 << "lcd_screen1_item1"
                                 << "";
}

void TestCli::compare_and_restore_a_backup()
{
    QFETCH(int, id);
    QFETCH(QString, changed);
    QFETCH(QString, element);
    QFETCH(QString, password);
    const QString file = dir.filePath("backup.xml");
    // The same backup.xml path is reused across rows, and each row takes a new backup first.
    QCOMPARE(run({"backup", "--force", "--port", port, file}).code, 0);
    // Right after a backup, compare must find nothing: exit code 0 and no output.
    Result r = run({"compare", "--port", port, file});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.isEmpty());

    // The text held before the change is what the restore must bring back.
    const QString before = sim->item_text(id);
    sim->set_item_text(id, changed);
    changed = sim->item_text(id); // as the processor keeps it
    r = run({"compare", "--port", port, file});
    QCOMPARE(r.code, 1);
    // Exit code 1 marks a difference, and the second output line (section 1) must begin with the
    // changed element's name and a tab; the first line is not checked.
    QVERIFY2(r.out.section('\n', 1, 1).startsWith(element + "\t"), qPrintable(r.out));

    // A dry run lists the change and writes nothing.
    sim->clear_received_frames();
    r = run({"restore", "--port", port, "--dry-run", file});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.section('\n', 1, 1).startsWith(element + "\t") &&
                 r.out.section('\n', 1, 1).endsWith("\twould change"),
             qPrintable(r.out));
    QCOMPARE(frames(*sim, 'W'), 0);
    // The changed text is still in place, which shows the dry run left the processor as it was.
    QCOMPARE(sim->item_text(id), changed);

    QStringList args{"restore", "--port", port, file};
    if (!password.isEmpty())
        args << "--password-file" << password_file(password);
    r = run(args);
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    QCOMPARE(sim->item_text(id), before);
    // A compare after the restore must again find nothing.
    QCOMPARE(run({"compare", "--port", port, file}).code, 0);
}

void TestCli::a_restore_the_processor_does_not_take_names_the_item()
{
    const QString file = dir.filePath("backup.xml");
    QCOMPARE(run({"backup", "--force", "--port", port, file}).code, 0);
    sim->set_item_text(179, "0.9");
    // Pinning keeps item 179 at 0.9, so the restore's write is sent but not taken.
    sim->pin_item(179);
    const Result r = run({"restore", "--port", port, file});
    // Exit code 1 with the item named on standard error; standard output tells the value the
    // processor still holds.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("still differs: density_meter_factor"), qPrintable(r.err));
    QVERIFY2(r.out.startsWith("density_meter_factor\t") &&
                 r.out.trimmed().endsWith("\tnot taken (processor holds 0.9)"),
             qPrintable(r.out));
    // One write frame shows that only the differing element was written, and only once.
    QCOMPARE(frames(*sim, 'W'), 1);
}

void TestCli::bad_files_are_refused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // An empty content means no file is created at all; the other rows write their bytes as they
    // are.
    QTest::newRow("missing") << QByteArray() << "cannot be read";
    QTest::newRow("cut off") << QByteArray("<configuration><main_tab><tag_number>x</tag")
                             << "cannot be read";
    QTest::newRow("not XML") << QByteArray("\x00\x01garbage") << "cannot be read";
    QTest::newRow("no elements") << QByteArray("<configuration/>") << "no configuration elements";
}

void TestCli::bad_files_are_refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString file = dir.filePath("bad.xml");
    // Removing the file left by the previous row makes the "missing" row truly have no file.
    QFile::remove(file);
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Both commands must refuse the same file with exit code 2 and the same message.
    for (const char *command : {"compare", "restore"}) {
        const Result r = run({command, "--port", port, file});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
    QTest::qWait(100);
    // Neither command may touch the line when the file is refused.
    QVERIFY(sim->received_frames().isEmpty());
}

void TestCli::record_writes_whole_rows_until_stopped_data()
{
    // The row decides whether recording ends by its own --duration or by a SIGTERM sent to the
    // test process.
    QTest::addColumn<bool>("signal");
    QTest::newRow("for a duration") << false;
    QTest::newRow("until SIGTERM") << true;
}

void TestCli::record_writes_whole_rows_until_stopped()
{
    QFETCH(bool, signal);
    const QString file = dir.filePath("recording.txt");
    QStringList args{"record", "--port", port,    "--items", "pressure,Density,fluid_temp",
                     "--rate", "0.2",    "--out", file};
    if (signal)
        QTimer::singleShot(900, [] { ::raise(SIGTERM); });
    else
        args << "--duration"
             << "0.9";
    const Result r = run(args);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Columns in trace order, headed as the window heads them.
    QCOMPARE(lines.first(),
             QStringLiteral("Date/Time\t Density (gr/cc)\t Pressure (psi)\t Fluid Temp "
                            "(Fahrenheit)\t "));
    // Splitting on '\n' leaves an empty last element only when the file ends with a newline, so a
    // row cut off by the stop would fail here.
    QCOMPARE(lines.last(), QString()); // the file ends with a whole line
    // The rows are the lines between the header and that final empty element; 0.9 s must be long
    // enough for at least three of them at this rate.
    const QStringList rows = lines.mid(1, lines.size() - 2);
    QVERIFY2(rows.size() >= 3, qPrintable(lines.join('|')));
    for (const QString &row : rows) {
        const QStringList fields = row.split('\t');
        QCOMPARE(fields.size(), 5); // time, three values, the closing tab
        for (int i = 1; i < 4; ++i)
            QVERIFY2(!fields[i].isEmpty(), qPrintable(row));
    }
}

void TestCli::monitor_shows_every_frame()
{
    Result r = run(
        {"monitor", "--port", port, "--items", "density", "--rate", "0.2", "--duration", "0.7"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 6, qPrintable(r.out)); // a request and its reply per round
    // An even count means no request was printed without its reply.
    QVERIFY(lines.size() % 2 == 0);
    for (const QString &line : lines)
        QVERIFY2(line.contains("\t70\t"), qPrintable(line));

    r = run({"monitor", "--port", port, "--items", "density", "--rate", "0.2", "--duration", "0.3",
             "--json"});
    QCOMPARE(r.code, 0);
    // In JSON mode each line is its own object, marked as either sent or reply.
    for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QCOMPARE(o.value("item").toInt(), 70);
        QVERIFY(o.value("kind").toString() == "sent" || o.value("kind").toString() == "reply");
    }
}

void TestCli::every_command_has_help_data()
{
    QTest::addColumn<QString>("command");
    // All ten commands are listed, and each row takes its name from the command.
    for (const char *command : {"ports", "info", "read", "write", "backup", "compare", "restore",
                                "record", "monitor", "prove"})
        QTest::newRow(command) << command;
}

void TestCli::every_command_has_help()
{
    QFETCH(QString, command);
    // No --port is given, so help must not need a line and must still name the option.
    const Result r = run({command, "--help"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("--port"), qPrintable(r.out));
    QVERIFY(r.err.isEmpty());
}

void TestCli::ports_are_listed_as_json()
{
    // Listing ports needs no line; the output must be a valid JSON array even when it is empty.
    const Result r = run({"ports", "--json"});
    QCOMPARE(r.code, 0);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    // Each port entry must have all six keys, whatever their values on this machine.
    for (const QJsonValue &port : doc.array())
        for (const char *key :
             {"name", "path", "description", "vendor_product", "serial_number", "by_id"})
            QVERIFY(port.toObject().contains(key));
}

// The tool keeps the file's elements and the items' levels without the
// window; they must stay the window's, element for element.
void TestCli::names_and_levels_follow_the_field_table()
{
    // Every settings item the tool can write must have the level that every form field showing
    // that item has.
    for (const fields::NamedItem &item : fields::settings_items()) {
        const int level = fields::write_level(item.id);
        // The firmware revision: no tab may change it; the tool writes it
        // at the Factory level, as the Debug tab does.
        if (item.id == 20) {
            QCOMPARE(level, int(fields::FACTORY));
            continue;
        }
        bool on_form = false;
        // An item can appear in several form fields, and every one of them must agree with the
        // tool's level.
        for (const fields::Field &f : fields::field_table()) {
            if (f.item != item.id)
                continue;
            on_form = true;
            QVERIFY2(f.level == level, qPrintable(QString("%1: tool level %2, form level %3")
                                                      .arg(item.name)
                                                      .arg(level)
                                                      .arg(f.level)));
        }
        // An item that no form field shows fails here, with its name as the message.
        QVERIFY2(on_form, item.name);
    }
}

void TestCli::elements_are_made_from_the_items_their_texts_show_data()
{
    // The items an element is read from decide which items a restore of a
    // differing element writes: a unit choice is the processor's nowhere.
    QTest::addColumn<QString>("element");
    // Each row pairs an element name with the exact item ids the element is read from, in order;
    // an empty list means the element is read from no item, so restoring it writes nothing.
    QTest::addColumn<QVector<int>>("items");
    QTest::newRow("a plain field") << "k1" << QVector<int>{155};
    QTest::newRow("an alarm limit") << "low_alarm_1" << QVector<int>{290};
    QTest::newRow("an output's part") << "output_zero_2" << QVector<int>{124};
    QTest::newRow("an alarm's unit combo") << "alarm_units_2" << QVector<int>{};
    QTest::newRow("an output's unit combo") << "output_units_1" << QVector<int>{};
    // A screen's enable is read from two items, 210 and 211.
    QTest::newRow("a screen's enable") << "lcd_screen3_enable" << QVector<int>{210, 211};
    QTest::newRow("an input's unit, the form's choice") << "case_temp_unit" << QVector<int>{};
    QTest::newRow("a calibration density") << "meter_density" << QVector<int>{};
}

void TestCli::elements_are_made_from_the_items_their_texts_show()
{
    QFETCH(QString, element);
    QFETCH(QVector<int>, items);
    // find() returns null for an unknown name, which QVERIFY catches before the element is used.
    const configuration::Element *e = configuration::find(element);
    QVERIFY(e);
    // QVector comparison checks order as well as content, so the items must appear in the same
    // sequence.
    QCOMPARE(e->items, items);
}

// No window is made in these tests, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
