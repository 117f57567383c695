// The tool's writes in the change history, against the simulated processor
// over a real pseudo-terminal: each write and restore is one change set with
// its kind, file hash and outcomes; `history` lists them and
// `verify-history` finds an edited line, prints the head and checks one kept
// elsewhere, and never calls damage intact; a history that cannot be
// written (a link in its place, a damaged end) stops nothing; a team's
// folder holds it when named.
#include "cli.h"
#include "cli_run.h"
#include "config_test_support.h"
#include "history_store.h"
#include "link_check.h"
#include "simulated_processor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

using cli_test::Result;
using cli_test::run;

// The item records of a log's change sets, by set index then item id.
QVector<QHash<int, QJsonObject>> items_by_set(const history::Log &log)
{
    // A set record opens a new hash, and each later item record goes into the newest set, keyed by
    // its "item" field. A record with no item field gets -1, which is how the restore test finds
    // the refused file's record. Items before the first set are dropped, and a repeated id
    // replaces the earlier record.
    QVector<QHash<int, QJsonObject>> sets;
    for (const history::Record &r : log.records) {
        if (r.type() == "set")
            sets.append(QHash<int, QJsonObject>());
        else if (r.type() == "item" && !sets.isEmpty())
            sets.last().insert(r.data.value("item").toInt(-1), r.data);
    }
    return sets;
}

// The data of every set record, in file order.
QVector<QJsonObject> headers(const history::Log &log)
{
    QVector<QJsonObject> out;
    for (const history::Record &r : log.records)
        if (r.type() == "set")
            out.append(r.data);
    return out;
}

} // namespace

// init() gives each test its own data home, share-1, share-2 and so on, so every test starts with
// no history. It also sets the identification items, so the history is always named SN-HIST.
class TestCliHistory : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimulatedProcessor> sim;
    QString port;
    // Numbers the data homes. Counting up keeps every test's folder distinct.
    int run_number = 0;

    QString password_file(const QString &password)
    {
        const QString path = dir.filePath("password");
        config_test::write_file(path, password.toUtf8() + '\n');
        return path;
    }
    // The history for serial SN-HIST, the serial that init() puts in item 6. A new HistoryStore is
    // made on each call.
    history::Log log() const { return history::HistoryStore().read("SN-HIST"); }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(dir.isValid());
    }
    void init()
    {
        // A new folder for each test, so a history written in one test never appears in another.
        qputenv("XDG_DATA_HOME", dir.filePath(QString("share-%1").arg(++run_number)).toLocal8Bit());
        sim.reset(new SimulatedProcessor);
        QVERIFY(sim->start());
        port = sim->device_path();
        // The header checks show how these are used: item 6 names the history, item 5 is the
        // processor serial and item 223 is the tag.
        sim->set_item_text(6, "SN-HIST");
        sim->set_item_text(5, "P-77");
        sim->set_item_text(223, "TAG-1");
    }
    void cleanup()
    {
        sim.reset();
        // Cleared because the team-folder test sets it.
        qunsetenv("VAROLUX_HISTORY_DIR");
    }

    void a_write_is_one_change_set_named_by_reads_of_the_identification();
    void restores_name_their_file_and_record_refusals();
    void history_lists_the_sets_and_verify_history_finds_an_edit();
    void an_unwritable_history_stops_nothing_and_is_told_once();
    void verify_history_prints_the_head_and_checks_one_kept();
    void verify_history_never_calls_damage_intact_data();
    void verify_history_never_calls_damage_intact();
    void a_file_not_the_historys_own_stops_no_write_data();
    void a_file_not_the_historys_own_stops_no_write();
    void a_team_folder_holds_the_history();
    void the_history_commands_need_no_port_data();
    void the_history_commands_need_no_port();
    void the_tool_says_the_historys_word_data();
    void the_tool_says_the_historys_word();
    void written_values_are_recorded_as_the_user_sees_them_data();
    void written_values_are_recorded_as_the_user_sees_them();
};

