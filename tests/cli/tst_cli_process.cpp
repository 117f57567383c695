// varolux-cli as a program of its own, as a shell or a script runs it,
// against the simulated processor: live reads that end when the processor
// goes away (or wait for it), lines that leave through a pipe as they are
// whole, signals during writes that leave every outcome in the change
// history, the terminal's echo back after Ctrl+C at the password prompt,
// and a file-size limit that ends a recording after a whole row.
#include "history_store.h"
#include "link_check.h"
#include "simulated_processor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Path of the program under test, fixed when the test is built; every test runs it as a separate
// child process, the way a shell would.
const QString CLI = QStringLiteral(VAROLUX_CLI_PROGRAM);
// Only a program that hangs waits this long; a working one ends in seconds.
constexpr int HANG_MS = 30000;

// An unreadable or missing file gives an empty array, and whole_rows then rejects it because it
// lacks the final line feed.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every row of a recording whole: a time, one field per column and the
// closing tab, and the file ending with a line feed.
bool whole_rows(const QByteArray &bytes, int columns, int *rows, int *empty_rows)
{
    *rows = 0;
    *empty_rows = 0;
    // A recording cut off in the middle of a row has no final line feed, so it fails here. An
    // empty file fails the same way.
    if (!bytes.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // A row with two columns, "t\ta\tb\t", splits into t, a, b and the empty text after the
        // closing tab, which is four fields or columns + 2. A missing time field rejects the row.
        if (fields.size() != columns + 2 || fields.first().isEmpty())
            return false;
        // A row counts as empty only when every value field is empty, the form a gap row takes;
        // the reconnect test needs at least one of them.
        bool empty = true;
        for (int c = 1; c <= columns; ++c)
            empty = empty && fields[c].isEmpty();
        *empty_rows += empty;
        ++*rows;
    }
    return true;
}

} // namespace

// Each test function, and each data row, gets a fresh simulator under a new port name in init,
// which cleanup drops. The children's home, data and config directories all lie inside one
// temporary directory that lives as long as the test object.
class TestCliProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Replaced in every init and reset in every cleanup, so no test sees another test's frames,
    // faults or item texts.
    std::unique_ptr<SimulatedProcessor> sim;
    QString port; // a link to the simulator's device that outlives a restart
    // Counts init calls so that each data row gets its own port path and output file names, and
    // leftovers from an earlier row cannot mix in.
    int round = 0;

    // Every child gets this environment. Histories and settings land in the temporary directory,
    // and the two VAROLUX_ variables set by the calling shell are removed so they do not reach the
    // child.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("share"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.remove("VAROLUX_HISTORY_DIR");
        env.remove("VAROLUX_PORT");
        return env;
    }
    // Gives the child the test environment before starting it; if the program does not start, the
    // test fails.
    void start(QProcess &process, const QStringList &args)
    {
        process.setProcessEnvironment(environment());
        process.start(CLI, args);
        QVERIFY(process.waitForStarted());
    }
    // Waits for the program to end; false when it hangs (it is then ended).
    static bool ended(QProcess &process, int ms = HANG_MS)
    {
        // A child that has already ended counts as ended without waiting. One that is still
        // running after ms is killed and reaped, so it never outlives the test.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(ms))
            return true;
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Sends `signo` to the program `count` times.
    static void signal(QProcess &process, int signo, int count = 1)
    {
        // The 50 ms pause lets the program handle each signal before the next one arrives; a
        // standard signal sent again while still pending would be merged into one.
        for (int i = 0; i < count; ++i) {
            ::kill(pid_t(process.processId()), signo);
            QTest::qWait(50);
        }
    }
    // Polls the simulator's received frames every 5 ms for one whose third byte is 'W', and gives
    // false when ms pass without such a frame.
    bool first_write_arrived(int ms = HANG_MS)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            for (const QByteArray &frame : sim->received_frames())
                if (frame.size() > 2 && frame[2] == 'W')
                    return true;
            QTest::qWait(5);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(dir.isValid());
        // Without an executable program, every child would fail to start, so the test checks for
        // one once up front.
        QVERIFY(QFileInfo(CLI).isExecutable());
        // The histories the children write, read here.
        qputenv("XDG_DATA_HOME", dir.filePath("share").toLocal8Bit());
    }
    void init()
    {
        // The third init, for example, uses "port-3", so a restarted simulator never takes an
        // earlier row's name.
        port = dir.filePath(QString("port-%1").arg(++round));
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start(port));
    }
    void cleanup() { sim.reset(); }

    void a_gone_processor_ends_live_reads_data();
    void a_gone_processor_ends_live_reads();
    void reconnect_goes_on_across_the_gap();
    void lines_leave_through_a_pipe_as_they_are_whole_data();
    void lines_leave_through_a_pipe_as_they_are_whole();
    void a_signal_during_writes_leaves_every_outcome_in_the_history_data();
    void a_signal_during_writes_leaves_every_outcome_in_the_history();
    void ctrl_c_at_the_password_prompt_gives_the_echo_back();
    void a_file_size_limit_ends_a_recording_after_a_whole_row();
};

