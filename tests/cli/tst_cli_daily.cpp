// varolux-cli as an engineer uses it every day, against the simulated
// processor over a real pseudo-terminal: common options wherever they stand,
// every item and element by name, what a command did said in words and in
// JSON, numbers without float noise, comparisons under headers, one rule for
// every file the tool writes or reads, a port in use named by its holder and
// the processor's text never obeyed by the terminal.
#include "cli.h"
#include "cli_run.h"
#include "elements.h"
#include "item_names.h"
#include "link_check.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using cli_test::Result;
using cli_test::run;

// Counts the write frames the simulator has received, so a test can prove that a command changed
// nothing on the processor. A frame counts when it has at least three bytes and its third byte is
// 'W'. The bool adds 0 or 1 for each frame.
int write_frames(SimulatedProcessor &sim)
{
    int n = 0;
    for (const QByteArray &frame : sim.received_frames())
        n += frame.size() > 2 && frame[2] == 'W';
    return n;
}

// Gives the whole file, or an empty array when the file cannot be opened, so a missing file and an
// empty file compare alike.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates the file and writes it again. The result is true only when the open succeeded and
// every byte was written, so a short write fails the QVERIFY that wraps the call.
bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// No byte a terminal would obey: every control character but the line
// ends and the tabs between fields.
bool plain(const QString &text)
{
    // For example, "a\tb\n" passes, while a carriage return, ESC (0x1b) or BEL (0x07) each make
    // the result false. DEL (0x7f) lies above the 0x20 bound, so it gets its own test.
    for (const QChar c : text)
        if ((c.unicode() < 0x20 && c != '\n' && c != '\t') || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

// init() gives each test function a fresh simulator and cleanup() ends it. The temporary folder
// and XDG_DATA_HOME last for the whole run, so files one test writes into the folder are still
// there for later tests.
class TestCliDaily : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owned here so that cleanup() can end the simulator and its pseudo-terminal before init()
    // starts the next one.
    std::unique_ptr<SimulatedProcessor> sim;
    // The simulator's device path, refreshed by every init(). Rows that hold %PORT% are rewritten
    // to this path.
    QString port;

    // Writes the password plus a newline to one fixed file in the shared folder and returns its
    // path. Each call overwrites the file from the previous call.
    QString password_file(const QString &password)
    {
        const QString path = dir.filePath("password");
        write_file(path, password.toUtf8() + '\n');
        return path;
    }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(dir.isValid());
        // Moves the data home into the temporary folder, so anything the tool stores under it
        // lands inside the test's folder.
        qputenv("XDG_DATA_HOME", dir.filePath("share").toLocal8Bit());
    }
    void init()
    {
        // A new simulator for each test, so an item changed by one test never leaks into the next.
        // One example is item 179, which the restore row changes.
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start());
        port = sim->device_path();
        // Cleared so that only the rows which ask for VAROLUX_PORT see it. cleanup() clears it
        // again in case a row set it.
        qunsetenv("VAROLUX_PORT");
    }
    void cleanup()
    {
        sim.reset();
        qunsetenv("VAROLUX_PORT");
    }

    void common_options_stand_anywhere_data();
    void common_options_stand_anywhere();
    void every_item_and_element_is_listed_and_read();
    void what_was_done_is_said_data();
    void what_was_done_is_said();
    void progress_goes_to_a_terminal_only();
    void numbers_read_back_as_the_processor_holds_them();
    void a_comparison_has_headers_captions_and_units();
    void files_follow_one_rule_data();
    void files_follow_one_rule();
    void a_port_in_use_is_named_by_its_holder();
    void text_from_the_processor_is_escaped();
};

// ---------------------------------------------------------------------------