void TestCliHistory::a_write_is_one_change_set_named_by_reads_of_the_identification()
{
    // One value the processor keeps, one it takes, one whose write and
    // read-back are never answered.
    sim->set_item_text(179, "1");
    // Keeps item 179 at 1 whatever is written to it.
    sim->pin_item(179);
    SimulatedProcessor::Faults faults;
    // Item 207 gets no answer, to its write or to its read-back.
    faults.unanswered = {207};
    sim->set_faults(faults);
    const Result r = run({"write", "--port", port, "density_meter_factor=2", "lcd_screen1_line1=71",
                          "lcd_screen1_line2=70"});
    QCOMPARE(r.code, 3); // the lost one decides

    // Only the identification and each written item (as found) are read
    // before the writes.
    const QList<QByteArray> frames = sim->received_frames();
    QSet<int> before_writes;
    // Collects the ids read before the first write frame, stopping at that frame.
    for (const QByteArray &frame : frames) {
        char command = 0;
        const int id = config_test::frame_id(frame, &command);
        if (command == 'W')
            break;
        before_writes << id;
    }
    // The three identification items plus the three written items. A read of anything else, such
    // as a whole configuration, fails here.
    QCOMPARE(before_writes, (QSet<int>{5, 6, 223, 179, 206, 207}));

    const history::Log log = this->log();
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    const QVector<QJsonObject> sets = headers(log);
    QCOMPARE(sets.size(), 1);
    const QJsonObject &h = sets.first();
    QCOMPARE(h.value("kind").toString(), QString("varolux-cli write"));
    QCOMPARE(h.value("level").toString(), QString("User"));
    QCOMPARE(h.value("port").toString(), port);
    QCOMPARE(h.value("serial").toString(), QString("SN-HIST"));
    QCOMPARE(h.value("processor_serial").toString(), QString("P-77"));
    QCOMPARE(h.value("tag").toString(), QString("TAG-1"));
    QVERIFY(!h.value("version").toString().isEmpty());
    // time must parse as ISO with milliseconds.
    QVERIFY(QDateTime::fromString(h.value("time").toString(), Qt::ISODateWithMs).isValid());
    const QJsonObject totals = h.value("totals").toObject();
    // All three attempts count as written, even the one lost and the one not taken.
    QCOMPARE(totals.value("written").toInt(), 3);

    const QHash<int, QJsonObject> items = items_by_set(log).first();
    QCOMPARE(items.value(179).value("outcome").toString(), QString("not taken"));
    // read_back shows that the processor kept 1, while value below records the 2 that was asked
    // for.
    QCOMPARE(items.value(179).value("read_back").toString(), QString("1"));
    QCOMPARE(items.value(206).value("outcome").toString(), QString("confirmed"));
    QCOMPARE(items.value(207).value("outcome").toString(), QString("lost"));
    // Before: each item as found just before it was written; the one that
    // never answers stays unknown.
    QCOMPARE(items.value(179).value("before").toString(), QString("1"));
    QVERIFY(items.value(206).value("before").toString() != QString("unknown"));
    QCOMPARE(items.value(207).value("before").toString(), QString("unknown"));
    QCOMPARE(items.value(179).value("value").toString(), QString("2"));
}

