// The history file on its own: the chain finds an edited, removed or added
// line at the record where trust ends, a line cut by a crash is skipped
// without hiding what follows, and two writers on one file interleave
// whole change sets.
#include "history_store.h"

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

    void sets_read_back_in_order_with_an_intact_chain();
    void tampering_is_found_at_the_record_where_trust_ends_data();
    void tampering_is_found_at_the_record_where_trust_ends();
    void a_cut_last_line_is_skipped_and_the_next_set_appends_cleanly();
    void two_writers_interleave_whole_sets();
    void an_unwritable_folder_is_told_and_nothing_is_written();
};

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

    const Log log = store.read("7");
    QVERIFY(!log.intact());
    QCOMPARE(log.broken_from, broken_from);
    QVERIFY(!log.broken_reason.isEmpty());
    for (int i = 0; i < log.records.size(); ++i)
        QCOMPARE(log.records[i].trusted, i < broken_from);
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
