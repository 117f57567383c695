// The history file on its own: the chain finds an edited, removed or added
// record (the newest included) at the record where trust ends, a head kept
// elsewhere finds what the chain alone cannot, a line cut by a crash is
// skipped without hiding what follows, outcomes written after their intent
// are read into their set, a file of any size costs the same to append to,
// a file that is not the history's own is refused, and two writers on one
// file (two threads, two programs) interleave whole change sets.
#include "history_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace history;

namespace {

// A change set of `items` item records after its header.
QVector<QJsonObject> change_set(const QString &name, int items)
{
    QVector<QJsonObject> set{{{"type", "set"}, {"set", name}, {"kind", "Main Save"}}};
    for (int i = 0; i < items; ++i)
        set.append(
            {{"type", "item"}, {"set", name}, {"item", i + 1}, {"value", QString::number(i)}});
    return set;
}

QList<QByteArray> lines_of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray config_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_lines(const QString &path, const QList<QByteArray> &lines, bool last_newline = true)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray all = lines.join('\n');
    if (last_newline)
        all += '\n';
    return f.write(all) == all.size();
}

// The chain of `lines` computed anew, as a short script that knows the
// format would: what only a head kept elsewhere can catch.
QList<QByteArray> rechained(const QList<QByteArray> &lines, QByteArray prev = QByteArray(),
                            qint64 seq = 0)
{
    QList<QByteArray> out;
    for (const QByteArray &line : lines) {
        QJsonObject o = QJsonDocument::fromJson(line).object();
        o.remove("hash");
        o["seq"] = double(++seq);
        o["prev"] = QString::fromLatin1(prev);
        QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        body.chop(1);
        prev = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        out << body + ",\"hash\":\"" + prev + "\"}";
    }
    return out;
}

long max_rss_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The header and item records of a set written ahead, as the recorder
// writes them, by a program that is `writer`.
QVector<QJsonObject> intent(const QString &name, int items, const QJsonObject &writer)
{
    QVector<QJsonObject> set{{{"type", "set"},
                              {"set", name},
                              {"kind", "Writes"},
                              {"time", utc_now()},
                              {"writer", writer}}};
    for (int i = 1; i <= items; ++i)
        set.append({{"type", "item"},
                    {"set", name},
                    {"write", i},
                    {"item", 100 + i},
                    {"value", QString::number(i)},
                    {"outcome", "pending"}});
    return set;
}

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup()
    {
        for (const QFileInfo &entry :
             QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
    }

    void the_line_hash_is_sha256_data();
    void the_line_hash_is_sha256();
    void sets_read_back_in_order_with_an_intact_chain();
    void tampering_is_found_at_the_record_where_trust_ends_data();
    void tampering_is_found_at_the_record_where_trust_ends();
    void item_bodies_read_later_are_the_records_read_whole();
    void a_cut_last_line_is_skipped_and_the_next_set_appends_cleanly();
    void two_writers_interleave_whole_sets();
    void two_programs_append_at_once();
    void an_unwritable_folder_is_told_and_nothing_is_written();
    void what_the_chain_finds_alone_and_what_needs_a_head_data();
    void what_the_chain_finds_alone_and_what_needs_a_head();
    void files_of_the_first_format_still_read_and_verify();
    void damage_and_empty_files_are_never_intact_data();
    void damage_and_empty_files_are_never_intact();
    void a_file_of_any_size_costs_the_same_to_append_to_data();
    void a_file_of_any_size_costs_the_same_to_append_to();
    void a_file_that_is_not_the_historys_own_is_refused_data();
    void a_file_that_is_not_the_historys_own_is_refused();
    void the_folder_and_files_are_private_unless_shared();
    void outcomes_are_read_into_their_set_data();
    void outcomes_are_read_into_their_set();
};