void TestCliHistory::restores_name_their_file_and_record_refusals()
{
    const QString file = dir.filePath("backup.xml");
    // No --force, because this test's folder has no such file yet.
    QCOMPARE(run({"backup", "--port", port, file}).code, 0);
    const QString held = sim->item_text(179);
    sim->set_item_text(179, "0.95");
    // Trimmed so it matches the text form the history records for "before".
    const QString found = sim->item_text(179).trimmed(); // as the processor renders it
    Result r = run({"restore", "--port", port, file});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    // A file the checks refuse: nothing is sent, the refusal is recorded.
    const QString bad = dir.filePath("bad.xml");
    // Replaces everything from the opening tag up to the closing tag, so
    // "<density_meter_factor>1</density_meter_factor>" becomes
    // "<density_meter_factor>abc</density_meter_factor>".
    QByteArray bytes = config_test::file_bytes(file);
    const int at = bytes.indexOf("<density_meter_factor>");
    QVERIFY(at >= 0);
    const int end = bytes.indexOf("</density_meter_factor>", at);
    bytes.replace(at, end - at, "<density_meter_factor>abc");
    config_test::write_file(bad, bytes);
    // Cleared so that the count below covers only the refused restore.
    sim->clear_received_frames();
    r = run({"restore", "--port", port, bad});
    // The refused file ends with code 1 and sends no write frame.
    QCOMPARE(r.code, 1);
    QCOMPARE(config_test::write_frames(sim->received_frames()), 0);

    const history::Log log = this->log();
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    const QVector<QJsonObject> sets = headers(log);
    QCOMPARE(sets.size(), 2);
    // Both runs are restore sets. Each names its file by absolute path and records the file's
    // SHA-256 as lowercase hex, which is what toHex gives.
    for (int s = 0; s < 2; ++s) {
        const QString path = s == 0 ? file : bad;
        QCOMPARE(sets[s].value("kind").toString(), QString("varolux-cli restore"));
        QCOMPARE(sets[s].value("file").toString(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(sets[s].value("file_sha256").toString().toLatin1(),
                 QCryptographicHash::hash(config_test::file_bytes(path), QCryptographicHash::Sha256)
                     .toHex());
    }
    const QJsonObject written = items_by_set(log).first().value(179);
    QCOMPARE(written.value("outcome").toString(), QString("confirmed"));
    // "before" is the 0.95 found just before the restore wrote.
    QCOMPARE(written.value("before").toString(), found);
    QCOMPARE(sim->item_text(179), held);

    QCOMPARE(sets[1].value("totals").toObject().value("refused").toInt(), 1);
    QCOMPARE(sets[1].value("totals").toObject().value("written").toInt(), 0);
    // The refusal record has no item id, so it sits under -1.
    const QJsonObject refused = items_by_set(log).last().value(-1);
    QCOMPARE(refused.value("outcome").toString(), QString("refused"));
    QVERIFY(!refused.value("reason").toString().isEmpty());
}

void TestCliHistory::history_lists_the_sets_and_verify_history_finds_an_edit()
{
    // Two successful writes make two sets.
    QCOMPARE(run({"write", "--port", port, "density_meter_factor=1.5"}).code, 0);
    QCOMPARE(run({"write", "--port", port, "lcd_screen1_line1=71"}).code, 0);

    Result r = run({"history", "--json"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // history --json prints one line per set.
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(first.value("kind").toString(), QString("varolux-cli write"));
    QCOMPARE(first.value("history").toString(), QString("SN-HIST"));
    QCOMPARE(first.value("trusted").toBool(), true);
    const QJsonObject item = first.value("items").toArray().first().toObject();
    QCOMPARE(item.value("item").toInt(), 179);
    QCOMPARE(item.value("outcome").toString(), QString("confirmed"));
    // The chain fields prev and seq stay out of the listing.
    QVERIFY(!item.contains("prev") && !item.contains("seq"));

    // A --since far in the future matches nothing but still ends with code 0.
    r = run({"history", "--serial", "SN-HIST", "--since", "2999-01-01"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.isEmpty());
    // An unknown serial is a usage error (code 2).
    QCOMPARE(run({"history", "--serial", "SN-NONE"}).code, 2);
    r = run({"history"});
    QVERIFY(r.out.contains("varolux-cli write") && r.out.contains("density_meter_factor"));

    r = run({"verify-history"});
    QCOMPARE(r.code, 0);
    // The record count covers both writes.
    QVERIFY2(r.out.contains("intact, 6 records"), qPrintable(r.out));

    // The first set's item (line 2) says another value was written.
    const QString path = history::HistoryStore().path_of("SN-HIST");
    QByteArray bytes = config_test::file_bytes(path);
    QList<QByteArray> file_lines = bytes.split('\n');
    QVERIFY(file_lines[1].contains("\"value\":\"1.5\""));
    file_lines[1].replace("\"value\":\"1.5\"", "\"value\":\"1.6\"");
    config_test::write_file(path, file_lines.join('\n'));
    r = run({"verify-history"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(path) && r.out.contains("record 2 (line 2)"), qPrintable(r.out));
    r = run({"verify-history", "--json"});
    QCOMPARE(r.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("intact").toBool(), false);
    QCOMPARE(o.value("broken_record").toInt(), 2);

    // A line cut short is a note, not a break.
    file_lines[1].replace("\"value\":\"1.6\"", "\"value\":\"1.5\"");
    file_lines.last() = file_lines[1].left(20);
    config_test::write_file(path, file_lines.join('\n'));
    r = run({"verify-history"});
    QVERIFY2(r.code == 0, qPrintable(r.out));
    QVERIFY(r.out.contains("note: Line 7 was cut short"));
}

void TestCliHistory::an_unwritable_history_stops_nothing_and_is_told_once()
{
    const QString blocked = dir.filePath("blocked");
    // A regular file as the data home, so no history folder can be made under it.
    config_test::write_file(blocked, "not a folder");
    qputenv("XDG_DATA_HOME", blocked.toLocal8Bit());
    const Result r =
        run({"write", "--port", port, "density_meter_factor=1.5", "lcd_screen1_line1=71"});
    // The writes still happen and succeed. Only the history is lost.
    QCOMPARE(r.code, 0);
    QCOMPARE(sim->item_text(179), QString("1.5"));
    QCOMPARE(r.out.count("\tconfirmed"), 2);
    // One stderr line for two written items: the failure is told once, not once per item.
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("change history cannot be written") && r.err.contains(blocked),
             qPrintable(r.err));
}

void TestCliHistory::verify_history_prints_the_head_and_checks_one_kept()
{
    QCOMPARE(run({"write", "--port", port, "density_meter_factor=1.5"}).code, 0);
    // The head and the file size after the first write, kept for the checks below.
    const history::Head first = history::HistoryStore().head("SN-HIST");
    const QString path = history::HistoryStore().path_of("SN-HIST");
    const qint64 size = QFileInfo(path).size();
    QCOMPARE(run({"write", "--port", port, "lcd_screen1_line1=71"}).code, 0);

    Result r = run({"verify-history", "--json"});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonObject head = o.value("head").toObject();
    // Sequence 6 after the two writes. The hash has 64 characters.
    QCOMPARE(head.value("seq").toInt(), 6);
    QCOMPARE(head.value("hash").toString().size(), 64);
    // The "seq:hash" text that --head takes, for example "6:" followed by the 64 characters.
    const QString kept = QString("%1:%2").arg(6).arg(head.value("hash").toString());
    r = run({"verify-history"});
    QVERIFY2(r.out.contains("head " + kept), qPrintable(r.out));

    // Any head the file still holds, the newest or one before it.
    QCOMPARE(run({"verify-history", "--serial", "SN-HIST", "--head", kept}).code, 0);
    QCOMPARE(run({"verify-history", "--serial", "SN-HIST", "--head", first.text()}).code, 0);
    // --head without --serial is a usage error.
    QCOMPARE(run({"verify-history", "--head", kept}).code, 2);
    // A head whose hash is not the file's is a usage error, not a break.
    QCOMPARE(run({"verify-history", "--serial", "SN-HIST", "--head", "6:abc"}).code, 2);

    // The last set cut off: the chain alone cannot tell, the head kept can.
    QFile file(path);
    // Cuts the file back to its size after the first write, removing the second set whole. The
    // remaining chain is still valid, so only the kept head can expose the cut.
    QVERIFY(file.resize(size));
    QCOMPARE(run({"verify-history", "--serial", "SN-HIST"}).code, 0);
    r = run({"verify-history", "--serial", "SN-HIST", "--head", kept});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains("record 6 of the head kept is not in the file"), qPrintable(r.out));
    r = run({"verify-history", "--serial", "SN-HIST", "--head", kept, "--json"});
    // toBool(true) defaults to true, so a missing "held" fails the comparison.
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8())
                 .object()
                 .value("head_kept")
                 .toObject()
                 .value("held")
                 .toBool(true),
             false);
}

void TestCliHistory::verify_history_never_calls_damage_intact_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("empty file") << "empty"
                                << "holds no record";
    QTest::newRow("garbage") << "garbage"
                             << "is not a record";
    QTest::newRow("symbolic link") << "link"
                                   << "symbolic link";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
}

void TestCliHistory::verify_history_never_calls_damage_intact()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const history::HistoryStore store;
    // The store's folder must exist, so the link and the folder below can be made inside it.
    QVERIFY(QDir().mkpath(store.folder()));
    const QString path = store.path_of("SN-X");
    if (kind == "empty")
        config_test::write_file(path, QByteArray());
    else if (kind == "garbage")
        config_test::write_file(path, "rm -rf /\n$(id)\n");
    else if (kind == "link")
        QVERIFY(QFile::link(dir.filePath("password"), path));
    else
        QVERIFY(QDir().mkpath(path));
    config_test::write_file(dir.filePath("password"), "{}\n");
    const Result r = run({"verify-history", "--serial", "SN-X"});
    // Every kind is reported with code 1, names the path and the reason, and never uses the word
    // "intact".
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains(path) && r.out.contains(says) && !r.out.contains("intact"),
             qPrintable(r.out));
    // toBool(true) defaults to true, so a missing "intact" key fails the comparison.
    QCOMPARE(
        QJsonDocument::fromJson(run({"verify-history", "--serial", "SN-X", "--json"}).out.toUtf8())
            .object()
            .value("intact")
            .toBool(true),
        false);
}

