// The change history at length: how long a history of 100,000 records
// takes to open in the Change History dialog, and what appending one change
// set (ten writes, flushed to disk) costs on a file that long and on a file
// of 3 GB (sparse: a hole, then a short history), which should be the same:
// an append reads only the end of a file. The histories are made in a
// scratch folder beside the working directory, on the disk the program's
// data folder would be on (a tmpfs would make fsync free). Prints each run
// and the median in milliseconds.
#include "change_history_dialog.h"
#include "history_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

QVector<QJsonObject> change_set(int n, int items)
{
    const QString set = QStringLiteral("set-%1").arg(n);
    QVector<QJsonObject> records{
        {{"type", "set"},
         {"set", set},
         {"time", history::utc_now()},
         {"version", "13.2"},
         {"user", "operator"},
         {"level", "Administrator"},
         {"port", "/dev/ttyUSB0"},
         {"serial", "SN-1234567890AB"},
         {"processor_serial", "P-77"},
         {"tag", "FT-101"},
         {"kind", "Input Save"},
         {"totals", QJsonObject{{"written", items}, {"confirmed", items}}}}};
    for (int i = 0; i < items; ++i)
        records.append({{"type", "item"},
                        {"set", set},
                        {"time", history::utc_now()},
                        {"item", 50 + i},
                        {"name", "Fluid Temperature 4mA"},
                        {"before", "-50.000"},
                        {"value", "-40.5"},
                        {"engineering", "-40.500"},
                        {"outcome", "confirmed"}});
    return records;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_history-XXXXXX")));
    if (!dir.isValid()) {
        fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const history::HistoryStore store(dir.path());
    const QString serial = QStringLiteral("SN-1234567890AB");

    // 100,000 records: 9,091 sets of a header and ten items, 1,000 at a time.
    const int records = argc > 1 ? std::max(11, atoi(argv[1])) : 100000;
    const int sets = records / 11;
    for (int done = 0; done < sets;) {
        QVector<QJsonObject> batch;
        for (int k = 0; k < 90 && done < sets; ++k, ++done)
            batch += change_set(done, 10);
        if (!store.append(serial, batch)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(dir.path()));
            return 1;
        }
    }
    printf("history: %d records, %lld bytes\n", sets * 11, QFileInfo(store.path_of(serial)).size());

    // The part of opening that reads the file and checks its chain, with
    // the item records' bodies left for later as the dialog reads them,
    // and in full as the command-line tool does.
    for (const auto detail :
         {history::HistoryStore::Detail::Headers, history::HistoryStore::Detail::Whole}) {
        std::vector<double> reads;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            const history::Log log = store.read(serial, detail);
            reads.push_back(clock.nsecsElapsed() / 1e6);
            if (!log.intact())
                return 1;
        }
        printf("read and check the chain (%s): median %.1f ms\n",
               detail == history::HistoryStore::Detail::Headers ? "item bodies later" : "whole",
               median(reads));
    }

    std::vector<double> opens;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        ChangeHistoryDialog dialog(store, serial);
        const int shown = dialog.tree()->topLevelItemCount();
        const double ms = clock.nsecsElapsed() / 1e6;
        opens.push_back(ms);
        printf("open dialog: %.1f ms (%d change sets)\n", ms, shown);
    }
    printf("open dialog median: %.1f ms\n", median(opens));

    // Appends of one change set each, as a write's intent or a set's
    // outcomes are.
    auto appends = [&store](const QString &to, int first) {
        std::vector<double> runs;
        for (int run = 0; run < 50; ++run) {
            const QVector<QJsonObject> set = change_set(first + run, 10);
            QElapsedTimer clock;
            clock.start();
            if (!store.append(to, set))
                return std::vector<double>();
            runs.push_back(clock.nsecsElapsed() / 1e6);
        }
        return runs;
    };
    const std::vector<double> long_runs = appends(serial, sets);
    if (long_runs.empty())
        return 1;
    printf("append change set of 10 writes (fsync included) to %d records: median %.2f ms, "
           "max %.2f ms\n",
           sets * 11, median(long_runs), *std::max_element(long_runs.begin(), long_runs.end()));

    // 3 GB of hole, then a short history.
    const QString small = QStringLiteral("SN-SMALL");
    const QString sparse = QStringLiteral("SN-SPARSE");
    store.append(small, change_set(0, 10));
    store.append(small, change_set(1, 10));
    QFile small_file(store.path_of(small));
    QFile sparse_file(store.path_of(sparse));
    const qint64 hole = qint64(3) << 30;
    if (!small_file.open(QIODevice::ReadOnly) || !sparse_file.open(QIODevice::WriteOnly) ||
        !sparse_file.resize(hole) || !sparse_file.seek(hole) ||
        sparse_file.write("\n" + small_file.readAll()) < 0) {
        fprintf(stderr, "cannot make the sparse file\n");
        return 1;
    }
    sparse_file.close();
    const std::vector<double> sparse_runs = appends(sparse, 2);
    if (sparse_runs.empty())
        return 1;
    printf("append change set of 10 writes (fsync included) to a sparse file of %lld bytes: "
           "median %.2f ms, max %.2f ms\n",
           QFileInfo(store.path_of(sparse)).size(), median(sparse_runs),
           *std::max_element(sparse_runs.begin(), sparse_runs.end()));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    printf("peak memory: %ld MB\n", usage.ru_maxrss / 1024);

    const history::Log log = store.read(serial);
    const history::Log sparse_log = history::HistoryStore::read_file(
        store.path_of(sparse), history::HistoryStore::Detail::Chain);
    printf("chain %s after the appends; sparse file: %lld records after the hole, the last %lld\n",
           log.intact() ? "intact" : "BROKEN", sparse_log.chain_records, sparse_log.head.seq);
    return log.intact() ? 0 : 1;
}