void TestHistoryStore::the_line_hash_is_sha256_data()
{
    // Lengths about the 64-byte blocks and the 9 bytes the padding needs.
    QTest::addColumn<int>("length");
    for (int length : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4099})
        QTest::addRow("%d bytes", length) << length;
}

void TestHistoryStore::the_line_hash_is_sha256()
{
    QFETCH(int, length);
    QByteArray line(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        line[i] = char((i * 131 + length * 7) & 0xff);
    QCOMPARE(line_hash(line), QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex());
}

void TestHistoryStore::sets_read_back_in_order_with_an_intact_chain()
{
    HistoryStore store(dir.path());
    QVERIFY(store.append("SN 1/2", change_set("a", 2)));
    QVERIFY(store.append("SN 1/2", change_set("b", 1)));
    QCOMPARE(store.serials(), QStringList{"SN_1_2"});
    const Log log = store.read("SN 1/2");
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(log.records.size(), 5);
    QCOMPARE(log.records[3].set(), QString("b"));
    QCOMPARE(log.records[4].data.value("seq").toInt(), 5);
    QVERIFY(log.notes.isEmpty());
}

void TestHistoryStore::tampering_is_found_at_the_record_where_trust_ends_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("line"); // 0-based line touched
    QTest::addColumn<int>("broken_from");

    // Records 0..8 (three sets of three).
    QTest::newRow("value edited") << "edit" << 4 << 4;
    QTest::newRow("first record edited") << "edit" << 0 << 0;
    QTest::newRow("line removed") << "remove" << 4 << 4;
    QTest::newRow("first line removed") << "remove" << 0 << 0;
    QTest::newRow("line repeated") << "repeat" << 4 << 5;
    QTest::newRow("line made garbage") << "garbage" << 4 << 4;
}

void TestHistoryStore::tampering_is_found_at_the_record_where_trust_ends()
{
    QFETCH(QString, change);
    QFETCH(int, line);
    QFETCH(int, broken_from);

    HistoryStore store(dir.path());
    for (const char *name : {"a", "b", "c"})
        QVERIFY(store.append("7", change_set(name, 2)));
    const QString path = store.path_of("7");
    QList<QByteArray> lines = lines_of(path);
    QCOMPARE(lines.size(), 9);
    if (change == "edit")
        lines[line]
            .replace("\"kind\":\"Main Save\"", "\"kind\":\"Main Sav\"")
            .replace("\"value\":\"0\"", "\"value\":\"9\"");
    else if (change == "remove")
        lines.removeAt(line);
    else if (change == "repeat")
        lines.insert(line + 1, lines[line]);
    else
        lines[line] = "{\"type\":\"item\",";
    QVERIFY(write_lines(path, lines));

    // Also with the item records' bodies left for later, as the dialog
    // reads a history.
    for (const auto detail : {HistoryStore::Detail::Whole, HistoryStore::Detail::Headers}) {
        const Log log = store.read("7", detail);
        QVERIFY(!log.intact());
        QCOMPARE(log.broken_from, broken_from);
        QVERIFY(!log.broken_reason.isEmpty());
        for (int i = 0; i < log.records.size(); ++i)
            QCOMPARE(log.records[i].trusted, i < broken_from);
    }
}