void TestCliHistory::a_file_not_the_historys_own_stops_no_write_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    // Appending through it would put a tag like $(id) into a shell's start
    // file.
    QTest::newRow("symbolic link to a shell's start file") << "link"
                                                           << "symbolic link";
    // `truncate -s +3G` on a history: read from its end, never whole.
    QTest::newRow("3 GB of damage after the records") << "damage"
                                                      << "damaged";
}

void TestCliHistory::a_file_not_the_historys_own_stops_no_write()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    const history::HistoryStore store;
    const QString path = store.path_of("SN-HIST");
    const QString bashrc = dir.filePath("bashrc");
    config_test::write_file(bashrc, "alias ll='ls -l'\n");
    if (kind == "link") {
        QVERIFY(QDir().mkpath(store.folder()));
        // The history's path becomes a link to that file.
        QVERIFY(QFile::link(bashrc, path));
    } else {
        // A first write creates the history, which then grows by 3 GiB (3 << 30 = 3221225472
        // bytes) past the records.
        QCOMPARE(run({"write", "--port", port, "lcd_screen1_line1=70"}).code, 0);
        QFile file(path);
        QVERIFY(file.resize(file.size() + (qint64(3) << 30)));
    }
    // The size before the run, which the run must leave unchanged.
    const qint64 size = QFileInfo(path).size();
    const Result r =
        run({"write", "--port", port, "density_meter_factor=1.5", "lcd_screen1_line1=71"});
    QCOMPARE(r.code, 0);
    QCOMPARE(sim->item_text(179), QString("1.5"));
    // Both writes are confirmed although the history is refused.
    QCOMPARE(r.out.count("\tconfirmed"), 2);
    QCOMPARE(r.err.count('\n'), 1);
    QVERIFY2(r.err.contains("change history cannot be written") && r.err.contains(path) &&
                 r.err.contains(says),
             qPrintable(r.err));
    // The link's target is untouched.
    QCOMPARE(config_test::file_bytes(bashrc), QByteArray("alias ll='ls -l'\n"));
    QCOMPARE(QFileInfo(path).size(), size);
}

