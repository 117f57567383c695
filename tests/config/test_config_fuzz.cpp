// Damaged and hostile files on the real window against the simulated
// processor: a configuration file that does not read completely uploads
// nothing and leaves the access level as it was, whatever bytes it holds,
// and a recording whose file stops taking data neither crashes nor stalls
// the run.
#include "config_test_support.h"
#include "configuration_commands.h"
#include "cpu_time.h"
#include "link_check.h"
#include "live_page.h"
#include "mainwindow.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace config_test;

// Upper bound for each QTRY wait on the link in the recording test; a stalled run fails there
// instead of hanging the test.
constexpr int LINK_TIMEOUT_MS = 60000;
// Title of the box the window shows when it cannot parse a file; load() counts a file as refused
// only when a box with this title appeared during that load.
const char PARSE_TITLE[] = "Varolux::parseXML";

// Whether Qt's reader gets through the whole document without an error.
bool well_formed(const QByteArray &bytes)
{
    // The reader stops at the first error and reports atEnd() then, so the loop ends on damaged
    // input as well as on good input.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        xml.readNext();
    // Used as the oracle: every file this rejects must be refused by the window, but a file it
    // accepts may still be refused (the huge-text cases, for example).
    return !xml.hasError();
}

// Mutations of a valid file, all drawn from one seeded generator so that a
// failing case can be run again exactly.
class Mutator {
public:
    // Collects the leaves, elements holding only text and closed by the same name: the pattern
    // matches "<k1>0.5</k1>" with its start at '<' and length 12, but not a self-closing or
    // attributed element; reading the bytes as Latin-1 keeps one character per byte, so the
    // offsets index the QByteArray directly.
    Mutator(const QByteArray &base, uint32_t seed) : base(base), rng(seed)
    {
        QRegularExpression leaf("<(\\w+)>[^<]*</\\1>");
        auto it = leaf.globalMatch(QString::fromLatin1(base));
        while (it.hasNext()) {
            const auto match = it.next();
            leaves.append({match.capturedStart(), match.capturedLength()});
        }
    }

    // Returns a value in [0, n); n of zero or less gives 0, so an empty file or a file without
    // leaves never divides by zero. With rng() yielding 10, pick(4) is 2.
    int pick(int n) { return n <= 0 ? 0 : int(rng() % uint32_t(n)); }