void TestHistoryStore::item_bodies_read_later_are_the_records_read_whole()
{
    HistoryStore store(dir.path());
    QVERIFY(store.append("7", change_set("a", 2)));
    // Texts the quick check leaves to the full parser: escapes, characters
    // beyond ASCII, nested values, and a first record that names a cut line.
    QVector<QJsonObject> odd = change_set("b", 3);
    odd[1].insert("name", QString::fromUtf8("Temp \xc2\xb0"
                                            "F \"quoted\"\n"));
    odd[2].insert("totals", QJsonObject{{"written", 1}});
    odd[3].insert("before", QJsonValue::Null);
    QVERIFY(store.append("7", odd));
    const QString path = store.path_of("7");
    QList<QByteArray> lines = lines_of(path);
    lines.last().truncate(10);
    QVERIFY(write_lines(path, lines, false));
    QVERIFY(store.append("7", {change_set("c", 1)[1]})); // an item first, naming the cut

    const Log whole = store.read("7");
    Log later = store.read("7", HistoryStore::Detail::Headers);
    QVERIFY2(whole.intact(), qPrintable(whole.broken_reason));
    QVERIFY2(later.intact(), qPrintable(later.broken_reason));
    QCOMPARE(later.notes, whole.notes);
    QCOMPARE(later.records.size(), whole.records.size());
    for (int i = 0; i < whole.records.size(); ++i) {
        QCOMPARE(later.records[i].line, whole.records[i].line);
        QCOMPARE(later.records[i].type(), whole.records[i].type());
        QCOMPARE(later.records[i].set(), whole.records[i].set());
        QCOMPARE(later.full(i), whole.records[i].data);
    }
}

void TestHistoryStore::a_cut_last_line_is_skipped_and_the_next_set_appends_cleanly()
{
    HistoryStore store(dir.path());
    QVERIFY(store.append("7", change_set("a", 2)));
    QVERIFY(store.append("7", change_set("b", 2)));
    const QString path = store.path_of("7");
    QList<QByteArray> lines = lines_of(path);
    lines.last().truncate(lines.last().size() / 2); // a crash in the middle of the last line
    QVERIFY(write_lines(path, lines, false));

    Log log = store.read("7");
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(log.records.size(), 5);
    QCOMPARE(log.notes.size(), 1);
    QVERIFY(log.notes.first().contains("6"));

    QVERIFY(store.append("7", change_set("c", 1)));
    log = store.read("7");
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(log.records.size(), 7);
    QCOMPARE(log.records[5].set(), QString("c"));
    QCOMPARE(log.records[5].line, 7); // the cut line stays a line of its own
    QCOMPARE(log.notes.size(), 1);

    // The note that vouches for the cut line is no licence to edit it.
    lines = lines_of(path);
    lines[5] = "{\"garbage\"";
    QVERIFY(write_lines(path, lines));
    QVERIFY(!store.read("7").intact());
}

void TestHistoryStore::two_writers_interleave_whole_sets()
{
    // Each writer has a store of its own, as two programs would, and each
    // opens the file anew for every set.
    const int sets = 60;
    const int items = 4;
    auto writer = [this](char who) {
        HistoryStore store(dir.path());
        for (int i = 0; i < sets; ++i)
            store.append("7", change_set(QString("%1%2").arg(who).arg(i), items));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const Log log = HistoryStore(dir.path()).read("7");
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(log.records.size(), 2 * sets * (items + 1));
    for (int i = 0; i < log.records.size(); i += items + 1) {
        QCOMPARE(log.records[i].type(), QString("set"));
        for (int k = 1; k <= items; ++k)
            QCOMPARE(log.records[i + k].set(), log.records[i].set());
    }
}

void TestHistoryStore::an_unwritable_folder_is_told_and_nothing_is_written()
{
    // A file where the folder should be stands for any folder that cannot
    // be made or written (permissions do not bind root).
    const QString blocked = dir.filePath("blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    HistoryStore store(blocked + "/history");
    QString error;
    QVERIFY(!store.append("7", change_set("a", 1), &error));
    QVERIFY(error.contains(blocked));
    QVERIFY(store.read("7").records.isEmpty());
}

void TestHistoryStore::two_programs_append_at_once()
{
    // This program again, appending sets of its own while this one does.
    const int sets = 40;
    const int items = 4;
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(),
                {"--append", dir.path(), "b", QString::number(sets)});
    QVERIFY(other.waitForStarted());
    HistoryStore store(dir.path());
    for (int i = 0; i < sets; ++i)
        QVERIFY(store.append("7", change_set(QString("a%1").arg(i), items)));
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 0);

    const Log log = store.read("7");
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(log.records.size(), 2 * sets * (items + 1));
    QSet<QString> names;
    for (int i = 0; i < log.records.size(); i += items + 1) {
        QCOMPARE(log.records[i].type(), QString("set"));
        names.insert(log.records[i].set());
        for (int k = 1; k <= items; ++k)
            QCOMPARE(log.records[i + k].set(), log.records[i].set());
    }
    QCOMPARE(names.size(), 2 * sets);
    // Every seq once, in order: intact() says so, and the head is the last.
    QCOMPARE(log.head.seq, qint64(2 * sets * (items + 1)));
}