// ---------------------------------------------------------------------------

void TestCliProcess::a_gone_processor_ends_live_reads_data()
{
    // The data rows drive one scenario: start a live read, change the simulator, then check the
    // exit code and a text in standard error. An empty "says" is contained in any text.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("event"); // what happens a second into the run
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // The simulator being stopped outright must end both commands with code 3.
    QTest::newRow("record, the processor ends") << "record"
                                                << "ends" << QStringList{} << 3 << "is gone";
    QTest::newRow("monitor, the processor ends") << "monitor"
                                                 << "ends" << QStringList{} << 3 << "is gone";
    QTest::newRow("record, the processor falls silent")
        << "record"
        << "silent" << QStringList{} << 3 << "no answer from the processor";
    // A signal while a read waits on a silent line must end the program cleanly with code 0.
    QTest::newRow("monitor, SIGINT on a silent line")
        << "monitor"
        << "silent, SIGINT" << QStringList{} << 0 << "";
    QTest::newRow("record, SIGTERM on a silent line")
        << "record"
        << "silent, SIGTERM" << QStringList{} << 0 << "";
    // With --reconnect the program waits for the port instead of ending, and --duration 1.5 must
    // still end it with code 0 during that wait.
    QTest::newRow("record, the duration while waiting for the port")
        << "record"
        << "ends" << QStringList{"--reconnect", "--duration", "1.5"} << 0 << "waiting for it";
}

void TestCliProcess::a_gone_processor_ends_live_reads()
{
    QFETCH(QString, command);
    QFETCH(QString, event);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QString, says);
    const QString file = dir.filePath(QString("gone-%1.txt").arg(round));
    // Record is the only command that writes a file, so --out is added for record alone.
    QStringList args{command, "--port", port, "--items", "density,pressure", "--rate", "0.1"};
    if (command == "record")
        args << "--out" << file;
    QProcess process;
    start(process, args + options);
    // Lets rows be recorded before the event; the check for at least three rows at the end depends
    // on them.
    QTest::qWait(700);
    if (event == "ends") {
        sim->stop();
    } else {
        // Any event other than "ends" keeps the simulator running but makes it answer nothing.
        SimulatedProcessor::Faults faults;
        faults.silent = true;
        sim->set_faults(faults);
    }
    QElapsedTimer since;
    since.start();
    // Only the rows that name a signal send one. Restarting the clock makes the time printed below
    // count from the signal instead of from the silence.
    if (event.endsWith("SIGINT") || event.endsWith("SIGTERM")) {
        QTest::qWait(400); // a read is waiting for its reply now
        signal(process, event.endsWith("SIGINT") ? SIGINT : SIGTERM);
        since.restart();
    }
    QVERIFY2(ended(process), "still running");
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // A normal exit even after SIGINT or SIGTERM means the program handled the signal itself and
    // was not killed by it.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == code, qPrintable(err));
    QVERIFY2(err.contains(says), qPrintable(err));
    // A few seconds, not a hang: two requests' time-outs for a silent
    // processor, the next event of the loop for the rest.
    qInfo("%s ended %lld ms after the event", qPrintable(command), since.elapsed());
    // However the run ended, the recording must still hold only whole rows. It has 2 columns, for
    // density and pressure.
    if (command == "record") {
        int rows = 0, empty = 0;
        QVERIFY2(whole_rows(file_bytes(file), 2, &rows, &empty), file_bytes(file).constData());
        QVERIFY(rows >= 3);
    }
}