    QByteArray mutate(const QString &kind)
    {
        // Each call starts again from the unchanged base, so mutations never pile up; only the
        // generator's state carries from call to call.
        QByteArray b = base;
        // pick(size) is below size, so the result is always a strict prefix, possibly empty.
        if (kind == "truncated")
            return b.left(pick(b.size()));
        if (kind == "bytes flipped") {
            // One to four bytes change: the target index and the source index are picked
            // separately, and the mask 1..255 is never zero.
            for (int k = 1 + pick(4); k > 0; --k)
                b[pick(b.size())] = char(b[pick(b.size())] ^ char(1 + pick(255)));
            return b;
        }
        if (kind == "elements duplicated") {
            // value() on an empty list gives the pair (0, 0), so a file without leaves duplicates
            // an empty span.
            const auto leaf = leaves.value(pick(leaves.size()));
            const QByteArray span = b.mid(leaf.first, leaf.second);
            // Before some tag, or just inside some element: nested oddly.
            const char anchor = pick(2) ? '<' : '>';
            int at = pick(b.size());
            // indexOf gives -1 when no such byte follows; for '>' that becomes 0 after the +1, so
            // the next check catches both misses.
            at = anchor == '<' ? b.indexOf('<', at) : b.indexOf('>', at) + 1;
            // A position of 0 is also moved to the end, so copies are never placed before the
            // first byte.
            if (at <= 0)
                at = b.size();
            // One draw in four inserts 200 copies to stress repetition; otherwise one to three.
            QByteArray copies = span.repeated(pick(4) == 0 ? 200 : 1 + pick(3));
            if (pick(5) == 0)
                copies = span.left(span.indexOf('>') + 1); // a start tag alone
            return b.insert(at, copies);
        }
        if (kind == "huge text") {
            // Digits, an escaped ampersand, a multi-byte sequence, a blank and a number fragment,
            // so the huge text is sometimes numeric-looking and sometimes not.
            static const QList<QByteArray> fills = {"7", "A&amp;B ", "\xc3\xa9\xe2\x82\xac", " ",
                                                    "0.5e+"};
            const auto leaf = leaves.value(pick(leaves.size()));
            const QByteArray span = b.mid(leaf.first, leaf.second);
            const int open_end = span.indexOf('>') + 1;
            const int close = span.lastIndexOf("</");
            const QByteArray fill = fills.value(pick(fills.size()));
            // The repeat count rounds up past one MiB: for "7" it is 1048576 / 1 + 1 = 1048577
            // bytes.
            const QByteArray text = fill.repeated(1024 * 1024 / fill.size() + 1);
            // Offsets from base hold in b because b has not been changed yet; the text between the
            // opening tag's '>' and the closing "</" is replaced.
            return b.replace(leaf.first + open_end, close - open_end, text);
        }
        if (kind == "non-UTF-8 bytes") {
            // Inserts one to three bytes in 0x80..0xFF, each with the high bit set, at independent
            // positions.
            for (int k = 1 + pick(3); k > 0; --k)
                b.insert(pick(b.size()), char(0x80 + pick(128)));
            return b;
        }
        if (kind == "binary junk") {
            QByteArray junk;
            for (int n = pick(4096); n > 0; --n)
                junk.append(char(pick(256)));
            // A leading '<' makes the parser start on markup instead of rejecting the first byte
            // as text outside the root.
            return pick(2) ? "<" + junk : junk;
        }
        // Kinds come only from the data table; a kind with no branch aborts the run.
        qFatal("unknown mutation %s", qPrintable(kind));
    }

private:
    QByteArray base;
    std::mt19937 rng;
    // Byte offset and length of each leaf in base, filled once by the constructor.
    QList<QPair<int, int>> leaves; // start, length
};

// Puts a value into the first display frame and records it.
void record_density(MainWindow &w)
{
    // findText gives -1 when "Density" is absent, which clears the selection instead of choosing
    // another item.
    QComboBox *combo = w.live_page().frame(0).item;
    combo->setCurrentIndex(combo->findText("Density"));
    w.live_page().frame(0).record->setChecked(true);
    w.ui()->DisplaySampleRate->setText("60"); // no tick of its own during the test
}

} // namespace

// One window and one simulator serve every test function: both are made in initTestCase and torn
// down only in cleanupTestCase, so each case must leave the link idle for the next.
class TestConfigFuzz : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    // Filled by initTestCase and used as the base of every Mutator.
    QByteArray valid; // a configuration file as the window saves it
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;
    std::unique_ptr<BoxAnswerer> boxes;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    void open_window()
    {
        // The box answerer is made after the window exists, and the same answerer serves every
        // case.
        start_on_simulator(sim, w);
        boxes.reset(new BoxAnswerer);
    }

    // Loads `name` at the Administrator level; true when the parse error
    // was reported. Checks what must hold after every load.
    bool load(const QString &name, const char *label)
    {
        // Clearing first makes titles() describe this load only.
        boxes->clear();
        // Level 1 is entered before every load, so a load that changes the level shows up in the
        // check below.
        w->enter_level(1);
        // The hook returns the name, so no real dialog opens.
        w->configuration().load_file_dialog = [name] { return name; };
        w->configuration().load_configuration();
        // Checked right after load_configuration returns: the level must be 1 again and no upload
        // may still be running.
        bool ok = int(w->access_level()) == 1 && !w->configuration().upload_running();
        const bool refused = boxes->titles().contains(PARSE_TITLE);
        if (refused) {
            // The link was idle before; what a refused file queues (the
            // tabs it reached read back) writes nothing to the processor.
            ok = ok && link_idle(*w) && write_frames(sim->received_frames()) == 0;
        }
        // The values are printed for diagnosis; the failure itself comes from the caller's
        // QVERIFY2 on last_ok.
        if (!ok)
            qWarning("after %s: level %d, upload %d, queue %d, writes %d", label,
                     int(w->access_level()), int(w->configuration().upload_running()),
                     w->line()->queue_length(), write_frames(sim->received_frames()));
        // Kept apart from the return value, which reports refusal rather than success.
        last_ok = ok;
        return refused;
    }
    bool last_ok = true;