void TestHistoryStore::what_the_chain_finds_alone_and_what_needs_a_head_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("intact");    // as the chain alone finds it
    QTest::addColumn<bool>("head_held"); // the head kept before still in the file as kept

    // Three sets of a header and two items: lines 0..8.
    QTest::newRow("newest record edited") << "edit last" << false << true;
    QTest::newRow("newest record's hash taken off") << "strip last" << false << false;
    QTest::newRow("sets reordered") << "reorder" << false << true;
    QTest::newRow("newest record edited, its hash made anew") << "rehash last" << true << false;
    QTest::newRow("last set cut off") << "cut" << true << false;
    QTest::newRow("a set edited and the chain made anew") << "rechain" << true << false;
}

void TestHistoryStore::what_the_chain_finds_alone_and_what_needs_a_head()
{
    QFETCH(QString, change);
    QFETCH(bool, intact);
    QFETCH(bool, head_held);

    HistoryStore store(dir.path());
    for (const char *name : {"a", "b", "c"})
        QVERIFY(store.append("7", change_set(name, 2)));
    const Head kept = store.head("7");
    QCOMPARE(kept.seq, qint64(9));
    const QString path = store.path_of("7");
    QList<QByteArray> lines = lines_of(path);
    // Each record ends in the SHA-256 of its line up to its own hash.
    for (const QByteArray &line : lines) {
        const int at = line.lastIndexOf(",\"hash\":\"");
        QCOMPARE(line.mid(at),
                 ",\"hash\":\"" +
                     QCryptographicHash::hash(line.left(at), QCryptographicHash::Sha256).toHex() +
                     "\"}");
    }
    QCOMPARE(Head::parse(kept.text()).hash, lines.last().right(66).left(64));

    if (change == "edit last") {
        lines.last().replace("\"value\":\"1\"", "\"value\":\"9\"");
    } else if (change == "strip last") {
        lines.last() = lines.last().left(lines.last().lastIndexOf(",\"hash\"")) + "}";
    } else if (change == "reorder") {
        lines = lines.mid(0, 3) + lines.mid(6, 3) + lines.mid(3, 3);
    } else if (change == "rehash last") {
        lines.last().replace("\"value\":\"1\"", "\"value\":\"9\"");
        const QJsonObject before = QJsonDocument::fromJson(lines[7]).object();
        lines.last() =
            rechained({lines.last()}, before.value("hash").toString().toLatin1(), 8).first();
    } else if (change == "cut") {
        lines = lines.mid(0, 6);
    } else {
        lines[4].replace("\"value\":\"0\"", "\"value\":\"9\"");
        lines = rechained(lines);
    }
    QVERIFY(lines.join() != lines_of(path).join());
    QVERIFY(write_lines(path, lines));

    for (const auto detail : {HistoryStore::Detail::Whole, HistoryStore::Detail::Headers,
                              HistoryStore::Detail::Chain}) {
        const Log log = HistoryStore::read_file(path, detail, kept.seq);
        QVERIFY2(log.intact() == intact, qPrintable(change + ": " + log.broken_reason));
        QCOMPARE(log.looked_up.valid() && log.looked_up.hash == kept.hash, head_held);
    }
    if (!intact)
        QCOMPARE(store.read("7").broken_from, change == "reorder" ? 3 : 8);
}

