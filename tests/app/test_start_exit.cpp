// Start and exit that keep the user's files and end when asked: a damaged
// Settings.xml is kept aside, a link in its place is left alone, SIGTERM
// and SIGINT end the program even while its start-up box is open, and a
// file-size limit gives write errors with the system's reason instead of
// killing the program. The program itself runs where signals and limits
// are concerned, each test in a working directory of its own.
#include "app_test_support.h"
#include "file_errors.h"
#include "input_guards.h"
#include "live_items.h"
#include "mainwindow.h"
#include "safe_file.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using app_test::read_file;
using app_test::write_file;

namespace {

// Runs MainWindow in-process and the program binary as a child process, each test in a fresh
// temporary directory. The checks cover what happens to Settings.xml, its backup and links at
// start and exit, how signals end a run, and which error texts file-size limits give. In-process
// tests answer message boxes through BoxWatch, which records each box's title and text.
// Child-process tests use Program, which gathers output as it arrives, so a test can wait for a
// line before sending a signal. settings_leaves and folder_entries read the results back, and
// kSimulatorSettings is a valid file naming the Simulator port at 19200.
const QByteArray kSimulatorSettings = "<?xml version=\"1.0\"?>\n<preferences><comm><port>"
                                      "Simulator</port><rate>19200</rate></comm></preferences>\n";

// The leaf elements of Settings.xml as "name=text", or "<error ...>".
QStringList settings_leaves(const QString &name = "Settings.xml")
{
    QFile file(name);
    // An unreadable or absent file gives the single entry "<missing>".
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing>"};
    QStringList leaves;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        reader.readNext();
        // Grouping elements are skipped; readElementText() consumes a leaf up to its end tag, so a
        // file with rate 9600 inside comm gives {"rate=9600"}.
        if (reader.isStartElement() && reader.name() != QLatin1String("preferences") &&
            reader.name() != QLatin1String("comm") && reader.name() != QLatin1String("plot") &&
            reader.name() != QLatin1String("window") && reader.name() != QLatin1String("history")) {
            const QString element = reader.name().toString();
            leaves << element + "=" + reader.readElementText();
        }
    }
    // Any reader error replaces the whole list, so a damaged file compares as one "<error ...>"
    // entry.
    if (reader.hasError())
        return {"<error " + reader.errorString() + ">"};
    return leaves;
}