// Stops the simulator in the middle of a recording and starts it again under the same link, then
// expects the recording to continue.
void TestCliProcess::reconnect_goes_on_across_the_gap()
{
    const QString file = dir.filePath("gap.txt");
    QProcess process;
    start(process, {"record", "--port", port, "--items", "density", "--rate", "0.1", "--out", file,
                    "--reconnect"});
    QTest::qWait(700);
    sim->stop();
    QTest::qWait(1100);        // the tool tries the port once a second
    QVERIFY(sim->start(port)); // the adapter is back, under the same name
    QByteArray said;
    // readAllStandardError drains the buffer, so each read is appended to what came before. The
    // check is retried for up to 15 s.
    QTRY_VERIFY2_WITH_TIMEOUT((said += process.readAllStandardError()).contains("answers again"),
                              said.constData(), 15000);
    // Leaves time for rows after the gap to be recorded before SIGTERM ends the program with code
    // 0.
    QTest::qWait(500);
    signal(process, SIGTERM);
    QVERIFY(ended(process));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    int rows = 0, empty = 0;
    const QByteArray bytes = file_bytes(file);
    QVERIFY2(whole_rows(bytes, 1, &rows, &empty), bytes.constData());
    // The gap is a row without values, with rows of values on both sides.
    QVERIFY2(empty >= 1, bytes.constData());
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    QVERIFY2(!lines[1].endsWith("\t\t") && !lines.last().endsWith("\t\t"), bytes.constData());
}

// ---------------------------------------------------------------------------

void TestCliProcess::lines_leave_through_a_pipe_as_they_are_whole_data()
{
    // Each row's arguments leave out --port, --rate and --duration, which the test adds. "--out -"
    // sends the recording to standard output.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("monitor") << QStringList{"monitor", "--items", "density"};
    QTest::newRow("monitor, JSON lines") << QStringList{"monitor", "--json", "--items", "density"};
    QTest::newRow("record to standard output")
        << QStringList{"record", "--items", "density", "--out", "-"};
}

void TestCliProcess::lines_leave_through_a_pipe_as_they_are_whole()
{
    QFETCH(QStringList, args);
    QProcess process;
    QElapsedTimer clock;
    QVector<qint64> arrived;
    QVector<qint64> latency; // from the frame's own time to its line here
    QByteArray pending;
    // pending holds output until a line feed arrives. Each whole line gets its arrival time, and a
    // partial tail waits for the next chunk.
    connect(&process, &QProcess::readyReadStandardOutput, [&] {
        pending += process.readAllStandardOutput();
        // Each pass handles one line and then removes it with its line feed. For example, pending
        // "a\nb" yields line "a" and keeps "b".
        for (int end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            arrived << clock.elapsed();
            // The first tab-separated field is read as the row's time. A JSON line does not parse
            // as a time, so it adds to the arrival times but not to the latency.
            const QDateTime at =
                QDateTime::fromString(QString::fromUtf8(pending.left(end)).section('\t', 0, 0),
                                      "yyyy-MM-dd HH:mm:ss.zzz");
            if (at.isValid())
                latency << at.msecsTo(QDateTime::currentDateTime());
        }
    });
    // The clock starts before the child does, so the arrival times include start-up.
    clock.start();
    start(process, args + QStringList{"--port", port, "--rate", "0.1", "--duration", "1.5"});
    QVERIFY(ended(process));
    QCOMPARE(process.exitCode(), 0);
    const qint64 finished = clock.elapsed();
    // At least six lines must arrive before the test looks at the third one.
    QVERIFY2(arrived.size() >= 6, qPrintable(QString::number(arrived.size())));
    // Line by line while the program runs, not all at its end.
    QVERIFY2(
        arrived[2] < finished - 700,
        qPrintable(QString("third line at %1 ms, end at %2 ms").arg(arrived[2]).arg(finished)));
    // The latency is only reported, not checked. Once sorted, the median is the element at size/2;
    // with seven values, that is index 3.
    if (!latency.isEmpty()) {
        std::sort(latency.begin(), latency.end());
        qInfo("pipe latency of %d lines: median %lld ms, highest %lld ms", int(latency.size()),
              latency[latency.size() / 2], latency.last());
    }
    // Checks that "-" went to standard output and did not create a file named "-" in the working
    // directory.
    QVERIFY(!QFileInfo::exists("-"));
}

// ---------------------------------------------------------------------------

void TestCliProcess::a_signal_during_writes_leaves_every_outcome_in_the_history_data()
{
    // count is the number of signals sent; with two, the second must end the program's wait for
    // replies that are still outstanding.
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signo");
    QTest::addColumn<int>("count");
    QTest::newRow("write, SIGTERM") << "write" << int(SIGTERM) << 1;
    QTest::newRow("restore, SIGINT") << "restore" << int(SIGINT) << 1;
    QTest::newRow("prove --write, SIGHUP") << "prove" << int(SIGHUP) << 1;
    QTest::newRow("write, a second signal ends the wait") << "write" << int(SIGTERM) << 2;
}

