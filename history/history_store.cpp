#include "history_store.h"

#include "sha256.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <algorithm>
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

// A line checked as JSON without building it, for the many item records of
// a long history: whether it is one object written the plain way this
// store writes them (no escapes, ASCII only) and where the values of the
// keys the chain and the grouping need stand. Anything else goes to the
// full parser, which then decides.
class PlainLine {
public:
    PlainLine(const char *begin, const char *end) : p_(begin), end_(end) {}

    bool scan()
    {
        space();
        if (!take('{'))
            return false;
        space();
        if (!take('}')) {
            for (;;) {
                const char *key = nullptr, *key_end = nullptr;
                if (!string(&key, &key_end))
                    return false;
                space();
                if (!take(':'))
                    return false;
                space();
                const char *value = p_;
                if (!this->value(0))
                    return false;
                note(key, key_end, value, p_);
                space();
                if (take(','))
                    space();
                else if (take('}'))
                    break;
                else
                    return false;
            }
        }
        space();
        return p_ == end_;
    }

    // Values as written (strings with their quotes).
    QByteArray seq, prev, type, set;
    bool skipped = false;

private:
    void note(const char *k, const char *k_end, const char *v, const char *v_end)
    {
        auto is = [k, k_end](const char *name) {
            const size_t n = strlen(name);
            return size_t(k_end - k) == n && memcmp(k, name, n) == 0;
        };
        QByteArray *slot = is("seq")    ? &seq
                           : is("prev") ? &prev
                           : is("type") ? &type
                           : is("set")  ? &set
                                        : nullptr;
        skipped = skipped || is("skipped");
        if (slot)
            *slot = QByteArray::fromRawData(v, int(v_end - v));
    }
    void space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n'))
            ++p_;
    }
    bool take(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool string(const char **b, const char **e)
    {
        if (!take('"'))
            return false;
        *b = p_;
        while (p_ < end_ && *p_ != '"') {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++p_;
        }
        *e = p_;
        return take('"');
    }
    bool digits()
    {
        const char *start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ > start;
    }
    bool number()
    {
        take('-');
        if (take('0')) {
        } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
            digits();
        } else {
            return false;
        }
        if (take('.') && !digits())
            return false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }
    bool word(const char *w)
    {
        const char *q = p_;
        for (; *w; ++w, ++q)
            if (q >= end_ || *q != *w)
                return false;
        p_ = q;
        return true;
    }
    bool value(int depth)
    {
        if (p_ >= end_ || depth > 16)
            return false;
        const char *b = nullptr, *e = nullptr;
        switch (*p_) {
        case '"':
            return string(&b, &e);
        case '{':
        case '[': {
            const char close = *p_ == '{' ? '}' : ']';
            const bool object = close == '}';
            ++p_;
            space();
            if (take(close))
                return true;
            for (;;) {
                if (object) {
                    if (!string(&b, &e))
                        return false;
                    space();
                    if (!take(':'))
                        return false;
                    space();
                }
                if (!value(depth + 1))
                    return false;
                space();
                if (take(close))
                    return true;
                if (!take(','))
                    return false;
                space();
            }
        }
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    const char *p_;
    const char *end_;
};

QString unquoted(const QByteArray &json_string)
{
    return json_string.size() >= 2
               ? QString::fromLatin1(json_string.constData() + 1, json_string.size() - 2)
               : QString();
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
    return sha256(line.constData(), line.size()).toHex();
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

Log HistoryStore::read(const QString &serial, Detail detail) const
{
    return read_file(path_of(serial), detail);
}

const QJsonObject &Log::full(int index)
{
    Record &r = records[index];
    if (r.offset >= 0) {
        parse_record(QByteArray::fromRawData(text.constData() + r.offset, r.length), &r.data);
        r.offset = -1;
        r.set_id.clear();
    }
    return r.data;
}

Log HistoryStore::read_file(const QString &path, Detail detail)
{
    Log log;
    log.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return log;
    const QByteArray all = file.readAll();
    file.close();
    if (detail == Detail::Headers)
        log.text = all;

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
    const char *const base = all.constData();
    const int size = all.size();
    log.records.reserve(int(std::count(base, base + size, '\n')) + 1);
    int number = 0;
    QString last_set;
    QByteArray last_set_raw; // as written, in `all`
    for (int at = 0; at < size;) {
        const void *newline = memchr(base + at, '\n', size_t(size - at));
        const int stop = newline ? int(static_cast<const char *>(newline) - base) : size;
        const QByteArray line = QByteArray::fromRawData(base + at, stop - at);
        const int offset = at;
        at = stop + 1;
        Record record;
        record.line = ++number;
        // An item record is checked and placed in the chain from its line
        // alone; its keys are read when somebody looks at it.
        qint64 seq = 0;
        QByteArray named_prev;
        bool parsed = false;
        if (detail == Detail::Headers) {
            PlainLine plain(line.constData(), line.constData() + line.size());
            if (plain.scan() && !plain.skipped && plain.type == "\"item\"" &&
                plain.prev.startsWith('"') && !plain.seq.isEmpty() &&
                (plain.seq.at(0) == '-' || (plain.seq.at(0) >= '0' && plain.seq.at(0) <= '9'))) {
                bool ok = false;
                seq = qint64(plain.seq.toDouble(&ok));
                if (ok) {
                    record.offset = offset;
                    record.length = line.size();
                    // The items of a set share its name rather than a
                    // copy each.
                    if (plain.set != last_set_raw) {
                        last_set_raw = plain.set;
                        last_set = plain.set.startsWith('"') ? unquoted(plain.set) : QString();
                    }
                    record.set_id = last_set;
                    named_prev =
                        QByteArray::fromRawData(plain.prev.constData() + 1, plain.prev.size() - 2);
                    parsed = true;
                }
            }
        }
        if (!parsed) {
            if (!parse_record(line, &record.data)) {
                cuts.append({record.line, QString::fromLatin1(line_hash(line))});
                continue;
            }
            seq = qint64(record.data.value(SEQ).toDouble());
            named_prev = record.data.value(PREV).toString().toLatin1();
        }
        const int index = log.records.size();
        const QJsonArray skipped =
            record.offset < 0 ? record.data.value(SKIPPED).toArray() : QJsonArray();
        bool cuts_named = skipped.size() == cuts.size();
        for (int c = 0; cuts_named && c < cuts.size(); ++c)
            cuts_named = skipped.at(c).toString() == cuts[c].hash;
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
        else if (named_prev != prev)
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
        prev = line_hash(line);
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