void TestCliHistory::a_team_folder_holds_the_history()
{
    const QString team = dir.filePath("team-history");
    // A named history folder takes the place of the data home.
    qputenv("VAROLUX_HISTORY_DIR", team.toLocal8Bit());
    QCOMPARE(run({"write", "--port", port, "density_meter_factor=1.5"}).code, 0);
    QVERIFY(QFileInfo(team + "/SN-HIST.jsonl").isFile());
    // Nothing is created under the data home.
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/varolux"));
    // history reads from the same team folder.
    const Result r = run({"history", "--json"});
    QCOMPARE(r.code, 0);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("history").toString(),
             QString("SN-HIST"));
}

void TestCliHistory::the_history_commands_need_no_port_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("history") << "history";
    QTest::newRow("verify-history") << "verify-history";
}

void TestCliHistory::the_history_commands_need_no_port()
{
    QFETCH(QString, command);
    Result r = run({command, "--help"});
    QCOMPARE(r.code, 0);
    // The command's help names --serial.
    QVERIFY2(r.out.contains("--serial"), qPrintable(r.out));
    // No history yet: nothing to list or to doubt.
    r = run({command});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("no change history"));
    // --port is not an option of these commands, so giving it ends with code 2.
    QCOMPARE(run({command, "--port", port}).code, 2);
    // The general help lists each command with its --serial form.
    QVERIFY(run({"--help"}).out.contains(command + " [--serial SN]"));
}