void TestCliDaily::common_options_stand_anywhere_data()
{
    QTest::addColumn<QStringList>("args"); // %PORT% stands for the simulator's port
    QTest::addColumn<bool>("env_port");    // VAROLUX_PORT names it
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // a line the output holds
    // On a fresh simulator rs485_id reads as 1, so the same line is expected wherever --port
    // stands.
    QTest::newRow("after the command")
        << QStringList{"read", "rs485_id", "--port", "%PORT%"} << false << 0 << "rs485_id\t1";
    QTest::newRow("before the command")
        << QStringList{"--port", "%PORT%", "read", "rs485_id"} << false << 0 << "rs485_id\t1";
    // The JSON line is matched as a whole, keys in alphabetical order, so an added, renamed or
    // reordered key fails this row. The row also shows --port= before the command and --baud after
    // it.
    QTest::newRow("on both sides, with =")
        << QStringList{"--json", "--port=%PORT%", "read", "--baud", "115200", "rs485_id"} << false
        << 0
        << "{\"caption\":\"RS-485 id\",\"element\":\"rs485_id\",\"item\":1,\"name\":\"rs485_"
           "id\",\"raw\":\"01\",\"text\":\"1\",\"unit\":\"\",\"value\":1}";
    QTest::newRow("VAROLUX_PORT") << QStringList{"read", "rs485_id"} << true << 0 << "rs485_id\t1";
    // VAROLUX_PORT is set here too and names the same device, so this row checks that a run with
    // both given still succeeds.
    QTest::newRow("--port wins over VAROLUX_PORT")
        << QStringList{"--port", "%PORT%", "read", "rs485_id"} << true << 0 << "rs485_id\t1";
    QTest::newRow("help COMMAND") << QStringList{"help", "restore"} << false << 0
                                  << "Usage: varolux-cli restore [options] FILE";
    QTest::newRow("--help COMMAND") << QStringList{"--help", "restore"} << false << 0
                                    << "Usage: varolux-cli restore [options] FILE";
    QTest::newRow("--help-all of a command, without a port")
        << QStringList{"write", "--help-all"} << false << 0 << "  --password-file <file>";
    QTest::newRow("--help-all of history lists no history")
        << QStringList{"history", "--help-all"} << false << 0 << "  --serial <serial>";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << false << 0
                                << "Usage: varolux-cli verify-history [options]";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << "varolux-cli ";
    // An unknown option and a common option without its value both end with code 2. The empty out
    // column skips the content check, and the test then requires an empty stdout and a message on
    // stderr.
    QTest::newRow("an option no command has")
        << QStringList{"--frobnicate", "read", "rs485_id"} << false << 2 << "";
    QTest::newRow("a common option without its value") << QStringList{"--port"} << false << 2 << "";
}