void TestCliProcess::a_signal_during_writes_leaves_every_outcome_in_the_history()
{
    QFETCH(QString, command);
    QFETCH(int, signo);
    QFETCH(int, count);
    // The text of item 6 is the serial that keys the history. A serial per round keeps each row's
    // change sets apart.
    const QString serial = QString("SN-SIG-%1").arg(round);
    sim->set_item_text(6, serial);
    QStringList args{command, "--port", port};
    QByteArray input;
    int writes = 0;
    if (command == "write") {
        // The five assignments on the command line are expected to give five item writes.
        args << "lcd_screen1_line1=71"
             << "lcd_screen1_line2=70"
             << "lcd_screen2_line1=65"
             << "lcd_screen_time_interval=7"
             << "density_meter_factor=1.01";
        writes = 5;
    } else if (command == "restore") {
        // A backup is taken first, then four item texts are changed on the simulator, so the
        // restore has four items to write back.
        const QString file = dir.filePath(QString("restore-%1.xml").arg(round));
        QProcess backup;
        start(backup, {"backup", "--port", port, file});
        QVERIFY(ended(backup));
        QCOMPARE(backup.exitCode(), 0);
        sim->set_item_text(179, "0.95");
        sim->set_item_text(206, "71");
        sim->set_item_text(207, "65");
        sim->set_item_text(205, "9");
        args << file;
        writes = 4;
    } else {
        // The scripted input drives a proving with one sample per run, and --yes lets it proceed
        // to the single expected write.
        args << "--write"
             << "--yes"
             << "--samples"
             << "1";
        input = "\n0.8780\n\n0.8781\n";
        writes = 1;
    }
    // Replies take their time: the writes are still going out when the
    // signal comes.
    SimulatedProcessor::Faults faults;
    // Delaying every reply keeps the writes in flight long enough for the signal to arrive during
    // them.
    faults.reply_delay_ms = 50;
    sim->set_faults(faults);
    // Dropping earlier frames, such as the backup's, means first_write_arrived sees only this
    // run's writes.
    sim->clear_received_frames();
    QProcess process;
    start(process, args);
    // Closing standard input makes any read past the script see end of input instead of waiting.
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(first_write_arrived());
    // The whole set's intent was on disk before its first frame went out.
    const history::HistoryStore store;
    // Each item record still marked "pending" adds 1, because a bool adds as 0 or 1.
    int pending = 0;
    for (const history::Record &r : store.read(serial).records)
        pending += r.type() == "item" && r.data.value("outcome").toString() == "pending";
    QCOMPARE(pending, writes);
    signal(process, signo, count);
    // Allows more than HANG_MS, since the program may finish its outstanding writes before it
    // ends.
    QVERIFY2(ended(process, 90000), "still running");
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The program must end with 128 plus the signal number, so SIGTERM (15) gives 143.
    QVERIFY2(process.exitCode() == 128 + signo, qPrintable(err));

    // The set with every write and what became of it, in the words the tool
    // printed.
    QStringList recorded;
    QJsonObject header;
    // The history is read again after the end. The last set record becomes the header, and every
    // item record contributes its final outcome.
    for (const history::Record &r : store.read(serial).records) {
        if (r.type() == "set")
            header = r.data;
        else if (r.type() == "item")
            recorded << r.data.value("outcome").toString();
    }
    QCOMPARE(recorded.size(), writes);
    QVERIFY2(!header.value("interrupted").toBool(), qPrintable(err));
    const QStringList allowed{"confirmed", "acknowledged", "lost", "not sent", "unknown"};
    for (const QString &outcome : recorded)
        QVERIFY2(allowed.contains(outcome), qPrintable(outcome));
    // After a single signal, every write must reach a definite outcome. Only a second signal may
    // leave "not sent" or "unknown".
    if (count == 1)
        QVERIFY2(!recorded.contains("not sent") && !recorded.contains("unknown"),
                 qPrintable(recorded.join(", ")));
    QStringList printed;
    // The outcome word is the last tab-separated field up to " (", so a field "lost (x)" gives
    // "lost". Lines with no allowed word are skipped.
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        const QString word = fields.last().section(" (", 0, 0);
        if (allowed.contains(word))
            printed << word;
    }
    // Both lists are sorted because the printed order may differ, so the comparison checks that
    // the history and the output name the same outcomes the same number of times.
    recorded.sort();
    printed.sort();
    QCOMPARE(printed, recorded);
}