void TestHistoryStore::files_of_the_first_format_still_read_and_verify()
{
    // Records chained by the SHA-256 of the whole line before, with no
    // hash of their own, as the first format wrote them.
    const QString path = HistoryStore(dir.path()).path_of("7");
    QList<QByteArray> old;
    QByteArray prev;
    int seq = 0;
    for (QJsonObject record : change_set("old", 3)) {
        record["seq"] = ++seq;
        record["prev"] = QString::fromLatin1(prev);
        old << QJsonDocument(record).toJson(QJsonDocument::Compact);
        prev = line_hash(old.last());
    }
    QVERIFY(write_lines(path, old));
    HistoryStore store(dir.path());
    QCOMPARE(store.head("7").hash, prev);
    QVERIFY(store.append("7", change_set("new", 1)));

    for (const auto detail : {HistoryStore::Detail::Whole, HistoryStore::Detail::Headers,
                              HistoryStore::Detail::Chain}) {
        const Log log = HistoryStore::read_file(path, detail);
        QVERIFY2(log.intact(), qPrintable(log.broken_reason));
        QCOMPARE(log.chain_records, qint64(6));
        QCOMPARE(log.old_format, qint64(4));
    }
    QCOMPARE(store.read("7").records[4].data.value("prev").toString().toLatin1(), prev);

    // Once records vouch for themselves, one without a hash is one whose
    // hash was taken off.
    QList<QByteArray> lines = lines_of(path);
    lines.last() = lines.last().left(lines.last().lastIndexOf(",\"hash\"")) + "}";
    QVERIFY(write_lines(path, lines));
    QVERIFY(!store.read("7").intact());
    // An edit of an old record still breaks the chain at it.
    lines = lines_of(path);
    lines[1].replace("\"value\":\"0\"", "\"value\":\"5\"");
    QVERIFY(write_lines(path, old.mid(0, 1) + lines.mid(1, 1) + old.mid(2)));
    QCOMPARE(store.read("7").broken_from, 1);
}

void TestHistoryStore::damage_and_empty_files_are_never_intact_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("after_records"); // the content follows a set
    QTest::addColumn<bool>("intact");
    QTest::addColumn<int>("records");

    QTest::newRow("empty") << QByteArray() << false << true << 0;
    QTest::newRow("garbage only") << QByteArray("rm -rf /\nnonsense\n") << false << false << 0;
    QTest::newRow("garbage after the records") << QByteArray("nonsense\n") << true << false << 3;
    QTest::newRow("an empty line after the records") << QByteArray("\n") << true << false << 3;
    QTest::newRow("two cut lines after the records")
        << QByteArray("{\"type\":\"it\n{\"ty") << true << false << 3;
    // What a crash in the middle of an append leaves.
    QTest::newRow("one line cut short") << QByteArray("{\"type\":\"it") << true << true << 3;
}

void TestHistoryStore::damage_and_empty_files_are_never_intact()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, after_records);
    QFETCH(bool, intact);
    QFETCH(int, records);

    HistoryStore store(dir.path());
    const QString path = store.path_of("7");
    if (after_records)
        QVERIFY(store.append("7", change_set("a", 2)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(content), qint64(content.size()));
    file.close();
    for (const auto detail : {HistoryStore::Detail::Whole, HistoryStore::Detail::Chain}) {
        const Log log = HistoryStore::read_file(path, detail);
        QCOMPARE(log.intact(), intact);
        QCOMPARE(log.chain_records, qint64(records));
        QCOMPARE(log.head.seq, qint64(records));
    }
}

void TestHistoryStore::a_file_of_any_size_costs_the_same_to_append_to_data()
{
    QTest::addColumn<bool>("hole_first");
    // A history a co-worker grew with `truncate -s +3G`: 3 GB of nothing
    // after the records. Nothing more is appended to a file whose end
    // holds no record, and the write goes on without it.
    QTest::newRow("3 GB of damage after the records") << false;
    // 3 GB before the records: the history is appended to as any other.
    QTest::newRow("records after 3 GB") << true;
}