void TestCliDaily::common_options_stand_anywhere()
{
    QFETCH(QStringList, args);
    QFETCH(bool, env_port);
    QFETCH(int, code);
    QFETCH(QString, out);
    // replaceInStrings replaces text inside each argument, so "--port=%PORT%" keeps its "--port="
    // and gains the path.
    args.replaceInStrings("%PORT%", port);
    if (env_port)
        qputenv("VAROLUX_PORT", port.toLocal8Bit());
    const Result r = run(args);
    // The exit code and stderr go into the failure message, so a wrong code shows why it happened.
    QVERIFY2(r.code == code, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
    if (!out.isEmpty())
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    // Every failing row must print nothing on stdout and something on stderr.
    if (code != 0)
        QVERIFY(r.out.isEmpty() && !r.err.isEmpty());
    // Help and the version need no processor.
    if (!args.join(' ').contains(port) && !env_port)
        QVERIFY(sim->received_frames().isEmpty());
}

// ---------------------------------------------------------------------------

void TestCliDaily::every_item_and_element_is_listed_and_read()
{
    // The list needs no port: every element, with what the form calls it.
    Result r = run({"items"});
    // Listing needs no --port.
    QCOMPARE(r.code, 0);
    // SkipEmptyParts keeps the final newline from adding an empty line.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QString("ID\tNAME\tELEMENT\tCAPTION\tUNIT\tLEVEL\tWRITABLE"));
    // The unit column can refer to another element, as here where it reads "as fluid_temp_unit".
    QVERIFY(lines.contains("51\tfluid_temp_min\tfluid_temp_min\tFluid temp min\tas "
                           "fluid_temp_unit\tAdministrator\tyes"));
    // An item with no element: the ELEMENT column is empty.
    QVERIFY(lines.contains("70\tdensity\t\tDensity\tgr / cm^3\tFactory\tyes"));
    // An element with no item: the ID is empty and the element cannot be written.
    QVERIFY(lines.contains("\tmeter_density\tmeter_density\tMeter density\t\tAdministrator\tno"));
    // JSON output is one object per line.
    r = run({"items", "--json"});
    QCOMPARE(r.code, 0);
    QSet<QString> listed;
    for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        // Every object must carry items, caption and level, plus a writable that is a bool and not
        // a string.
        QVERIFY2(o.contains("items") && o.contains("caption") && o.contains("level") &&
                     o.value("writable").isBool(),
                 qPrintable(line));
        // Collects the element names. An item without an element adds "", which no check below
        // looks up.
        listed << o.value("element").toString();
    }

    // Every element is read as a file holds it; only the file's own
    // calibration densities are no processor's value.
    QStringList names;
    // Every element in the table must appear in the listing.
    for (const configuration::Element &e : configuration::elements()) {
        const QString name = QString::fromLatin1(e.name);
        QVERIFY2(listed.contains(name), e.name);
        if (name != "actual_density" && name != "meter_density")
            names << name;
    }
    // The table holds 104 elements, so adding or removing one fails here. The two excluded above
    // leave 102 names to read.
    QCOMPARE(names.size() + 2, 104);
    // All names go into one read call.
    r = run(QStringList{"read", "--port", port} + names);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList read = r.out.split('\n', Qt::SkipEmptyParts);
    // One output line per name, in the order asked. The loop below checks the order line by line.
    QCOMPARE(read.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(read[i].startsWith(names[i] + '\t'), qPrintable(read[i]));
    QVERIFY(read.contains("output_full_1\t1.1\tgr / cm^3"));
    QVERIFY(read.contains("fluid_temp_unit\tFahrenheit"));
    QVERIFY(read.contains("lcd_screen1_item1\tDensity"));
    // meter_density has no processor item, so asking to read it is a usage error (code 2).
    QCOMPARE(run({"read", "--port", port, "meter_density"}).code, 2);

    // An output's record reads as its elements, never as its bytes.
    r = run({"read", "--port", port, "output_1"});
    // output_1 names a whole record and is printed as its elements. plain() shows that no raw
    // record bytes reached the output as control characters.
    QVERIFY2(r.code == 0 && plain(r.out), qPrintable(r.out));
    QVERIFY2(r.out.startsWith("output_1_enable\tTrue\noutput_item_1\tDensity\n"),
             qPrintable(r.out));
    QVERIFY(r.out.contains("output_fixed_1\t12\tmA\n"));
    // JSON numbers are numbers; the file's text stays under its own key.
    r = run({"read", "--port", port, "--json", "output_full_1", "output_item_1"});
    const QStringList objects = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(objects.size(), 2);
    const QJsonObject full = QJsonDocument::fromJson(objects[0].toUtf8()).object();
    // value is a JSON number equal to 1.1, while text keeps the string "1.1".
    QCOMPARE(full.value("value").toDouble(), 1.1);
    QCOMPARE(full.value("unit").toString(), QString("gr / cm^3"));
    QCOMPARE(full.value("text").toString(), QString("1.1"));
    QCOMPARE(full.value("raw").toString().size(), 52); // the record on the wire
    // An element whose value is a name gives a JSON string, not a number.
    QCOMPARE(QJsonDocument::fromJson(objects[1].toUtf8()).object().value("value").toString(),
             QString("Density"));
}

// ---------------------------------------------------------------------------

void TestCliDaily::what_was_done_is_said_data()
{
    QTest::addColumn<QStringList>("args"); // %FILE%: a backup taken first; %PW%: a password
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("out"); // the lines printed, in order
    // density_meter_factor is 1 on a fresh simulator. Each printed line holds element, caption,
    // "before -> after" and the state.
    QTest::newRow("write, before -> after")
        << QStringList{"write", "density_meter_factor=1.03"} << ""
        << QStringList{"density_meter_factor\tDensity meter factor\t1 -> 1.03\tconfirmed"};
    // The two items are printed in file order, not command-line order: fluid_temp_min comes first
    // although it is given last. These items need the password file.
    QTest::newRow("write, with units, in file order")
        << QStringList{"write", "--password-file", "%PW%", "output_zero_1=0.5",
                       "fluid_temp_min=-40"}
        << "WolKeriv"
        << QStringList{"fluid_temp_min\tFluid temp min\t32 -> -40 Fahrenheit\tconfirmed",
                       "output_zero_1\tOutput zero 1\t0.6 -> 0.5 gr / cm^3\tconfirmed"};
    // before, after and held are JSON numbers, and written is the text that was sent.
    QTest::newRow("write, JSON")
        << QStringList{"write", "--json", "density_meter_factor=1.03"} << ""
        << QStringList{"{\"after\":1.03,\"before\":1,\"caption\":\"Density meter factor\","
                       "\"held\":1.03,\"item\":179,\"name\":\"density_meter_factor\","
                       "\"state\":\"confirmed\",\"unit\":\"\",\"written\":\"1.03\"}"};
    // Quiet prints nothing on stdout, and the test also requires an empty stderr.
    QTest::newRow("write, quiet") << QStringList{"write", "--quiet", "density_meter_factor=1.03"}
                                  << "" << QStringList{};
    // %FILE% is also replaced in the expected line. 80 items and SN-58311 are what a fresh
    // simulator yields.
    QTest::newRow("backup") << QStringList{"backup", "--force", "%FILE%"} << ""
                            << QStringList{"saved 80 items of the processor with serial number "
                                           "SN-58311 to %FILE%"};
    QTest::newRow("backup, JSON")
        << QStringList{"backup", "--force", "--json", "%FILE%"} << ""
        << QStringList{"{\"file\":\"%FILE%\",\"items\":80,\"serial_number\":\"SN-58311\"}"};
    QTest::newRow("backup, quiet")
        << QStringList{"backup", "--force", "-q", "%FILE%"} << "" << QStringList{};
    // Before this row runs, the test sets item 179 to 1.25, so the restore writes back the
    // backup's 1.
    QTest::newRow("restore") << QStringList{"restore", "%FILE%"} << ""
                             << QStringList{"density_meter_factor\tDensity meter factor\t1.25 -> "
                                            "1\tconfirmed"};
}

void TestCliDaily::what_was_done_is_said()
{
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(QStringList, out);
    // Absolute, so that the path passed in the arguments and the path in the expected output are
    // the same string.
    const QString file = QFileInfo(dir.filePath("said.xml")).absoluteFilePath();
    // Every row takes this backup first, even the write rows. That gives the restore row its file,
    // and it means the backup rows meet a file that already exists, which is why they carry
    // --force.
    QCOMPARE(run({"backup", "--force", "--port", port, file}).code, 0);
    // What the restore puts right.
    if (args.first() == "restore")
        sim->set_item_text(179, "1.25");
    args.replaceInStrings("%FILE%", file);
    // Only rows that give a password create the file.
    if (!password.isEmpty())
        args.replaceInStrings("%PW%", password_file(password));
    out.replaceInStrings("%FILE%", file);
    // The port goes last, which also shows that a common option may follow the command's own
    // arguments.
    const Result r = run(args + QStringList{"--port", port});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Compared as whole lists, so both order and count matter. The quiet rows expect an empty
    // list.
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), out);
    if (args.contains("--quiet") || args.contains("-q"))
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void TestCliDaily::progress_goes_to_a_terminal_only()
{
    const QString file = dir.filePath("progress.xml");
    // The backup file already exists, hence --force. With the run's terminal flags set to {false,
    // true}, stderr holds progress lines that start with \r and end by returning to the line start
    // and erasing it (ESC [K).
    Result r = run({"backup", "--force", "--port", port, file}, {}, {false, true});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("\rReading the processor: ") && r.err.endsWith("\r\x1b[K"),
             qPrintable(r.err));
    // The same backup with the default flags must leave stderr empty.
    r = run({"backup", "--force", "--port", port, file});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