QStringList folder_entries(const QString &folder = ".")
{
    // Hidden and system entries are included, so a leftover dot-named temporary file makes
    // comparisons fail; the sort makes the order fixed.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Answers message boxes with their default button and keeps what they said.
struct BoxWatch {
    QStringList titles;
    QStringList texts;
    ModalDriver driver{[this](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // Returns false for a modal widget that is not a message box, and true once a box has been
        // recorded and closed.
        if (!box)
            return false;
        titles << box->windowTitle();
        texts << box->text();
        box->close();
        return true;
    }};
};

// The program's standard error, collected as it comes.
struct Program {
    app_test::ChildProcess process;
    QByteArray err;
    QByteArray out;

    void start(const QString &binary, const QStringList &args = {})
    {
        // The child runs in the test's own temporary directory, so its Settings.xml is the one the
        // test wrote.
        process.setWorkingDirectory(QDir::currentPath());
        // The start-up's debug lines tell that the window is up; the program
        // prints them only when asked to.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Turns on the varolux debug categories, whose start-up lines the tests wait for on
        // standard error.
        environment.insert("QT_LOGGING_RULES", "varolux.*.debug=true");
        process.setProcessEnvironment(environment);
        // Output is appended on every signal, so err and out grow while the QTRY loops poll them.
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        process.start(binary, args);
    }
    ~Program()
    {
        // A child still running when a test ends is killed and waited for, up to 30 s, so it
        // cannot outlive its directory.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }
};

} // namespace

class TestStartExit : public QObject {
    Q_OBJECT

    QString start_dir_;
    std::unique_ptr<QTemporaryDir> work_dir_;

private slots:
    void init()
    {
        start_dir_ = QDir::currentPath();
        work_dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_dir_->isValid());
        // Every relative name in the tests then resolves inside the new directory.
        QVERIFY(QDir::setCurrent(work_dir_->path()));
    }

    void cleanup()
    {
        // The old directory is restored first, so the next test never starts in a deleted one.
        QDir::setCurrent(start_dir_);
        work_dir_.reset();
    }

    // ---- Settings.xml ----

    void damagedSettingsAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a file above the size limit
        QTest::addColumn<QString>("where");      // how the box names the place
        QTest::addColumn<QString>("rate");       // in force after the start
        QTest::newRow("tag mismatch")
            << QByteArray("<?xml version=\"1.0\"?>\n<preferences><comm>\n"
                          "<rate>4800</rate><port>x</rate>\n</comm></preferences>\n")
            << "Settings.xml, line 3, column "
            << "4800";
        QTest::newRow("unresolved entity")
            << QByteArray("<p>\n<rate>9600</rate>\n\n<port>&bogus;</port></p>\n")
            << "Settings.xml, line 4, column "
            << "9600";
        QTest::newRow("cut off") << QByteArray("<preferences><comm><rate>2400</rate><po")
                                 << "Settings.xml, line 1, column "
                                 << "2400";
        // An oversized file is not parsed at all, so the text names no line or column and the rate
        // stays at 115200.
        QTest::newRow("larger than the limit") << QByteArray() << "Settings.xml:\n"
                                               << "115200";
    }

    void damagedSettingsAreKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        QFETCH(QString, rate);
        if (content.isEmpty()) {
            QFile big("Settings.xml");
            QVERIFY(big.open(QIODevice::WriteOnly));
            // One byte over the limit, made sparse by resize.
            QVERIFY(big.resize(input_guards::max_xml_file_size + 1)); // sparse: no disk used
        } else {
            write_file("Settings.xml", content);
        }
        // A backup that already exists shows that the start leaves it alone and the exit replaces
        // it.
        write_file("Settings.xml.bak", "an older copy");
        const QString absolute =
            QDir::toNativeSeparators(QFileInfo("Settings.xml").absoluteFilePath());

        BoxWatch boxes;
        auto window = std::make_unique<MainWindow>();
        QCOMPARE(boxes.titles, QStringList{"Varolux::parseXML"});
        const QString text = boxes.texts.value(0);
        // The box text begins with the absolute native path and also names the backup it will use.
        QVERIFY2(text.startsWith(absolute), qPrintable(text));
        QVERIFY2(text.contains(where), qPrintable(text));
        QVERIFY2(text.contains("Settings.xml.bak"), qPrintable(text));
        QCOMPARE(window->ui()->baudrateList->currentText(), rate);
        // Nothing is touched until the exit.
        if (!content.isEmpty())
            QCOMPARE(read_file("Settings.xml"), content);
        QCOMPARE(read_file("Settings.xml.bak"), QByteArray("an older copy"));

        // A changed rate means the exit has a new value to write.
        window->ui()->baudrateList->setCurrentIndex(window->ui()->baudrateList->findText("38400"));
        // At exit, the damaged file becomes Settings.xml.bak, replacing the older copy, and a
        // complete new Settings.xml is written.
        window.reset();
        if (content.isEmpty())
            QCOMPARE(QFileInfo("Settings.xml.bak").size(), input_guards::max_xml_file_size + 1);
        else
            QCOMPARE(read_file("Settings.xml.bak"), content);
        const QStringList leaves = settings_leaves();
        QCOMPARE(leaves.size(), 4 + TRACE_COUNT);
        QVERIFY(leaves.contains("rate=38400"));
        // Exactly these two entries, so no temporary file or second backup remains.
        QCOMPARE(folder_entries(), QStringList({"Settings.xml", "Settings.xml.bak"}));

        // The next start finds a good file and keeps the backup as it is.
        const QByteArray backup_size = QByteArray::number(QFileInfo("Settings.xml.bak").size());
        window = std::make_unique<MainWindow>();
        QCOMPARE(window->ui()->baudrateList->currentText(), QString("38400"));
        window.reset();
        // The second start shows no box and leaves the backup at the same size.
        QCOMPARE(boxes.titles.size(), 1);
        QCOMPARE(QByteArray::number(QFileInfo("Settings.xml.bak").size()), backup_size);
    }

    void settingsLinkIsLeftAlone_data()
    {
        // A null array writes no target, leaving a dangling link.
        QTest::addColumn<QByteArray>("target"); // null: the link points nowhere
        QTest::addColumn<QString>("rate");      // read through the link
        QTest::newRow("link to a settings file") << kSimulatorSettings << "19200";
        QTest::newRow("link to nowhere") << QByteArray() << "115200";
        QTest::newRow("link to a damaged file") << QByteArray("<p><rate>4800</rate><p>") << "4800";
    }

    void settingsLinkIsLeftAlone()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, rate);
        QVERIFY(QDir().mkdir("elsewhere"));
        const QString target_path = QDir::current().absoluteFilePath("elsewhere/prefs.xml");
        if (!target.isNull())
            write_file(target_path, target);
        // The link holds an absolute path, which symLinkTarget() is compared with later.
        QVERIFY(QFile::link(target_path, "Settings.xml"));

        BoxWatch boxes;
        auto window = std::make_unique<MainWindow>();
        QCOMPARE(window->ui()->baudrateList->currentText(), rate);
        window->ui()->baudrateList->setCurrentIndex(window->ui()->baudrateList->findText("57600"));
        window.reset();

        // Although the rate was changed, the exit leaves the link in place, its target unchanged,
        // and a missing target still missing.
        QVERIFY(QFileInfo("Settings.xml").isSymLink());
        QCOMPARE(QFileInfo("Settings.xml").symLinkTarget(), target_path);
        QCOMPARE(QFile::exists(target_path), !target.isNull());
        if (!target.isNull())
            QCOMPARE(read_file(target_path), target);
        QCOMPARE(folder_entries(), QStringList({"Settings.xml", "elsewhere"}));
        QCOMPARE(folder_entries("elsewhere"),
                 target.isNull() ? QStringList() : QStringList{"prefs.xml"});
    }

    // The writer beneath Settings.xml (and the password file) replaces a
    // link rather than writing through it, whatever its callers checked.
    void replacingNeverWritesThroughALink()
    {
        write_file("target", "target text");
        QVERIFY(QFile::link(QDir::current().absoluteFilePath("target"), "name"));
        QString error;
        // Replacing through the name must turn it into a regular file holding the new text, leave
        // the target untouched and leave no temporary behind.
        QVERIFY2(safe_file::replace("name", "new text", &error), qPrintable(error));
        QVERIFY(!QFileInfo("name").isSymLink());
        QCOMPARE(read_file("name"), QByteArray("new text"));
        QCOMPARE(read_file("target"), QByteArray("target text"));
        QCOMPARE(folder_entries(), QStringList({"name", "target"}));
    }

    // ---- signals ----

    void signalClosesTheStartUpBox_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    }

    // The box for a damaged Settings.xml is shown while the window is still
    // being built; the signal ends the program through its normal exit all
    // the same.
    void signalClosesTheStartUpBox()
    {
        QFETCH(int, signal_number);
        // The rate before the mismatched tag, 19200, is expected in the file written at exit.
        const QByteArray damaged = "<preferences><rate>19200</rate><port>x</rate>";
        write_file("Settings.xml", damaged);
        Program program;
        program.start(VAROLUX_BINARY);
        QVERIFY(program.process.waitForStarted());
        // Printed just before the box opens.
        QTRY_VERIFY_WITH_TIMEOUT(program.err.contains("Settings.xml, line 1, column"), 60000);
        QTest::qWait(300);
        QCOMPARE(::kill(program.process.processId(), signal_number), 0);
        QVERIFY2(program.process.waitForFinished(60000), "still running after the signal");
        // A normal exit with code 0 shows the signal was handled through the program's exit path,
        // not by default termination.
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        // Even when ended by a signal, the damaged file is kept as the backup and complete
        // settings are written.
        QCOMPARE(read_file("Settings.xml.bak"), damaged);
        const QStringList leaves = settings_leaves();
        QCOMPARE(leaves.size(), 4 + TRACE_COUNT);
        QVERIFY(leaves.contains("rate=19200"));
    }

    // ---- file-size limit ----

    // Settings.xml is larger than the limit: the write fails, the previous
    // file stays, and the reason is the system's.
    void fileSizeLimitLeavesThePreviousSettings()
    {
        const QByteArray previous = "<p><rate>9600</rate></p>\n";
        write_file("Settings.xml", previous);
        Program program;
        // The limit applies only to the child, and the settings written at exit exceed 256 bytes.
        program.process.file_size_limit = 256;
        program.start(VAROLUX_BINARY);
        QVERIFY(program.process.waitForStarted());
        // This line on standard error marks the end of start-up.
        QTRY_VERIFY_WITH_TIMEOUT(program.err.contains("List of ports:"), 60000);
        QCOMPARE(::kill(program.process.processId(), SIGTERM), 0);
        QVERIFY(program.process.waitForFinished(60000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        // The failed write leaves the previous file intact and no temporary file beside it.
        QCOMPARE(read_file("Settings.xml"), previous);
        QCOMPARE(folder_entries(), QStringList{"Settings.xml"});
        const QString err = QString::fromLocal8Bit(program.err);
        // The error names the absolute path followed by the system's text for EFBIG.
        QVERIFY2(err.contains(QDir::current().absoluteFilePath("Settings.xml") + ": " +
                              qt_error_string(EFBIG)),
                 qPrintable(err));
    }

    // A recording that reaches the limit keeps its whole lines and tells the
    // user why it stopped; the program goes on.
    void recordingStopsAtTheFileSizeLimit()
    {
        write_file("Settings.xml", kSimulatorSettings);
        const rlim_t limit = 4000;
        Program program;
        program.process.file_size_limit = limit;
        program.start(RECORDING_UNDER_LIMIT_BINARY, {"run.csv", "400"});
        QVERIFY(program.process.waitForStarted());
        QVERIFY(program.process.waitForFinished(120000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        // Output still buffered when the process finished is collected here, because the signal
        // handler may not have seen it.
        program.out += program.process.readAllStandardOutput();
        const QString out = QString::fromLocal8Bit(program.out);
        QVERIFY2(out.endsWith("DONE\n"), qPrintable(out));
        QVERIFY2(out.contains("BOX Save Data: Writing to the file "), qPrintable(out));
        QVERIFY2(out.contains("(" + qt_error_string(EFBIG) + ")"), qPrintable(out));
        QVERIFY2(out.contains("The run continues without recording."), qPrintable(out));

        const QByteArray recorded = read_file("run.csv");
        // The recording fits within the limit and ends on a newline, so no partial row is left.
        QVERIFY(recorded.size() <= qint64(limit));
        QVERIFY(recorded.endsWith('\n'));
        QList<QByteArray> lines = recorded.split('\n');
        // Splitting after the final newline leaves an empty last element.
        lines.removeLast();
        QCOMPARE(lines.takeFirst(), QByteArray("Date/Time\t Density (gr/cc)\t "));
        QVERIFY(lines.size() > 50);
        // Each row is a date and time, a tab, a value beginning 0.5, and a trailing tab.
        const QRegularExpression row("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\t0\\.5\\d*\\t$");
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(row.match(QString::fromLatin1(lines[i])).hasMatch(), lines[i].constData());
    }

    // ---- error texts ----

    void fileErrorsGiveTheReason_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("file flushed past the limit") << "file";
        QTest::newRow("save file flushed past the limit") << "save file";
        QTest::newRow("text stream flushed past the limit") << "stream";
        QTest::newRow("folder opened for writing") << "folder";
    }

    void fileErrorsGiveTheReason()
    {
        QFETCH(QString, failure);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of killing the
        // test process; the guard restores the limit and the handler even when a check returns
        // early.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, old_handler);
        });
        rlimit tight = saved;
        // A soft limit of 64 bytes against a 200-byte write.
        tight.rlim_cur = 64;
        const QByteArray text(200, 'x');

        std::unique_ptr<QFileDevice> file;
        int saved_errno = 0;
        if (failure == "folder") {
            QVERIFY(QDir().mkdir("folder"));
            file = std::make_unique<QFile>("folder");
            // errno is cleared right before the failing call, so saved_errno is the value that
            // call left.
            errno = 0;
            QVERIFY(!file->open(QIODevice::WriteOnly));
            saved_errno = errno;
        } else {
            if (failure == "save file")
                file = std::make_unique<QSaveFile>("out");
            else
                file = std::make_unique<QFile>("out");
            QVERIFY(file->open(QIODevice::WriteOnly));
            // The limit is set after open, so only the write and flush meet it.
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
            errno = 0;
            if (failure == "stream") {
                QTextStream stream(file.get());
                stream << text;
                stream.flush();
                saved_errno = errno;
                QCOMPARE(stream.status(), QTextStream::WriteFailed);
            } else {
                file->write(text);
                QVERIFY(!file->flush());
                saved_errno = errno;
            }
        }
        const QString reason = file_errors::reason(*file, saved_errno);
        QVERIFY2(!reason.contains("Unknown error"), qPrintable(reason));
        // For the folder, open fails without a size error, so Qt's own error text is expected
        // unchanged.
        if (failure == "folder")
            QCOMPARE(reason, file->errorString()); // Qt's own text stands
        else
            QCOMPARE(reason, qt_error_string(EFBIG));
        // The save file is cancelled, so nothing is committed to "out".
        if (auto *save = dynamic_cast<QSaveFile *>(file.get()))
            save->cancelWriting();
    }
};

int main(int argc, char *argv[])
{
    // The application object is created before the test object, so the tests can build widgets.
    QApplication app(argc, argv);
    TestStartExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_start_exit.moc"