private slots:
    void initTestCase()
    {
        // Runs before any check that needs the link.
        VAROLUX_REQUIRE_LINK();
        QVERIFY(work_dir.isValid());
        // The working folder becomes the current directory, so QDir::current() in
        // hostileFiles_data resolves secret.txt inside it.
        QVERIFY(QDir::setCurrent(work_dir.path()));
        open_window();
        const QString file = path("valid.xml");
        w->configuration().save_file_dialog = [file] { return file; };
        w->configuration().save_configuration();
        // Saving runs over the link, so the test waits until it ends before reading the file.
        QVERIFY(while_link_moves(*w, [this] { return !w->configuration().save_running(); }));
        valid = file_bytes(file);
        QVERIFY(well_formed(valid));
        // More than 100 closing tags gives the mutator many leaves to choose from.
        QVERIFY(valid.count("</") > 100);
    }

    // One window for all cases: each case starts from an idle link.
    void init()
    {
        // Each case must find the link as the previous one left it; a case that left traffic fails
        // here.
        QVERIFY(link_idle(*w));
        sim->clear_received_frames();
        boxes->clear();
    }

    void cleanupTestCase()
    {
        // The window goes before the box answerer and the simulator it uses.
        w.reset();
        boxes.reset();
        sim.reset();
    }

    void mutatedFilesUploadAllOrNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("seed");
        QTest::addColumn<int>("count");
        // A fixed seed per row makes each failing file reproducible; the count is the number of
        // files tried for that kind.
        QTest::newRow("truncated") << "truncated" << 11u << 25;
        QTest::newRow("bytes flipped") << "bytes flipped" << 12u << 25;
        QTest::newRow("elements duplicated") << "elements duplicated" << 13u << 15;
        QTest::newRow("huge text") << "huge text" << 14u << 5;
        QTest::newRow("non-UTF-8 bytes") << "non-UTF-8 bytes" << 15u << 10;
        QTest::newRow("binary junk") << "binary junk" << 16u << 15;
    }

    // A file Qt cannot read to its end must be refused; a refused file
    // writes nothing; the access level comes back either way.
    void mutatedFilesUploadAllOrNothing()
    {
        QFETCH(QString, kind);
        QFETCH(uint, seed);
        QFETCH(int, count);
        // Made per row, so a row's files depend only on its seed.
        Mutator mutator(valid, seed);
        const QString file = path("mutated.xml");
        int refused_count = 0;
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = mutator.mutate(kind);
            write_file(file, bytes);
            const QByteArray label = kind.toUtf8() + " #" + QByteArray::number(i);
            const bool refused = load(file, label.constData());
            QVERIFY2(last_ok, label.constData());
            // Every load, refused or not, shows a Confirm box first.
            QVERIFY2(boxes->titles().value(0) == "Confirm", label.constData());
            // A file Qt cannot read to its end must be refused.
            if (!well_formed(bytes))
                QVERIFY2(refused, label.constData());
            if (refused) {
                ++refused_count;
                // A refusal must explain itself: the last box shown has text.
                QVERIFY2(!boxes->texts().last().isEmpty(), label.constData());
            } else {
                QVERIFY(link_idle(*w));
                QVERIFY2(write_frames(sim->received_frames()) > 0, label.constData());
                // init runs once per row, so the frames are cleared here for the next file of the
                // loop.
                sim->clear_received_frames();
            }
        }
        // The mix holds both outcomes where both can occur.
        if (kind == "bytes flipped" || kind == "elements duplicated")
            QVERIFY(refused_count > 0 && refused_count < count);
        else if (kind != "huge text")
            QVERIFY(refused_count > 0);
    }

    void hostileFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        // An empty expected serial skips the comparison of the field.
        QTest::addColumn<QString>("serial_after"); // "" when it does not matter

        // Absolute path inside the working folder, written afresh by each hostileFiles run.
        const QByteArray secret = QDir::current().absoluteFilePath("secret.txt").toUtf8();
        // Wraps the serial in configuration/main_tab/Serial_Number after an optional DOCTYPE.
        auto doc = [](const QByteArray &dtd, const QByteArray &serial) {
            return "<?xml version=\"1.0\"?>\n" + dtd + "<configuration><main_tab><Serial_Number>" +
                   serial + "</Serial_Number></main_tab></configuration>\n";
        };
        // Each entity l1..l9 holds ten references to the one below it, so l1 is 30 characters, l2
        // 300, and l9 3×10^9.
        QByteArray laughs = "<!DOCTYPE configuration [<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            laughs += QString("<!ENTITY l%1 \"%2\">")
                          .arg(i)
                          .arg(QString("&l%1;").arg(i - 1).repeated(10))
                          .toUtf8();
        laughs += "]>";

        // An internal entity is allowed and expands: the field must read SN-42.
        QTest::newRow("internal entity")
            << doc("<!DOCTYPE configuration [<!ENTITY n \"42\">]>", "SN-&n;") << false << "SN-42";
        // A comment and a processing instruction inside the text vanish and the pieces join to
        // 123456.
        QTest::newRow("comment inside the value")
            << doc("", "12<!-- checked -->34<?pi x?>56") << false << "123456";
        // A file naming an outside entity must be refused, and the serial must stay "before".
        QTest::newRow("external entity")
            << doc("<!DOCTYPE configuration [<!ENTITY e SYSTEM \"file://" + secret + "\">]>",
                   "A&e;B")
            << true << "before";
        // The parameter entity stops the DTD itself, so the serial is not checked.
        QTest::newRow("external parameter entity")
            << doc("<!DOCTYPE configuration [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]>",
                   "X")
            << true << "";
        QTest::newRow("entity left to an external DTD")
            << doc("<!DOCTYPE configuration SYSTEM \"file://" + secret + "\">", "A&e;B") << true
            << "before";
        QTest::newRow("billion laughs") << doc(laughs, "&l9;") << true << "before";
        // 100000 references to a 4000-character entity would make 4×10^8 characters.
        QTest::newRow("many references to a long entity")
            << doc("<!DOCTYPE configuration [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>",
                   QByteArray("&a;").repeated(100000))
            << true << "before";
        // a and b refer to each other, so expansion never ends.
        QTest::newRow("self-reference")
            << doc("<!DOCTYPE configuration [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>", "&a;")
            << true << "before";
        // A declared encoding is honoured: the file is accepted and the field gets the text in
        // that encoding.
        QTest::newRow("declared Latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                          "<configuration><Serial_Number>Z\xfcrich</Serial_Number>"
                          "</configuration>")
            << false << QString::fromUtf8("Z\xc3\xbcrich");
        QTextCodec *utf16 = QTextCodec::codecForName("UTF-16");
        QTest::newRow("UTF-16 with byte order mark")
            << utf16->fromUnicode("<?xml version=\"1.0\" encoding=\"UTF-16\"?><configuration>"
                                  "<Serial_Number>U16</Serial_Number></configuration>")
            << false << "U16";
        // Without a declaration the bytes are taken as UTF-8, and this one is not valid there, so
        // the file is refused.
        QTest::newRow("undeclared Latin-1") << doc("", "Z\xfcrich") << true << "before";
        QTest::newRow("NUL byte") << doc("", QByteArray("A\0B", 3)) << true << "before";
        // A byte order mark with no document behind it has no root element.
        QTest::newRow("only a byte order mark") << QByteArray("\xef\xbb\xbf") << true << "before";
        // Whitespace after the root element is allowed XML, so the refusal this row expects rests
        // on the size alone.
        QTest::newRow("larger than any configuration")
            << doc("", "BIG") + QByteArray(17 * 1024 * 1024, ' ') << true << "before";
    }

    // Entities are never fetched from outside and never expand without
    // bound; encodings Qt knows are read as such.
    void hostileFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QFETCH(QString, serial_after);
        // The marker file sits where the entities point; finding "SECRET" anywhere later would
        // show it was fetched.
        write_file(path("secret.txt"), "SECRET");
        // Set before the load so a refused file can be checked to leave the field alone.
        w->ui()->serial_number->setText("before");
        const QString file = path("hostile.xml");
        write_file(file, content);

        // CPU time of the process, so the 20 s bound below measures work done rather than waiting.
        const qint64 cpu_before = process_cpu_ms();
        QCOMPARE(load(file, QTest::currentDataTag()), refused);
        QVERIFY(last_ok);
        QVERIFY2(process_cpu_ms() - cpu_before < 20000, "the load works without end");
        if (!serial_after.isEmpty())
            QCOMPARE(w->ui()->serial_number->text(), serial_after);
        // Every line edit of the window is searched, not only the serial field.
        for (QLineEdit *edit : w->findChildren<QLineEdit *>())
            QVERIFY(!edit->text().contains("SECRET"));
        QVERIFY(link_idle(*w));
        // Nothing sent to the processor may carry the marker either.
        for (const QByteArray &frame : sim->received_frames())
            QVERIFY(!frame.contains("SECRET"));
        if (!refused)
            QVERIFY(write_frames(sim->received_frames()) > 0);
    }

    void filesThatAreNotFilesAreNotOpened_data()
    {
        QTest::addColumn<QString>("name");
        // Made in each run below, so it exists for every row.
        QTest::newRow("FIFO") << "fifo.xml";
        QTest::newRow("directory") << "folder.xml";
        // Reading this device never ends.
        QTest::newRow("endless device") << "/dev/zero";
    }

    // A FIFO without a writer would block the open for ever.
    void filesThatAreNotFilesAreNotOpened()
    {
        QFETCH(QString, name);
        // mkfifo fails if the name exists, so any FIFO from an earlier row is removed first.
        QFile::remove(path("fifo.xml"));
        QVERIFY(mkfifo(QFile::encodeName(path("fifo.xml")).constData(), 0600) == 0);
        // mkdir returns false once the folder exists; later rows reuse it.
        QDir(work_dir.path()).mkdir("folder.xml");
        w->ui()->serial_number->setText("before");

        // Absolute names are used as they stand; the others are put in the working folder.
        load(name.startsWith('/') ? name : path(name), QTest::currentDataTag());
        QVERIFY(last_ok);
        // Not even the Confirm box appears: such a path is turned away before anything is asked.
        QCOMPARE(boxes->titles(), QStringList());
        QCOMPARE(w->ui()->serial_number->text(), QString("before"));
        QCOMPARE(w->line()->queue_length(), 0);
    }

    void recordingFileStopsTakingData_data()
    {
        QTest::addColumn<int>("rows_before_limit");
        QTest::newRow("from the start") << 0;
        QTest::newRow("mid-run") << 20;
    }

    // The run goes on: values keep reaching the displays, the stop works,
    // what is held back for the file stays bounded, and the file keeps
    // whole rows only.
    void recordingFileStopsTakingData()
    {
        QFETCH(int, rows_before_limit);
        record_density(*w);
        // Rate "0" makes rounds run back to back, so rows pile up quickly.
        w->ui()->DisplaySampleRate->setText("0"); // rounds back to back
        const QString file = path("run.csv");
        w->live_page().record_file_dialog = [file] { return file; };

        rlimit saved{};
        // The limits at the start are kept so the test can put them back.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, it
        // turns the write into a failed call instead.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        auto restore_limit = [&] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, old_handler);
        };
        // Restores the limit and the handler on every early return from a failed check; the
        // explicit call further down restores them sooner for the second run.
        auto restore_on_failure = qScopeGuard(restore_limit);
        auto limit_to = [&](rlim_t bytes) {
            // Only the soft limit changes, so the saved limits can be put back.
            rlimit tight = saved;
            tight.rlim_cur = bytes;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        };
        if (rows_before_limit == 0)
            limit_to(10);

        emit w->ui()->displayRunStop->clicked();
        QVERIFY(w->live_page().running());
        if (rows_before_limit > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(w->live_page().rows_recorded() >= rows_before_limit,
                                     LINK_TIMEOUT_MS);
            // A row is about 34 bytes: one more fits whole at most.
            limit_to(QFileInfo(file).size() + 50);
        }
        // Exactly one box, "Save Data", is expected for the failed recording.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->titles(), QStringList{"Save Data"}, LINK_TIMEOUT_MS);
        QVERIFY(boxes->texts().value(0).contains("run continues without recording"));

        // The run goes on without the file: values still arrive.
        sim->set_item_text(70, "0.6125");
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(w->live_page().frame(0).lcd->value() - 0.6125) < 1e-4,
                                 LINK_TIMEOUT_MS);
        // What is held back for the file must stay below one MiB while the run goes on.
        QVERIFY(w->live_page().record_file().bytesToWrite() < 1024 * 1024);
        emit w->ui()->displayRunStop->clicked();
        QVERIFY(!w->live_page().running());
        QVERIFY(!w->live_page().record_file().isOpen());
        QCOMPARE(w->ui()->displayRunStop->text(), QString("Run"));
        sim->release_item(70);
        // Restored before the file is read and before the second run, which must be able to write.
        restore_limit();

        // Whatever reached the file is whole lines: the header and rows.
        const QByteArray bytes = file_bytes(file);
        QVERIFY2(bytes.isEmpty() || bytes.endsWith('\n'), bytes.right(40).constData());
        QList<QByteArray> lines = bytes.split('\n');
        // The final '\n' leaves an empty last piece; for an empty file split gives one empty
        // piece, so the list ends up empty.
        lines.removeLast();
        if (rows_before_limit > 0) {
            QVERIFY(lines.size() >= 1 + rows_before_limit);
            QCOMPARE(lines.takeFirst(), QByteArray("Date/Time\t Density (gr/cc)\t "));
            // Date and time, a tab, a value of 0.x, a tab: the value must come through whole.
            const QRegularExpression row("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\t0\\.\\d+\t$");
            for (const QByteArray &line : lines)
                QVERIFY2(row.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        } else {
            // With the limit set before the run not even the header fits.
            QVERIFY(lines.isEmpty());
        }

        // The next run records again.
        boxes->clear();
        emit w->ui()->displayRunStop->clicked();
        // Two newlines mean the header and at least one row.
        QTRY_VERIFY_WITH_TIMEOUT(file_bytes(file).count('\n') >= 2, LINK_TIMEOUT_MS);
        emit w->ui()->displayRunStop->clicked();
        QVERIFY(file_bytes(file).endsWith("\t\n"));
        // The second run shows no box at all.
        QVERIFY(boxes->seen.isEmpty());
    }
};

QTEST_MAIN(TestConfigFuzz)
#include "test_config_fuzz.moc"