// ---------------------------------------------------------------------------

void TestCliProcess::ctrl_c_at_the_password_prompt_gives_the_echo_back()
{
    // Made before the fork: the child only execs.
    const QByteArray program = QFile::encodeName(CLI);
    const QByteArray port_arg = QFile::encodeName(port);
    // envp points into these arrays, so they must stay alive until the child has called execve.
    QList<QByteArray> env_strings;
    const QProcessEnvironment env = environment();
    for (const QString &key : env.keys())
        env_strings << (key + '=' + env.value(key)).toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // execve needs argv to end with a null pointer.
    const char *argv[] = {program.constData(),  "write",  "--port",
                          port_arg.constData(), "k0=1.5", nullptr};
    int master = -1;
    // forkpty gives the child a pseudo-terminal as its controlling terminal and standard streams,
    // so the program sees a terminal and prompts on it. master is the parent's end of that
    // terminal.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY(pid >= 0);
    // If execve fails, the child leaves with _exit(127) and skips the copied parent's exit
    // handlers.
    if (pid == 0) {
        ::execve(argv[0], const_cast<char **>(argv), envp.data());
        ::_exit(127);
    }
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    // Reads the master in 100 ms select steps until "Password" appears, the read reports the end
    // or an error, or HANG_MS passes.
    while (!seen.contains("Password") && clock.elapsed() < HANG_MS) {
        char buffer[256];
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(master, &fds);
        timeval tv{0, 100000};
        if (::select(master + 1, &fds, nullptr, nullptr, &tv) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, int(n));
        }
    }
    QVERIFY2(seen.contains("Password (Administrator level)"), seen.constData());
    termios t{};
    // Waits until the prompt has switched echo off, so that the check after Ctrl+C shows the
    // program restoring it.
    QTRY_VERIFY((::tcgetattr(master, &t) == 0 && !(t.c_lflag & ECHO)));
    // The terminal driver turns this byte into SIGINT for the child's foreground process group.
    QCOMPARE(::write(master, "\x03", 1), ssize_t(1)); // Ctrl+C
    int status = 0;
    clock.restart();
    // Polls with WNOHANG so the event loop keeps running. If the child never ends, status stays 0
    // and the check below fails.
    while (::waitpid(pid, &status, WNOHANG) == 0 && clock.elapsed() < HANG_MS)
        QTest::qWait(10);
    // The child must end by SIGINT itself, as a shell expects, and not by calling exit with a
    // code.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    // The pseudo-terminal's settings outlast the child, so reading them from the master shows what
    // the program left behind.
    QCOMPARE(::tcgetattr(master, &t), 0);
    QVERIFY2(t.c_lflag & ECHO, "the terminal was left without echo");
    ::close(master);
    QTest::qWait(100);
    // The Ctrl+C came before any request went out, so the simulator received no frames at all.
    QVERIFY(sim->received_frames().isEmpty()); // nothing asked, nothing written
}

// ---------------------------------------------------------------------------

void TestCliProcess::a_file_size_limit_ends_a_recording_after_a_whole_row()
{
    const QString file = dir.filePath("limited.txt");
    QProcess process;
    // The environment is set by hand here because the child is a shell, which passes it on to the
    // program it execs.
    process.setProcessEnvironment(environment());
    // Two blocks of 512 bytes: some thirty rows.
    process.start("/bin/sh",
                  {"-c", "ulimit -f 2 && exec \"$0\" \"$@\"", CLI, "record", "--port", port,
                   "--items", "density,pressure", "--rate", "0.05", "--out", file});
    // The shell sets ulimit -f 2, and exec then replaces the shell with the program, with $0 as
    // the program's path and $@ as its arguments, so the limit applies to the program itself.
    QVERIFY(process.waitForStarted());
    QVERIFY(ended(process));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Hitting the size limit must end the run with code 2 and a message that the last whole row
    // was kept.
    QVERIFY2(process.exitCode() == 2, qPrintable(err));
    QVERIFY2(err.contains("cannot be written") && err.contains("last whole row"), qPrintable(err));
    int rows = 0, empty = 0;
    const QByteArray bytes = file_bytes(file);
    // 1024 bytes is the two 512-byte blocks that the limit allows.
    QVERIFY(bytes.size() <= 1024);
    QVERIFY2(whole_rows(bytes, 2, &rows, &empty), bytes.constData());
    QVERIFY(rows >= 5);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestCliProcess)
#include "tst_cli_process.moc"