// ---------------------------------------------------------------------------

void TestCliDaily::numbers_read_back_as_the_processor_holds_them()
{
    // Values are set as text on the processor. The read must give that text back, for example
    // 0.8123 rather than a longer float expansion of it.
    sim->set_item_text(179, "0.8123");
    // Item 72 is read below as k0, and the exponent form must survive unchanged.
    sim->set_item_text(72, "-1e-05");
    Result r = run({"read", "--port", port, "density_meter_factor", "k0"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QString("density_meter_factor\t0.8123\nk0\t-1e-05\n"));
    r = run({"read", "--port", port, "--json", "density_meter_factor"});
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("value").type(), QJsonValue::Double);
    // Narrowed to float before comparing, so a double that carries the float's extra digits still
    // matches.
    QCOMPARE(float(o.value("value").toDouble()), 0.8123f);
    // The raw field is the processor's encoding as hex text, compared exactly.
    QCOMPARE(o.value("raw").toString(), QString("3F4FF2E5"));
}

void TestCliDaily::a_comparison_has_headers_captions_and_units()
{
    const QString file = dir.filePath("compare.xml");
    QCOMPARE(run({"backup", "--force", "--port", port, file}).code, 0);
    // Item 52 (fluid_temp_max in the expected output) is changed after the backup, from 212 to
    // 250.
    sim->set_item_text(52, "250");
    Result r = run({"compare", "--port", port, file});
    // Code 1 means differences were found.
    QCOMPARE(r.code, 1);
    // One header line, then one row per difference only. Both sides carry the unit named by
    // fluid_temp_unit.
    QCOMPARE(r.out, QString("ELEMENT\tCAPTION\tFILE\tPROCESSOR\n"
                            "fluid_temp_max\tFluid temp max\t212 Fahrenheit\t250 Fahrenheit\n"));
    r = run({"compare", "--port", port, "--json", file});
    // Only the first JSON line is checked: the fluid_temp_max difference.
    const QJsonObject o =
        QJsonDocument::fromJson(r.out.split('\n', Qt::SkipEmptyParts).first().toUtf8()).object();
    QCOMPARE(o.value("element").toString(), QString("fluid_temp_max"));
    QCOMPARE(o.value("caption").toString(), QString("Fluid temp max"));
    QCOMPARE(o.value("file").toDouble(), 212.0);
    QCOMPARE(o.value("processor").toDouble(), 250.0);
    QCOMPARE(o.value("unit").toString(), QString("Fahrenheit"));
    QCOMPARE(o.value("state").toString(), QString("differs"));
}

