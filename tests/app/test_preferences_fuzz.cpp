// Damaged and hostile Settings.xml files at start-up: the window always
// comes up, promptly, reports a file it cannot read, and opens no port that
// is not a serial line.
#include "cpu_time.h"
#include "live_page.h"
#include "mainwindow.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace {

// Writes Settings.xml files into a temporary working directory, builds a MainWindow on each one
// and checks what start-up did with the file. Each case writes a file and calls start(). start()
// installs a fresh BoxCloser before constructing the window, so any message box shown during
// construction is recorded and dismissed. It then measures processor time and checks every trace
// colour and the baud-rate selection. cleanup() destroys the window before the closer and removes
// whatever Settings.xml became. Mutated inputs come from fixed seeds, so each run repeats the same
// files, and well_formed() decides independently whether a report was required.
void write_file(const QString &name, const QByteArray &content)
{
    QFile file(name);
    // Truncate matters because the loops rewrite the same name, and a shorter file must not keep
    // the tail of the previous one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Reads the bytes to the end with Qt's own reader; a truncated or malformed input both leave
// hasError() set, so either counts as needing a report.
bool well_formed(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

// Closes every message box from its own event loop, remembering titles.
class BoxCloser : public QObject {
public:
    QStringList titles;
    BoxCloser()
    {
        // The timer keeps firing inside the nested event loop of a modal box, so a box opened from
        // the MainWindow constructor is closed without anyone clicking.
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                titles << box->windowTitle();
                // Clicks whichever button the box lists first; only the title is kept, not which
                // button was pressed.
                box->buttons().value(0)->click();
            }
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

// Valid starting file for the mutations: port Simulator, rate 9600 and two plot colours.
const QByteArray VALID = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences>\n"
                         "    <comm>\n        <port>Simulator</port>\n"
                         "        <rate>9600</rate>\n    </comm>\n    <plot>\n"
                         "        <plot_color0>#123456</plot_color0>\n"
                         "        <plot_color1>#abcdef</plot_color1>\n    </plot>\n"
                         "</preferences>\n";

} // namespace

class TestPreferencesFuzz : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before w, so members are destroyed window first and the closer still answers any
    // box shown while the window shuts down.
    std::unique_ptr<BoxCloser> boxes;
    std::unique_ptr<MainWindow> w;

    // Starts a window on the current Settings.xml; true when the parse
    // error was shown. Every trace keeps a usable colour.
    bool start(const char *label)
    {
        // A new closer per start, so titles holds only the boxes of this start.
        boxes.reset(new BoxCloser);
        const qint64 cpu_before = process_cpu_ms();
        w.reset(new MainWindow);
        // A box with this title is the sign that the parse error was reported.
        const bool reported = boxes->titles.contains("Varolux::parseXML");
        const qint64 cpu_used = process_cpu_ms() - cpu_before;
        // Processor time, not wall time, is bounded, at 20 s; time spent waiting for boxes to be
        // closed does not count against it.
        bool ok = cpu_used < 20000;
        for (int i = 0; i < TRACE_COUNT; ++i)
            ok = ok && w->live_page().trace_color(i).isValid();
        ok = ok && w->ui()->baudrateList->currentIndex() >= 0;
        // A failed check is only warned about and stored in start_ok, so each caller verifies it
        // under its own label.
        if (!ok)
            qWarning("start-up on %s used %lld ms of processor time or lost a setting", label,
                     cpu_used);
        start_ok = ok;
        return reported;
    }
    bool start_ok = true;

private slots:
    // All file names in these tests are relative, so they land in the temporary directory.
    void initTestCase() { QVERIFY(QDir::setCurrent(dir.path())); }

    void cleanup()
    {
        // The window goes before the closer so a box shown at exit is still answered.
        w.reset();
        boxes.reset();
        QFile::remove("Settings.xml");
        // Settings.xml may be left as a directory by settingsThatAreNotFiles; when nothing is
        // there, both calls fail without effect.
        QDir().rmdir("Settings.xml");
    }

    void mutatedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("seed");
        QTest::newRow("truncated") << "truncated" << 21u;
        QTest::newRow("bytes flipped") << "bytes flipped" << 22u;
        QTest::newRow("binary junk") << "binary junk" << 23u;
    }

    // A file Qt cannot read to its end is reported; the start never fails.
    void mutatedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(uint, seed);
        std::mt19937 rng(seed);
        // pick(n) gives 0 to n-1 and 0 for n <= 0; for example pick(3) is 0, 1 or 2, so the flip
        // loop runs one to three times.
        auto pick = [&rng](int n) { return n <= 0 ? 0 : int(rng() % uint32_t(n)); };
        for (int i = 0; i < 12; ++i) {
            QByteArray bytes = VALID;
            if (kind == "truncated") {
                // Keeps 0 to size-1 bytes; cutting only the final newline leaves a well-formed
                // file, which is why reporting is checked against well_formed().
                bytes.truncate(pick(bytes.size()));
            } else if (kind == "bytes flipped") {
                for (int k = 1 + pick(3); k > 0; --k)
                    bytes[pick(bytes.size())] = char(pick(256));
            } else {
                bytes.clear();
                // Up to 2047 random bytes, possibly none at all.
                for (int n = pick(2048); n > 0; --n)
                    bytes.append(char(pick(256)));
            }
            write_file("Settings.xml", bytes);
            const QByteArray label = kind.toUtf8() + " #" + QByteArray::number(i);
            const bool reported = start(label.constData());
            QVERIFY2(start_ok, label.constData());
            // A report is required only when Qt's reader rejects the bytes; for well-formed
            // mutations reporting is not checked either way.
            if (!well_formed(bytes))
                QVERIFY2(reported, label.constData());
            w.reset();
        }
    }

    void oddTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("color0"); // trace 0 afterwards

        // One mebibyte of 'f' characters, used as an oversized colour, port and rate.
        const QByteArray huge(1024 * 1024, 'f');
        // "#ffffff" in the last column is the default colour, expected wherever the stored colour
        // is rejected.
        QTest::newRow("huge colour")
            << "<plot_color0>#" + huge + "</plot_color0>" << false << "#ffffff";
        QTest::newRow("huge port and rate")
            << "<port>" + huge + "</port><rate>" + huge + "</rate>" << false << "#ffffff";
        QTest::newRow("colour by name")
            << QByteArray("<plot_color0>steelblue</plot_color0>") << false << "#4682b4";
        // QColor reads #AARRGGBB; name() drops the alpha, so #80102030 leaves #102030.
        QTest::newRow("colour with alpha")
            << QByteArray("<plot_color0>#80102030</plot_color0>") << false << "#102030";
        QTest::newRow("colour cut short")
            << QByteArray("<plot_color0>#12</plot_color0>") << false << "#ffffff";
        QTest::newRow("colour with junk")
            << QByteArray("<plot_color0>#12345g</plot_color0>") << false << "#ffffff";
        QTest::newRow("colour nested")
            << QByteArray("<plot_color0><plot_color1>#010203</plot_color1></plot_color0>") << false
            << "#ffffff";
        // Nested entities, each ten times the one before, reached through a DOCTYPE; rows that
        // expect a report must raise the parse-error box instead of expanding.
        QTest::newRow("billion laughs")
            << QByteArray("<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                          "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><rate>&d;</rate>")
            << true << "#ffffff";
        QTest::newRow("many references to a long entity")
            << "<!DOCTYPE p [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]><port>" +
                   QByteArray("&a;").repeated(100000) + "</port>"
            << true << "#ffffff";
    }

    void oddTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, reported);
        QFETCH(QString, color0);
        // Each body is wrapped in a bare preferences element with no XML declaration.
        write_file("Settings.xml", "<preferences>" + body + "</preferences>");
        QCOMPARE(start(QTest::currentDataTag()), reported);
        QVERIFY(start_ok);
        QCOMPARE(w->live_page().trace_color(0).name(), color0);
        // No row may change the baud rate away from 115200, not even the row with a huge rate
        // text.
        QCOMPARE(w->ui()->baudrateList->currentText(), QString("115200"));
    }

    void storedPortMustBeASerialLine_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("path upwards") << "../../etc/passwd";
        // Rows starting with @ are replaced at run time by a path this test creates.
        QTest::newRow("regular file") << "@file";
        QTest::newRow("FIFO") << "@fifo";
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("bare device name") << "zero";
        QTest::newRow("terminal of the process") << "/dev/tty";
        QTest::newRow("directory") << "/dev";
        QTest::newRow("empty") << "";
        QTest::newRow("pseudo-terminal") << "@pty";
    }

    // Only a serial line or pseudo-terminal is taken into the list and
    // opened; anything else leaves the first port selected.
    void storedPortMustBeASerialLine()
    {
        QFETCH(QString, port);
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        const QString fifo = QDir::current().absoluteFilePath("fifo");
        // mkfifo fails when the name exists, and earlier rows leave the FIFO in the shared
        // directory.
        QFile::remove(fifo);
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        write_file("plain", "data");
        QString stored = port;
        if (port == "@file")
            stored = QDir::current().absoluteFilePath("plain");
        else if (port == "@fifo")
            stored = fifo;
        else if (port == "@pty")
            stored = sim.device_path();
        write_file("Settings.xml",
                   "<preferences><comm><port>" + stored.toUtf8() + "</port></comm></preferences>");

        // A rejected port is not a parse error, so no box may appear.
        QVERIFY(!start(QTest::currentDataTag()));
        QVERIFY(start_ok);
        QComboBox *ports = w->ui()->serialportList;
        if (port == "@pty") {
            QCOMPARE(ports->currentText(), stored);
            // Up to 60 s for the line to report the port open.
            QTRY_VERIFY_WITH_TIMEOUT(w->line()->port_open(), 60000);
        } else {
            // The stored name must not be in the list; for the empty row both sides are
            // findText(""), so only the index and port-name checks apply.
            QCOMPARE(ports->findText(stored), port.isEmpty() ? ports->findText("") : -1);
            QCOMPARE(ports->currentIndex(), 0);
            QVERIFY(w->line()->port_name() != stored || stored.isEmpty());
        }
    }

    void settingsThatAreNotFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("directory") << "directory";
    }

    // Read as missing: defaults, no message, and no wait for a writer.
    void settingsThatAreNotFiles()
    {
        QFETCH(QString, kind);
        // Opening a FIFO for reading blocks until a writer appears, so start() returning at all
        // shows the file was not opened that way.
        if (kind == "fifo")
            QCOMPARE(mkfifo("Settings.xml", 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", "Settings.xml"));
        else
            QVERIFY(QDir().mkdir("Settings.xml"));
        QVERIFY(!start(QTest::currentDataTag()));
        QVERIFY(start_ok);
        QCOMPARE(boxes->titles, QStringList());
        QCOMPARE(w->ui()->baudrateList->currentText(), QString("115200"));
        QCOMPARE(w->live_page().trace_color(0).name(), QString("#ffffff"));

        // The exit does not put a file where the name points.
        w.reset();
        // After the exit the name still exists and is still not a regular file, so nothing was
        // written in its place.
        QVERIFY(QFileInfo::exists("Settings.xml") && !QFileInfo("Settings.xml").isFile());
        struct stat zero {};
        // /dev/zero is still a character device after the exit.
        QVERIFY(stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode));
    }
};

QTEST_MAIN(TestPreferencesFuzz)
#include "test_preferences_fuzz.moc"
