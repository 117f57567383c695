#include "history_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history {

namespace {

const QString SEQ = QStringLiteral("seq");
const QString PREV = QStringLiteral("prev");
const QString SKIPPED = QStringLiteral("skipped");

// A record, or nothing for a line that is not one (cut short, or garbage).
bool parse_record(const QByteArray &line, QJsonObject *record)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *record = doc.object();
    return record->value(SEQ).isDouble() && record->value(PREV).isString();
}

// Where the next record joins the chain: the last record's number and
// hash, the lines after it that are not records, and whether the file
// ends inside a line.
struct Tail {
    qint64 seq = 0;
    QByteArray prev;
    QJsonArray skipped;
    bool open_line = false;
};

bool read_tail(int fd, Tail *tail)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    const qint64 size = st.st_size;
    if (size == 0)
        return true;
    for (qint64 chunk = qMin<qint64>(size, 64 * 1024);; chunk = qMin(size, chunk * 4)) {
        QByteArray data(int(chunk), Qt::Uninitialized);
        if (pread(fd, data.data(), size_t(chunk), size - chunk) != chunk)
            return false;
        *tail = Tail();
        tail->open_line = !data.endsWith('\n');
        QList<QByteArray> lines = data.split('\n');
        if (!tail->open_line)
            lines.removeLast();
        // The first piece of a chunk that starts inside the file may be
        // part of a line.
        const int first = chunk < size ? 1 : 0;
        QVector<QByteArray> cuts;
        for (int i = lines.size() - 1; i >= first; --i) {
            QJsonObject record;
            if (parse_record(lines[i], &record)) {
                tail->seq = qint64(record.value(SEQ).toDouble());
                tail->prev = line_hash(lines[i]);
                break;
            }
            cuts.prepend(line_hash(lines[i]));
            if (i == first && chunk < size)
                cuts.clear(); // look further back
        }
        if (!tail->prev.isEmpty() || chunk == size) {
            for (const QByteArray &cut : cuts)
                tail->skipped.append(QString::fromLatin1(cut));
            return true;
        }
    }
}

bool write_all(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString safe_name(const QString &serial)
{
    QString name;
    for (QChar c : serial.trimmed())
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == '-' || c == '_' || c == '.'
                    ? c
                    : QChar('_');
    if (name.isEmpty() || name.startsWith('.'))
        name.prepend(QStringLiteral("unidentified"));
    return name;
}

} // namespace

QByteArray line_hash(const QByteArray &line)
{
    return QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
}

QString utc_now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

HistoryStore::HistoryStore(const QString &folder)
    : folder_(folder.isEmpty() ? default_folder() : folder)
{
}

QString HistoryStore::default_folder()
{
    // The program's own data folder (AppDataLocation of "varolux"), named
    // outright so that the command-line tool, another program, finds the
    // same histories.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/varolux/history");
}

QString HistoryStore::path_of(const QString &serial) const
{
    return folder_ + QLatin1Char('/') + safe_name(serial) + QStringLiteral(".jsonl");
}

QStringList HistoryStore::serials() const
{
    QStringList names =
        QDir(folder_).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    for (QString &name : names)
        name.chop(6);
    return names;
}

bool HistoryStore::append(const QString &serial, const QVector<QJsonObject> &records,
                          QString *error) const
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    if (!QDir().mkpath(folder_))
        return fail(QObject::tr("The folder %1 cannot be made.").arg(folder_));
    const QString path = path_of(serial);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    // Another program may append to the same file: the tail is read and
    // the set written under one lock, so sets interleave whole.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    Tail tail;
    bool ok = read_tail(fd, &tail);
    QByteArray data;
    if (ok) {
        // A line cut by a crash stays a line of its own; the next record
        // names it, so the reader knows it was skipped and not edited.
        if (tail.open_line)
            data += '\n';
        qint64 seq = tail.seq;
        QByteArray prev = tail.prev;
        bool first = true;
        for (QJsonObject record : records) {
            record.insert(SEQ, double(++seq));
            record.insert(PREV, QString::fromLatin1(prev));
            if (first && !tail.skipped.isEmpty())
                record.insert(SKIPPED, tail.skipped);
            first = false;
            const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
            prev = line_hash(line);
            data += line;
            data += '\n';
        }
        ok = write_all(fd, data) && fsync(fd) == 0;
    }
    const int saved = errno;
    ::close(fd);
    if (!ok)
        return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(saved))));
    return true;
}

Log HistoryStore::read(const QString &serial) const
{
    return read_file(path_of(serial));
}

Log HistoryStore::read_file(const QString &path)
{
    Log log;
    log.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    const QByteArray all = file.readAll();
    QList<QByteArray> lines = all.split('\n');
    if (all.endsWith('\n') || all.isEmpty())
        lines.removeLast();

    qint64 expected = 1;
    QByteArray prev;
    struct Cut {
        int line;
        QString hash;
    };
    QVector<Cut> cuts;
    auto broken = [&](int index, const QString &why) {
        if (log.broken_from < 0) {
            log.broken_from = index;
            log.broken_reason = why;
        }
    };
    log.records.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        Record record;
        record.line = i + 1;
        if (!parse_record(lines[i], &record.data)) {
            cuts.append({record.line, QString::fromLatin1(line_hash(lines[i]))});
            continue;
        }
        const int index = log.records.size();
        const QJsonArray skipped = record.data.value(SKIPPED).toArray();
        bool cuts_named = skipped.size() == cuts.size();
        for (int c = 0; cuts_named && c < cuts.size(); ++c)
            cuts_named = skipped.at(c).toString() == cuts[c].hash;
        const qint64 seq = qint64(record.data.value(SEQ).toDouble());
        if (!cuts_named)
            broken(index, cuts.isEmpty()
                              ? QObject::tr("Record %1 (line %2) names lines before it that are "
                                            "not in the file.")
                                    .arg(seq)
                                    .arg(record.line)
                              : QObject::tr("Line %1 is not a record and no record after it says "
                                            "it was cut short.")
                                    .arg(cuts.first().line));
        else if (seq != expected)
            broken(index, QObject::tr("Record %1 (line %2) follows record %3: records were "
                                      "removed or added before it.")
                              .arg(seq)
                              .arg(record.line)
                              .arg(expected - 1));
        else if (record.data.value(PREV).toString().toLatin1() != prev)
            broken(qMax(0, index - 1),
                   index > 0 ? QObject::tr("Record %1 (line %2) was changed: the record after it "
                                           "does not vouch for it.")
                                   .arg(expected - 1)
                                   .arg(log.records.last().line)
                             : QObject::tr("The first record (line %1) does not start a history.")
                                   .arg(record.line));
        for (const Cut &cut : cuts)
            if (cuts_named)
                log.notes << QObject::tr("Line %1 was cut short and is skipped.").arg(cut.line);
        cuts.clear();
        expected = seq + 1;
        prev = line_hash(lines[i]);
        log.records.append(record);
    }
    // A cut last line is what a crash while appending leaves.
    for (const Cut &cut : cuts)
        log.notes << QObject::tr("Line %1 was cut short and is skipped.").arg(cut.line);
    if (log.broken_from >= 0)
        for (int i = log.broken_from; i < log.records.size(); ++i)
            log.records[i].trusted = false;
    return log;
}

} // namespace history