// ---------------------------------------------------------------------------

void TestCliDaily::files_follow_one_rule_data()
{
    QTest::addColumn<QString>("command");   // backup, record, compare, write (a password file)
    QTest::addColumn<QString>("target");    // what stands where the file is named
    QTest::addColumn<QByteArray>("answer"); // typed on a terminal; empty: no terminal
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Without a terminal and without --force, an existing file is refused with code 1, and the
    // message names --force.
    QTest::newRow("backup over a file, no terminal")
        << "backup"
        << "file" << QByteArray() << 1 << "exists; nothing written (--force replaces it)";
    QTest::newRow("backup over a file, --force") << "backup --force"
                                                 << "file" << QByteArray() << 0 << "";
    // A terminal answer of y shows the prompt on stderr and lets the backup replace the file.
    QTest::newRow("backup over a file, yes on the terminal")
        << "backup"
        << "file" << QByteArray("y\n") << 0 << "exists; replace it? [y/N]";
    QTest::newRow("backup over a file, no on the terminal")
        << "backup"
        << "file" << QByteArray("n\n") << 1 << "nothing written";
    // A backup through a link to an existing file succeeds with --force.
    QTest::newRow("backup through a link to a file") << "backup --force"
                                                     << "link" << QByteArray() << 0 << "";
    // A link to a path that does not exist is a usage error (code 2). The test then checks that no
    // folder was created along the link's path.
    QTest::newRow("backup through a dangling link")
        << "backup"
        << "dangling" << QByteArray() << 2 << "which does not exist";
    QTest::newRow("backup through a link loop")
        << "backup"
        << "loop" << QByteArray() << 2 << "cannot be written";
    // "-" sends the XML to stdout, and stderr mentions standard output.
    QTest::newRow("backup to standard output") << "backup"
                                               << "-" << QByteArray() << 0 << "standard output";
    QTest::newRow("record through a dangling link")
        << "record"
        << "dangling" << QByteArray() << 2 << "which does not exist";
    QTest::newRow("record through a link loop")
        << "record"
        << "loop" << QByteArray() << 2 << "cannot be written";
    // A FIFO is refused as unreadable, with code 2.
    QTest::newRow("compare of a FIFO") << "compare"
                                       << "fifo" << QByteArray() << 2 << "cannot be read";
    // A FIFO as the password file is refused before anything is written.
    QTest::newRow("a FIFO as the password file")
        << "write"
        << "fifo" << QByteArray() << 2 << "not a regular file";
}

