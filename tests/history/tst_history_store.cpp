// The history file on its own: the chain finds an edited, removed or added
// line at the record where trust ends, a line cut by a crash is skipped
// without hiding what follows, and two writers on one file interleave
// whole change sets.
#include "history_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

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

} // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup()
    {
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
    }

    void the_line_hash_is_sha256_data();
    void the_line_hash_is_sha256();
    void sets_read_back_in_order_with_an_intact_chain();
    void tampering_is_found_at_the_record_where_trust_ends_data();
    void tampering_is_found_at_the_record_where_trust_ends();
    void item_bodies_read_later_are_the_records_read_whole();
    void a_cut_last_line_is_skipped_and_the_next_set_appends_cleanly();
    void two_writers_interleave_whole_sets();
    void an_unwritable_folder_is_told_and_nothing_is_written();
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

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