void TestHistoryStore::a_file_of_any_size_costs_the_same_to_append_to()
{
    QFETCH(bool, hole_first);
    const qint64 gigabytes = qint64(3) << 30;
    HistoryStore store(dir.path());
    const QString path = store.path_of("7");
    QVERIFY(store.append("7", change_set("a", 2)));
    QVERIFY(store.append("7", change_set("b", 2)));
    const QByteArray records = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QFile file(path);
    if (hole_first) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.resize(gigabytes));
        QVERIFY(file.seek(gigabytes));
        QVERIFY(file.write("\n" + records) == records.size() + 1);
        file.close();
    } else {
        QVERIFY(file.resize(records.size() + gigabytes));
    }
    const long rss = max_rss_kb();

    QString error;
    QCOMPARE(store.append("7", change_set("c", 2), &error), hole_first);
    if (hole_first) {
        QCOMPARE(store.head("7").seq, qint64(9));
    } else {
        QVERIFY2(error.contains(path) && error.contains("damaged"), qPrintable(error));
        QCOMPARE(store.head("7").seq, qint64(0));
    }
    // To show it, the file is too large; its verdict is read a piece at a
    // time.
    const Log shown = store.read("7");
    QVERIFY(!shown.intact() && shown.error.contains("too much"));
    const Log log = HistoryStore::read_file(path, HistoryStore::Detail::Chain);
    QVERIFY(!log.intact());
    QCOMPARE(log.chain_records, qint64(hole_first ? 9 : 6));
    QCOMPARE(log.broken_line, qint64(hole_first ? 1 : 7));
    QVERIFY2(max_rss_kb() - rss < 256 * 1024, "the file was read into memory");
}

void TestHistoryStore::a_file_that_is_not_the_historys_own_is_refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("says");

    QTest::newRow("symbolic link to a file") << "link" << false << "symbolic link";
    QTest::newRow("symbolic link to nothing") << "dangling" << false << "symbolic link";
    QTest::newRow("named pipe") << "fifo" << false << "not a regular file";
    QTest::newRow("folder") << "folder" << false << "not a regular file";
    QTest::newRow("another user's file") << "other" << false << "another user";
    // In a team's folder colleagues' files are the history.
    QTest::newRow("a colleague's file in a shared folder") << "other" << true << "";
}

void TestHistoryStore::a_file_that_is_not_the_historys_own_is_refused()
{
    QFETCH(QString, kind);
    QFETCH(bool, shared);
    QFETCH(QString, says);

    const QString folder = dir.filePath("history");
    QVERIFY(QDir().mkpath(folder));
    HistoryStore store(folder, shared);
    const QString path = store.path_of("7");
    const QString target = dir.filePath("bashrc");
    const QByteArray content = "echo hello\n";
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (kind == "link") {
        QVERIFY(QFile::link(target, path));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir.filePath("nothing"), path));
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        if (geteuid() != 0)
            QSKIP("only root gives a file to another user");
        QVERIFY(QFile::copy(target, path));
        QCOMPARE(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }

    QString error;
    const bool appended = store.append("7", change_set("a", 1), &error);
    QCOMPARE(appended, says.isEmpty());
    if (!appended) {
        QVERIFY2(error.contains(path) && error.contains(says), qPrintable(error));
        const Log log = store.read("7");
        QVERIFY(log.records.isEmpty());
        if (kind != "other")
            QVERIFY(!log.intact());
    }
    QCOMPARE(config_bytes(target), content);
    QVERIFY(!QFile::exists(dir.filePath("nothing")));
}