void TestCliDaily::files_follow_one_rule()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(QString, says);
    // A fresh folder for each row, so links, FIFOs and files never collide with earlier rows or
    // with the class's shared folder.
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString name = here.filePath("named");
    const QString elsewhere = here.filePath("elsewhere.xml");
    const QByteArray before("<configuration/>\n");
    if (target == "file") {
        QVERIFY(write_file(name, before));
    } else if (target == "link") {
        QVERIFY(write_file(elsewhere, before));
        QVERIFY(QFile::link(elsewhere, name));
    } else if (target == "dangling") {
        QVERIFY(QFile::link(here.filePath("nowhere/at/all.xml"), name));
    } else if (target == "loop") {
        // name points to other and other points back to name, so resolving either never ends.
        QVERIFY(QFile::link(here.filePath("other"), name));
        QVERIFY(QFile::link(name, here.filePath("other")));
    } else if (target == "fifo") {
        // mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    const QString named = target == "-" ? QString("-") : name;
    QStringList args = command.split(' ');
    // record takes its output as --out, here reading density for 0.3 seconds. write takes the
    // target as its password file, and the other commands take it as a plain argument.
    if (args.first() == "record")
        args << "--items"
             << "density"
             << "--duration"
             << "0.3"
             << "--out" << named;
    else if (args.first() == "write")
        args << "k0=1.5"
             << "--password-file" << named;
    else
        args << named;
    // stdin carries the answer. The first terminal flag is on only when an answer is given, so
    // rows without one run with no terminal.
    const Result r = run(args + QStringList{"--port", port}, answer, {!answer.isEmpty(), false});
    QVERIFY2(r.code == code, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
    if (!says.isEmpty())
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // No row may change the processor. That includes the write row, which must stop at its
    // password file.
    QCOMPARE(write_frames(*sim), 0);
    const bool backup = args.first() == "backup";
    // The file keeps its old bytes exactly when the command failed: rows with code 1 leave it, and
    // rows with code 0 replace it.
    if (backup && target == "file")
        QCOMPARE(file_bytes(name) == before, code != 0);
    if (backup && target == "link") {
        // The link stays a link, and what it leads to is the backup.
        QVERIFY(QFileInfo(name).isSymLink());
        QVERIFY(file_bytes(elsewhere).contains("<Serial_Number>"));
    }
    // The dangling link's parent folders must not have been created.
    if (target == "dangling")
        QVERIFY(!QFileInfo::exists(here.filePath("nowhere")));
    if (target == "-") {
        QVERIFY(r.out.startsWith("<?xml") && r.out.contains("<Serial_Number>"));
        // "-" must not have become a file named "-" in the working folder.
        QVERIFY(!QFileInfo::exists("-"));
    }
}

// ---------------------------------------------------------------------------

void TestCliDaily::a_port_in_use_is_named_by_its_holder()
{
    // This program holds the port, as a terminal program or a second tool
    // would.
    ProcessorSession holder;
    // This process holds the port, so the run must fail with code 3, name the holder by this
    // test's pid, and not blame permissions.
    QVERIFY(holder.open_port(port));
    const Result r = run({"read", "--port", port, "rs485_id"});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains(QString("is in use by ")) &&
                 r.err.contains(QString("(pid %1)").arg(::getpid())) &&
                 !r.err.contains("Permission"),
             qPrintable(r.err));
}

void TestCliDaily::text_from_the_processor_is_escaped()
{
    // Item 223 (tag_number) is given ESC and BEL bytes that a terminal would act on.
    sim->set_item_text(223, QString("T\x1b]0;x\x07\x1b[2J"));
    Result r = run({"info", "--port", port});
    QCOMPARE(r.code, 0);
    QVERIFY2(plain(r.out), qPrintable(r.out));
    // Each control byte is printed as the text \xNN.
    QVERIFY2(r.out.contains("tag: T\\x1b]0;x\\x07\\x1b[2J\n"), qPrintable(r.out));
    r = run({"read", "--port", port, "tag_number"});
    QVERIFY2(plain(r.out) && r.out.contains("\\x1b[2J"), qPrintable(r.out));
    // JSON carries the text as it is, escaped by JSON's own rules.
    r = run({"read", "--port", port, "--json", "tag_number"});
    QVERIFY(plain(r.out));
    // The JSON output escapes the control bytes, so its line is plain. Decoded, it gives back the
    // simulator's exact text, trimmed.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("value").toString(),
             sim->item_text(223).trimmed());
}

QTEST_GUILESS_MAIN(TestCliDaily)
#include "tst_cli_daily.moc"