void TestCliHistory::the_tool_says_the_historys_word_data()
{
    QTest::addColumn<bool>("ack_lost"); // the acknowledgement never comes back
    QTest::addColumn<bool>("kept");     // the processor keeps its own value
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("code");
    // The codes follow the word: confirmed is 0, not taken is 1 and lost is 3.
    QTest::newRow("acknowledged, read back as written") << false << false << "confirmed" << 0;
    // The processor holds the value: the read-back proves what the missing
    // acknowledgement cannot.
    QTest::newRow("acknowledgement lost, read back as written")
        << true << false << "confirmed" << 0;
    QTest::newRow("acknowledgement lost, read back as before") << true << true << "lost" << 3;
    QTest::newRow("acknowledged, read back as before") << false << true << "not taken" << 1;
}

void TestCliHistory::the_tool_says_the_historys_word()
{
    QFETCH(bool, ack_lost);
    QFETCH(bool, kept);
    QFETCH(QString, word);
    QFETCH(int, code);
    sim->set_item_text(179, "1");
    // A pinned item keeps its 1, so the read-back shows the write was not taken.
    if (kept)
        sim->pin_item(179);
    SimulatedProcessor::Faults faults;
    // Only 179's acknowledgement is withheld. The read-back still answers.
    if (ack_lost)
        faults.unacknowledged = {179};
    sim->set_faults(faults);
    const Result r = run({"write", "--port", port, "density_meter_factor=2"});
    QCOMPARE(r.code, code);
    // Takes the fourth tab field and cuts it at the first " (", so "x\ty\tz\tlost (…)" gives
    // "lost". The printed word must match the one in the history.
    QCOMPARE(r.out.trimmed().section('\t', 3).section(" (", 0, 0), word);
    const QJsonObject item = items_by_set(log()).first().value(179);
    QCOMPARE(item.value("outcome").toString(), word);
    // The value found before the write is 1 in every row.
    QCOMPARE(item.value("before").toString(), QString("1"));
}

void TestCliHistory::written_values_are_recorded_as_the_user_sees_them_data()
{
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("engineering"); // empty: as the processor renders it
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("level");
    // Rows with an empty engineering column expect the simulator's own text for the item. The unit
    // column is what the history must record beside it.
    QTest::newRow("range in the processor's unit") << "fluid_temp_min=-40" << 51 << ""
                                                   << "Fahrenheit"
                                                   << "Administrator";
    QTest::newRow("pressure range") << "aux1_fluid_pressure_max=250" << 228 << ""
                                    << "psi"
                                    << "Administrator";
    QTest::newRow("text") << "tag_number=LINE 7" << 223 << "LINE 7"
                          << ""
                          << "Factory";
    QTest::newRow("alarm source by name") << "alarm_item_1=65" << 288 << "Fluid Temp"
                                          << ""
                                          << "Administrator";
    QTest::newRow("meter type by name") << "meter_type=1" << 4 << "JDL"
                                        << ""
                                        << "Factory";
}

void TestCliHistory::written_values_are_recorded_as_the_user_sees_them()
{
    QFETCH(QString, assignment);
    QFETCH(int, id);
    QFETCH(QString, engineering);
    QFETCH(QString, unit);
    QFETCH(QString, level);
    // Factory-level rows need one password and the others another. The row's level decides which
    // one is written to the password file.
    const QString password = level == "Factory" ? "QZB7351" : "WolKeriv";
    const Result r =
        run({"write", "--port", port, "--password-file", password_file(password), assignment});
    QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
    // The expected text is what the processor now holds for the item, trimmed.
    if (engineering.isEmpty())
        engineering = sim->item_text(id).trimmed();
    const QJsonObject item = items_by_set(log()).first().value(id);
    QCOMPARE(item.value("engineering").toString(), engineering);
    QCOMPARE(item.value("unit").toString(), unit);
    // The unit key appears only when a unit applies.
    QCOMPARE(item.contains("unit"), !unit.isEmpty());
    QCOMPARE(item.value("outcome").toString(), QString("confirmed"));
    // The set records the level that the password opened.
    QCOMPARE(headers(log()).first().value("level").toString(), level);
}

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