void TestHistoryStore::the_folder_and_files_are_private_unless_shared()
{
    struct stat st {};
    for (const bool shared : {false, true}) {
        const QString folder = dir.filePath(shared ? "team/history" : "own/history");
        HistoryStore store(folder, shared);
        QVERIFY(store.append("7", change_set("a", 1)));
        QCOMPARE(stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), shared ? 0770 : 0700);
        QCOMPARE(stat(QFile::encodeName(store.path_of("7")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), shared ? 0660 : 0600);
    }
    // A team's folder named for every program of this user.
    qputenv("VAROLUX_HISTORY_DIR", dir.filePath("team/history").toLocal8Bit());
    const HistoryStore team;
    qunsetenv("VAROLUX_HISTORY_DIR");
    QCOMPARE(team.folder(), dir.filePath("team/history"));
    QVERIFY(team.shared());
    QCOMPARE(team.serials(), QStringList{"7"});
    QVERIFY(!HistoryStore().shared());
}

void TestHistoryStore::outcomes_are_read_into_their_set_data()
{
    QTest::addColumn<QString>("end"); // what came after the intent
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("kind");

    QTest::newRow("outcomes") << "outcomes"
                              << "confirmed"
                              << "not taken"
                              << "Main Save";
    QTest::newRow("nothing, its program gone") << "killed"
                                               << "interrupted"
                                               << "interrupted"
                                               << "Writes";
    QTest::newRow("nothing yet, its program running") << "running"
                                                      << "pending"
                                                      << "pending"
                                                      << "Writes";
}

void TestHistoryStore::outcomes_are_read_into_their_set()
{
    QFETCH(QString, end);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, kind);

    HistoryStore store(dir.path());
    QJsonObject writer = this_writer();
    if (end == "killed")
        writer["start"] = -1.0; // another program that had the same number
    QVERIFY(store.append("7", change_set("before", 1)));
    QVERIFY(store.append("7", intent("s", 2, writer)));
    QVERIFY(store.append("7", change_set("meanwhile", 1)));
    if (end == "outcomes")
        QVERIFY(store.append(
            "7", {{{"type", "outcome"},
                   {"set", "s"},
                   {"totals", QJsonObject{{"written", 2}, {"confirmed", 1}, {"not taken", 1}}},
                   {"header", QJsonObject{{"kind", "Main Save"}}},
                   {"writes", QJsonArray{QJsonObject{{"write", 1}, {"outcome", "confirmed"}},
                                         QJsonObject{{"write", 2},
                                                     {"outcome", "not taken"},
                                                     {"read_back", "7"}}}}}}));

    for (const auto detail : {HistoryStore::Detail::Whole, HistoryStore::Detail::Headers}) {
        Log log = store.read("7", detail);
        QVERIFY2(log.intact(), qPrintable(log.broken_reason));
        // The outcome record itself is no line a person reads.
        QCOMPARE(log.records.size(), 7);
        QCOMPARE(log.chain_records, qint64(end == "outcomes" ? 8 : 7));
        const QJsonObject header = log.full(2);
        QCOMPARE(header.value("kind").toString(), kind);
        QCOMPARE(header.value("totals").toObject().value("written").toInt(), 2);
        QCOMPARE(header.value("interrupted").toBool(), end == "killed");
        QCOMPARE(log.full(3).value("outcome").toString(), first);
        QCOMPARE(log.full(4).value("outcome").toString(), second);
        QCOMPARE(log.full(4).value("read_back").toString(), end == "outcomes" ? "7" : "");
        QCOMPARE(log.full(4).value("value").toString(), QString("2"));
        if (end != "outcomes")
            QCOMPARE(header.value("totals").toObject().value(first).toInt(), 2);
    }
}

int main(int argc, char *argv[])
{
    // Started by two_programs_append_at_once: appends sets named <name><n>.
    if (argc == 5 && qstrcmp(argv[1], "--append") == 0) {
        const HistoryStore store(QString::fromLocal8Bit(argv[2]));
        for (int i = 0; i < atoi(argv[4]); ++i)
            if (!store.append("7", change_set(QString("%1%2").arg(argv[3]).arg(i), 4)))
                return 1;
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_store.moc"
