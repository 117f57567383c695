#include "history_store.h"

#include "sha256.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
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
const QString HASH = QStringLiteral("hash");
const QString SKIPPED = QStringLiteral("skipped");
const QString OUTCOME = QStringLiteral("outcome");

// No record the program writes comes near this; a longer line is damage,
// skipped unread rather than held in memory.
constexpr qint64 MAX_LINE = qint64(4) << 20;
// How far back from the end an append looks for the last record: the
// lines a crash can leave after it fit in this many times over.
constexpr qint64 TAIL_WINDOW = 2 * MAX_LINE;
// Notes beyond this many are counted, not listed.
constexpr int MAX_NOTES = 50;
// `,"hash":"` + 64 hex digits + `"}`: how every record of the current
// format ends.
constexpr int HASH_TAIL = 9 + 64 + 2;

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

bool is_hex(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f')))
            return false;
    return true;
}

// The hash a line ends in, where it ends as the current format's records
// do; empty otherwise.
QByteArray tail_hash(const char *p, qint64 n)
{
    if (n < HASH_TAIL + 1 || p[n - 1] != '}' || p[n - 2] != '"' ||
        memcmp(p + n - HASH_TAIL, ",\"hash\":\"", 9) != 0 || !is_hex(p + n - 66, 64))
        return QByteArray();
    return QByteArray(p + n - 66, 64);
}

// The hash of the record on `line`, as the record after it names it in
// `prev`: its own hash, or for the first format the SHA-256 of the line.
QByteArray record_hash(const QByteArray &line)
{
    const QByteArray own = tail_hash(line.constData(), line.size());
    return own.isEmpty() ? line_hash(line) : own;
}

// Whether a line that is no record looks like the start of one cut short
// by a crash (the writer's lines all start so).
bool cut_like(const char *p, qint64 n)
{
    return n >= 2 && p[0] == '{' && p[1] == '"';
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

    // Values as written (strings with their quotes); `hash` the last one.
    QByteArray seq, prev, type, set, write, outcome, hash;
    bool skipped = false;

private:
    void note(const char *k, const char *k_end, const char *v, const char *v_end)
    {
        auto is = [k, k_end](const char *name) {
            const size_t n = strlen(name);
            return size_t(k_end - k) == n && memcmp(k, name, n) == 0;
        };
        QByteArray *slot = is("seq")       ? &seq
                           : is("prev")    ? &prev
                           : is("type")    ? &type
                           : is("set")     ? &set
                           : is("write")   ? &write
                           : is("outcome") ? &outcome
                           : is("hash")    ? &hash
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

QString system_error(const QString &path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(error)));
}

bool pread_all(int fd, char *data, qint64 size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = pread(fd, data, size_t(size), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        at += n;
    }
    return true;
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

void lock(int fd, int how)
{
    while (flock(fd, how) != 0 && errno == EINTR) {
    }
}

// Where the next record joins the chain: the last record's number and
// hash, the lines after it that are not records (named in the next
// record's "skipped" when they look cut short by a crash), and whether the
// file ends inside a line.
struct Tail {
    qint64 seq = 0;
    QByteArray prev;
    QJsonArray skipped;
    bool open_line = false;
};

// Reads back from the end only as far as the last record: the cost does
// not grow with the file. False with `error` set when the end is more
// damage than a crash leaves.
bool read_tail(int fd, const QString &path, Tail *tail, QString *error)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *error = system_error(path, errno);
        return false;
    }
    const qint64 size = st.st_size;
    *tail = Tail();
    if (size == 0)
        return true;
    for (qint64 chunk = qMin<qint64>(size, 64 * 1024);;
         chunk = qMin(qMin(size, TAIL_WINDOW), chunk * 4)) {
        QByteArray data(int(chunk), Qt::Uninitialized);
        if (!pread_all(fd, data.data(), chunk, size - chunk)) {
            *error = system_error(path, errno ? errno : EIO);
            return false;
        }
        *tail = Tail();
        tail->open_line = !data.endsWith('\n');
        QList<QByteArray> lines = data.split('\n');
        if (!tail->open_line)
            lines.removeLast();
        // The first piece of a chunk that starts inside the file may be
        // part of a line.
        const int first = chunk < size ? 1 : 0;
        QVector<QByteArray> cuts;
        bool named = true;
        bool found = false;
        for (int i = lines.size() - 1; i >= first; --i) {
            QJsonObject record;
            if (parse_record(lines[i], &record)) {
                tail->seq = qint64(record.value(SEQ).toDouble());
                tail->prev = record_hash(lines[i]);
                found = true;
                break;
            }
            cuts.prepend(line_hash(lines[i]));
            named = named && cut_like(lines[i].constData(), lines[i].size());
        }
        if (found || chunk == size) {
            // Lines that cannot be what a crash left are not vouched for:
            // the reader reports them.
            if (named)
                for (const QByteArray &cut : cuts)
                    tail->skipped.append(QString::fromLatin1(cut));
            return true;
        }
        if (chunk >= TAIL_WINDOW) {
            *error = QObject::tr("%1 ends in more than %2 MB that hold no record: the file is "
                                 "damaged, and nothing more is appended to it until it is moved "
                                 "aside (varolux-cli verify-history tells more).")
                         .arg(path)
                         .arg(TAIL_WINDOW >> 20);
            return false;
        }
    }
}

// A history file opened as one of the history's own: never through a
// symbolic link, only a regular file, and in a folder of one's own only
// one's own file. -1 with `error` set otherwise (and for a file that is
// not there, with ENOENT in `*missing`).
int open_history(const QString &path, bool append, bool shared, bool *created, QString *error,
                 bool *missing = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags =
        O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_RDWR | O_APPEND : O_RDONLY);
    int fd = ::open(name.constData(), flags);
    if (created)
        *created = false;
    if (fd < 0 && errno == ENOENT && append) {
        fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, shared ? 0660 : 0600);
        if (fd >= 0) {
            *created = true;
            // Colleagues append to a shared history whatever the creator's
            // umask.
            if (shared)
                fchmod(fd, 0660);
        } else if (errno == EEXIST) {
            fd = ::open(name.constData(), flags);
        }
    }
    if (fd < 0) {
        if (missing)
            *missing = errno == ENOENT;
        *error = errno == ELOOP ? QObject::tr("%1 is a symbolic link; the change history is "
                                              "never written or read through one.")
                                      .arg(path)
                 : errno == EISDIR ? QObject::tr("%1 is not a regular file; the change history "
                                                 "is never written or read there.")
                                         .arg(path)
                                   : system_error(path, errno);
        return -1;
    }
    struct stat st {};
    QString refused;
    if (fstat(fd, &st) != 0)
        refused = system_error(path, errno);
    else if (!S_ISREG(st.st_mode))
        refused = QObject::tr("%1 is not a regular file; the change history is never written "
                              "or read there.")
                      .arg(path);
    else if (append && !shared && st.st_uid != geteuid())
        refused = QObject::tr("%1 belongs to another user (uid %2); the change history is only "
                              "written to one's own files.")
                      .arg(path)
                      .arg(st.st_uid);
    if (!refused.isEmpty()) {
        ::close(fd);
        *error = refused;
        return -1;
    }
    return fd;
}

// The history folder: made private (0700), or open to its group when
// shared (0770), where it is not there yet.
bool make_folder(const QString &folder, bool shared, QString *error)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString cannot = QObject::tr("The folder %1 cannot be made.").arg(folder);
    if (info.exists() || !QDir().mkpath(info.absolutePath())) {
        *error = cannot;
        return false;
    }
    const QByteArray name = QFile::encodeName(folder);
    const mode_t mode = shared ? 0770 : 0700;
    if (::mkdir(name.constData(), mode) == 0)
        chmod(name.constData(), mode);
    else if (errno != EEXIST || !QFileInfo(folder).isDir()) {
        *error = cannot;
        return false;
    }
    return true;
}

void sync_folder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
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

// --- this program, as a set's intent names it -----------------------------

QString boot_id()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QString();
}

// The start time of process `pid` (clock ticks since boot), -1 when it
// does not run.
qint64 start_time(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // After the command's name in parentheses: state, then fields 4..22.
    const int close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19].toLongLong() : -1;
}

// Whether the program that wrote a set's intent may still be writing it:
// on this computer, whether it runs; on another, whether the intent is
// younger than any set takes.
bool writer_running(const QJsonObject &writer, const QString &time)
{
    if (writer.isEmpty())
        return false;
    if (writer.value(QStringLiteral("host")).toString() == QSysInfo::machineHostName()) {
        const qint64 pid = qint64(writer.value(QStringLiteral("pid")).toDouble());
        return writer.value(QStringLiteral("boot")).toString() == boot_id() && pid > 0 &&
               start_time(pid) == qint64(writer.value(QStringLiteral("start")).toDouble());
    }
    const QDateTime at = QDateTime::fromString(time, Qt::ISODateWithMs);
    return at.isValid() && at.secsTo(QDateTime::currentDateTimeUtc()) < 600;
}

// Reads a history line by line, checks the chain and each record's own
// hash, and (but for Detail::Chain) keeps the records, which finish() then
// turns into what a person reads: outcomes merged into their sets.
class Scanner {
public:
    Scanner(Log *log, HistoryStore::Detail detail, qint64 look_up)
        : log_(log), detail_(detail), look_up_(look_up),
          keep_(detail != HistoryStore::Detail::Chain)
    {
    }

    // One line of at most MAX_LINE bytes, at `offset` in Log::text where
    // that is kept.
    void line(const char *p, qint64 n, qint64 offset, bool terminated);
    // A line too long to be a record; never read whole.
    void overlong(qint64 length, bool terminated);
    void finish();

private:
    struct Cut {
        qint64 line;
        QByteArray hash; // empty: too long to be hashed, so never vouched for
        qint64 length;
        bool cut_like;
    };
    // What an item record holds that merging needs, also when its body is
    // left unparsed.
    struct ItemKey {
        int write = 0;
        bool pending = false;
    };

    void broken(qint64 raw_index, qint64 line, qint64 seq, const QString &why);
    void note(const QString &text);
    void add_cut(const Cut &cut);
    void present();

    Log *log_;
    HistoryStore::Detail detail_;
    qint64 look_up_;
    bool keep_;
    qint64 number_ = 0; // lines
    qint64 expected_ = 1;
    QByteArray prev_;
    qint64 last_line_ = 0;
    qint64 last_seq_ = 0;
    bool hashed_ = false; // a record with its own hash came
    QVector<Cut> cuts_;
    qint64 cuts_lost_ = 0;
    qint64 raw_count_ = 0;
    qint64 raw_broken_ = -1;
    int notes_lost_ = 0;
    QVector<ItemKey> keys_; // beside the kept records
    QString last_set_;
    QByteArray last_set_raw_;
};

void Scanner::broken(qint64 raw_index, qint64 line, qint64 seq, const QString &why)
{
    if (raw_broken_ >= 0)
        return;
    raw_broken_ = raw_index;
    log_->broken_line = line;
    log_->broken_seq = seq;
    log_->broken_reason = why;
}

void Scanner::note(const QString &text)
{
    if (log_->notes.size() < MAX_NOTES)
        log_->notes << text;
    else
        ++notes_lost_;
}

void Scanner::add_cut(const Cut &cut)
{
    // Only the lines since the last record count, and a record names a
    // few at most: beyond that they are damage that nothing can vouch for.
    if (cuts_.size() < 1000)
        cuts_.append(cut);
    else
        ++cuts_lost_;
}

void Scanner::overlong(qint64 length, bool)
{
    add_cut({++number_, QByteArray(), length, false});
}

void Scanner::line(const char *p, qint64 n, qint64 offset, bool)
{
    const QByteArray line = QByteArray::fromRawData(p, int(n));
    ++number_;
    Record record;
    record.line = int(number_);
    qint64 seq = 0;
    QByteArray named_prev;
    QByteArray stored_hash;
    bool has_hash = false;
    QJsonArray skipped;
    ItemKey key;
    bool parsed = false;
    // An item record (or, for the verdict alone, any record) is checked and
    // placed in the chain from its line alone; its keys are read when
    // somebody looks at it.
    if (detail_ != HistoryStore::Detail::Whole) {
        PlainLine plain(p, p + n);
        if (plain.scan() && !plain.skipped &&
            (detail_ == HistoryStore::Detail::Chain || plain.type == "\"item\"") &&
            plain.prev.startsWith('"') && !plain.seq.isEmpty() &&
            (plain.seq.at(0) == '-' || (plain.seq.at(0) >= '0' && plain.seq.at(0) <= '9'))) {
            bool ok = false;
            seq = qint64(plain.seq.toDouble(&ok));
            if (ok) {
                record.offset = int(offset);
                record.length = int(n);
                // The items of a set share its name rather than a copy
                // each (the line stays in Log::text; nothing is kept of a
                // line read for the verdict alone).
                if (keep_ && plain.set != last_set_raw_) {
                    last_set_raw_ = plain.set;
                    last_set_ = plain.set.startsWith('"') ? unquoted(plain.set) : QString();
                }
                record.set_id = last_set_;
                named_prev =
                    QByteArray::fromRawData(plain.prev.constData() + 1, plain.prev.size() - 2);
                has_hash = !plain.hash.isEmpty();
                stored_hash =
                    plain.hash.startsWith('"')
                        ? QByteArray::fromRawData(plain.hash.constData() + 1, plain.hash.size() - 2)
                        : plain.hash;
                key.write = plain.write.toInt();
                key.pending = plain.outcome == "\"pending\"";
                parsed = true;
            }
        }
    }
    if (!parsed) {
        QJsonObject data;
        if (!parse_record(line, &data)) {
            add_cut({number_, line_hash(line), n, cut_like(p, n)});
            return;
        }
        seq = qint64(data.value(SEQ).toDouble());
        named_prev = data.value(PREV).toString().toLatin1();
        has_hash = data.contains(HASH);
        stored_hash = data.value(HASH).toString().toLatin1();
        skipped = data.value(SKIPPED).toArray();
        if (data.value(QStringLiteral("type")).toString() == QLatin1String("item")) {
            key.write = data.value(QStringLiteral("write")).toInt();
            key.pending = data.value(OUTCOME).toString() == QLatin1String("pending");
        }
        if (keep_)
            record.data = data;
    }

    const qint64 index = raw_count_;
    bool cuts_named = cuts_lost_ == 0 && skipped.size() == cuts_.size();
    for (int c = 0; cuts_named && c < cuts_.size(); ++c)
        cuts_named = !cuts_[c].hash.isEmpty() && skipped.at(c).toString() == cuts_[c].hash;
    if (!cuts_named)
        broken(index, cuts_.isEmpty() ? number_ : cuts_.first().line, cuts_.isEmpty() ? seq : 0,
               cuts_.isEmpty()
                   ? QObject::tr("Record %1 (line %2) names lines before it that are not in the "
                                 "file.")
                         .arg(seq)
                         .arg(number_)
                   : QObject::tr("Line %1 is not a record and no record after it says it was "
                                 "cut short.")
                         .arg(cuts_.first().line));
    else if (seq != expected_)
        broken(index, number_, seq,
               QObject::tr("Record %1 (line %2) follows record %3: records were removed or "
                           "added before it.")
                   .arg(seq)
                   .arg(number_)
                   .arg(expected_ - 1));
    else if (named_prev != prev_)
        broken(
            qMax<qint64>(0, index - 1), index > 0 ? last_line_ : number_,
            index > 0 ? last_seq_ : seq,
            index > 0
                ? QObject::tr("Record %1 (line %2) was changed: the record after it "
                              "does not vouch for it.")
                      .arg(last_seq_)
                      .arg(last_line_)
                : QObject::tr("The first record (line %1) does not start a history.").arg(number_));
    // A record of the current format vouches for its own content; once
    // one has come, a record without may be one whose hash was taken off
    // to edit it unseen.
    const QByteArray own = tail_hash(p, n);
    if (!own.isEmpty()) {
        if (stored_hash != own || sha256(p, int(n - HASH_TAIL)).toHex() != own)
            broken(index, number_, seq,
                   QObject::tr("Record %1 (line %2) was changed: it does not match its own hash.")
                       .arg(seq)
                       .arg(number_));
    } else if (has_hash) {
        broken(index, number_, seq,
               QObject::tr("Record %1 (line %2) was changed: its own hash is not where the "
                           "program writes it.")
                   .arg(seq)
                   .arg(number_));
    } else if (hashed_) {
        broken(index, number_, seq,
               QObject::tr("Record %1 (line %2) has no hash of its own, unlike the records "
                           "before it.")
                   .arg(seq)
                   .arg(number_));
    }
    for (const Cut &cut : cuts_)
        if (cuts_named)
            note(QObject::tr("Line %1 was cut short and is skipped.").arg(cut.line));
    cuts_.clear();
    cuts_lost_ = 0;

    const QByteArray hash = own.isEmpty() ? line_hash(line) : own;
    hashed_ = hashed_ || !own.isEmpty();
    if (own.isEmpty())
        ++log_->old_format;
    expected_ = seq + 1;
    prev_ = hash;
    last_line_ = number_;
    last_seq_ = seq;
    ++log_->chain_records;
    log_->head = Head{seq, hash};
    if (look_up_ > 0 && seq == look_up_ && !log_->looked_up.valid())
        log_->looked_up = Head{seq, hash};
    ++raw_count_;
    if (keep_) {
        record.seq = seq;
        log_->records.append(record);
        keys_.append(key);
    }
}

void Scanner::finish()
{
    // What follows the last record: one line a crash cut short, or damage.
    if (!cuts_.isEmpty()) {
        const Cut &first = cuts_.first();
        if (cuts_.size() == 1 && cuts_lost_ == 0 && first.cut_like && !first.hash.isEmpty())
            note(QObject::tr("Line %1 was cut short and is skipped.").arg(first.line));
        else
            broken(raw_count_, first.line, 0,
                   first.hash.isEmpty()
                       ? QObject::tr("Line %1 (%2 bytes) is no record: the file is damaged.")
                             .arg(first.line)
                             .arg(first.length)
                       : QObject::tr("Line %1 is not a record and no record after it says it "
                                     "was cut short.")
                             .arg(first.line));
    }
    if (notes_lost_ > 0)
        log_->notes << QObject::tr("... and %1 more remarks.").arg(notes_lost_);
    if (keep_)
        present();
    else if (raw_broken_ >= 0)
        log_->broken_from = 0;
}

void Scanner::present()
{
    QVector<Record> raw;
    raw.swap(log_->records);
    QVector<Record> &out = log_->records;
    out.reserve(raw.size());
    QHash<QString, int> header_of;
    QHash<QPair<QString, int>, int> item_of;
    QVector<int> pending;
    QSet<int> decided;
    for (int i = 0; i < raw.size(); ++i) {
        Record &r = raw[i];
        r.trusted = raw_broken_ < 0 || i < raw_broken_;
        const QString type = r.type();
        const QString set = r.set();
        if (type != QLatin1String("outcome")) {
            const int at = out.size();
            out.append(std::move(r));
            if (type == QLatin1String("set")) {
                if (!header_of.contains(set))
                    header_of.insert(set, at);
            } else if (type == QLatin1String("item") && keys_[i].write > 0) {
                item_of.insert(qMakePair(set, keys_[i].write), at);
                if (keys_[i].pending)
                    pending.append(at);
            }
            continue;
        }
        // The outcomes of a set written ahead: over its header (totals and
        // whatever changed after the intent, the kind of a Save) and each
        // write's item record.
        const int h = header_of.value(set, -1);
        if (h >= 0) {
            Record &header = out[h];
            const QJsonObject changed = r.data.value(QStringLiteral("header")).toObject();
            for (auto it = changed.begin(); it != changed.end(); ++it)
                header.data.insert(it.key(), it.value());
            header.data.insert(QStringLiteral("totals"),
                               r.data.value(QStringLiteral("totals")).toObject());
            header.trusted = header.trusted && r.trusted;
        }
        for (const QJsonValue &v : r.data.value(QStringLiteral("writes")).toArray()) {
            QJsonObject o = v.toObject();
            const int at =
                item_of.value(qMakePair(set, o.value(QStringLiteral("write")).toInt()), -1);
            if (at < 0)
                continue;
            o.remove(QStringLiteral("write"));
            Record &item = out[at];
            QJsonObject &into = item.offset < 0 ? item.data : item.merged;
            for (auto it = o.begin(); it != o.end(); ++it)
                into.insert(it.key(), it.value());
            item.trusted = item.trusted && r.trusted;
            decided.insert(at);
        }
    }
    // Writes whose outcomes never came: their program ended first (killed,
    // or the power went), or still runs.
    QHash<QString, QString> state;
    QHash<QString, int> count;
    for (int at : pending) {
        if (decided.contains(at))
            continue;
        Record &item = out[at];
        const QString set = item.set();
        if (!state.contains(set)) {
            const int h = header_of.value(set, -1);
            const bool running =
                h >= 0 && writer_running(out[h].data.value(QStringLiteral("writer")).toObject(),
                                         out[h].data.value(QStringLiteral("time")).toString());
            state.insert(set, running ? QStringLiteral("pending") : QStringLiteral("interrupted"));
        }
        (item.offset < 0 ? item.data : item.merged).insert(OUTCOME, state.value(set));
        ++count[set];
    }
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        const int h = header_of.value(it.key(), -1);
        if (h < 0 || out[h].data.contains(QStringLiteral("totals")))
            continue;
        const QString word = state.value(it.key());
        out[h].data.insert(
            QStringLiteral("totals"),
            QJsonObject{{QStringLiteral("written"), it.value()}, {word, it.value()}});
        if (word == QLatin1String("interrupted"))
            out[h].data.insert(QStringLiteral("interrupted"), true);
    }
    if (raw_broken_ >= 0) {
        log_->broken_from = out.size();
        for (int i = 0; i < out.size(); ++i)
            if (!out[i].trusted) {
                log_->broken_from = i;
                break;
            }
    }
}

} // namespace

QString Head::text() const
{
    return QStringLiteral("%1:%2").arg(seq).arg(QString::fromLatin1(hash));
}

Head Head::parse(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    bool ok = false;
    const qint64 seq = text.left(colon).toLongLong(&ok);
    const QByteArray hash = text.mid(colon + 1).trimmed().toLower().toLatin1();
    if (colon < 0 || !ok || seq <= 0 || hash.size() != 64 || !is_hex(hash.constData(), 64))
        return Head();
    return Head{seq, hash};
}

QByteArray line_hash(const QByteArray &line)
{
    return sha256(line.constData(), line.size()).toHex();
}

QString utc_now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonObject this_writer()
{
    const qint64 pid = getpid();
    return QJsonObject{{QStringLiteral("host"), QSysInfo::machineHostName()},
                       {QStringLiteral("boot"), boot_id()},
                       {QStringLiteral("pid"), double(pid)},
                       {QStringLiteral("start"), double(start_time(pid))}};
}

HistoryStore::HistoryStore(const QString &folder, bool shared)
    : folder_(folder.isEmpty() ? default_folder() : folder),
      shared_(shared || (folder.isEmpty() && !qEnvironmentVariableIsEmpty("VAROLUX_HISTORY_DIR")))
{
}

QString HistoryStore::default_folder()
{
    // A team's folder where one is named; else the program's own data
    // folder (AppDataLocation of "varolux"), named outright so that the
    // command-line tool, another program, finds the same histories.
    const QString team = qEnvironmentVariable("VAROLUX_HISTORY_DIR");
    if (!team.isEmpty())
        return team;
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
    QString why;
    auto fail = [&] {
        if (error)
            *error = why;
        return false;
    };
    if (records.isEmpty())
        return true;
    if (!make_folder(folder_, shared_, &why))
        return fail();
    const QString path = path_of(serial);
    bool created = false;
    const int fd = open_history(path, true, shared_, &created, &why);
    if (fd < 0)
        return fail();
    // Another program may append to the same file: the tail is read and
    // the records written under one lock, so sets interleave whole.
    lock(fd, LOCK_EX);
    Tail tail;
    bool ok = read_tail(fd, path, &tail, &why);
    if (ok) {
        // A line cut by a crash stays a line of its own; the next record
        // names it, so the reader knows it was skipped and not edited.
        QByteArray data;
        if (tail.open_line)
            data += '\n';
        qint64 seq = tail.seq;
        QByteArray prev = tail.prev;
        bool first = true;
        for (QJsonObject record : records) {
            record.remove(HASH);
            record.insert(SEQ, double(++seq));
            record.insert(PREV, QString::fromLatin1(prev));
            if (first && !tail.skipped.isEmpty())
                record.insert(SKIPPED, tail.skipped);
            first = false;
            // The hash goes last, over everything before it.
            QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
            line.chop(1);
            prev = sha256(line.constData(), line.size()).toHex();
            line += ",\"hash\":\"" + prev + "\"}\n";
            if (line.size() > MAX_LINE) {
                ok = false;
                why = QObject::tr("A record of %1 bytes is too large for the change history.")
                          .arg(line.size());
                break;
            }
            data += line;
        }
        if (ok && !(write_all(fd, data) && fsync(fd) == 0)) {
            ok = false;
            why = system_error(path, errno);
        }
    }
    ::close(fd);
    if (!ok)
        return fail();
    // The new file's name is as durable as what it holds.
    if (created)
        sync_folder(folder_);
    return true;
}

Head HistoryStore::head(const QString &serial) const
{
    const QString path = path_of(serial);
    QString why;
    const int fd = open_history(path, false, true, nullptr, &why);
    if (fd < 0)
        return Head();
    lock(fd, LOCK_SH);
    Tail tail;
    const bool ok = read_tail(fd, path, &tail, &why);
    ::close(fd);
    return ok && tail.seq > 0 ? Head{tail.seq, tail.prev} : Head();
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
        for (auto it = r.merged.begin(); it != r.merged.end(); ++it)
            r.data.insert(it.key(), it.value());
        r.offset = -1;
        r.set_id.clear();
        r.merged = QJsonObject();
    }
    return r.data;
}

Log HistoryStore::read_file(const QString &path, Detail detail, qint64 look_up_seq)
{
    Log log;
    log.path = path;
    auto fail = [&log](const QString &why) {
        log.error = why;
        log.broken_from = 0;
        log.broken_reason = why;
        return log;
    };
    QString why;
    bool missing = false;
    const int fd = open_history(path, false, true, nullptr, &why, &missing);
    if (fd < 0)
        return missing ? log : fail(why);
    // Appends are whole under the lock: the size seen under it ends at a
    // record, and the file only grows past it.
    struct stat st {};
    lock(fd, LOCK_SH);
    const bool sized = fstat(fd, &st) == 0;
    lock(fd, LOCK_UN);
    if (!sized) {
        why = system_error(path, errno);
        ::close(fd);
        return fail(why);
    }
    const qint64 size = st.st_size;
    Scanner scanner(&log, detail, look_up_seq);
    if (detail != Detail::Chain) {
        if (size > READ_LIMIT) {
            ::close(fd);
            return fail(QObject::tr("%1 holds %2 MB, too much to show (varolux-cli "
                                    "verify-history checks it).")
                            .arg(path)
                            .arg(size >> 20));
        }
        QByteArray all(int(size), Qt::Uninitialized);
        if (!pread_all(fd, all.data(), size, 0)) {
            why = system_error(path, errno ? errno : EIO);
            ::close(fd);
            return fail(why);
        }
        ::close(fd);
        if (detail == Detail::Headers)
            log.text = all;
        const char *const base = all.constData();
        log.records.reserve(int(std::count(base, base + size, '\n')) + 1);
        for (qint64 at = 0; at < size;) {
            const void *newline = memchr(base + at, '\n', size_t(size - at));
            const qint64 stop = newline ? static_cast<const char *>(newline) - base : size;
            if (stop - at > MAX_LINE)
                scanner.overlong(stop - at, newline != nullptr);
            else
                scanner.line(base + at, stop - at, at, newline != nullptr);
            at = stop + 1;
        }
        scanner.finish();
        return log;
    }

    // The verdict alone, a piece at a time: a line too long to be a record
    // is passed over unread, its holes (a sparse file's) skipped outright.
    constexpr qint64 BLOCK = qint64(1) << 20;
    QByteArray block(int(BLOCK), Qt::Uninitialized);
    QByteArray carry;
    bool skipping = false;
    qint64 skipped = 0;
    for (qint64 pos = 0; pos < size;) {
        if (skipping) {
            const off_t data = lseek(fd, off_t(pos), SEEK_DATA);
            const qint64 next = data < 0 ? size : qMin<qint64>(data, size);
            if (next > pos) {
                skipped += next - pos;
                pos = next;
                if (pos >= size)
                    break;
            }
        }
        const qint64 want = qMin(BLOCK, size - pos);
        if (!pread_all(fd, block.data(), want, pos)) {
            why = system_error(path, errno ? errno : EIO);
            ::close(fd);
            return fail(why);
        }
        const char *const b = block.constData();
        for (qint64 at = 0; at < want;) {
            const void *newline = memchr(b + at, '\n', size_t(want - at));
            const qint64 stop = newline ? static_cast<const char *>(newline) - b : want;
            const qint64 piece = stop - at;
            if (skipping) {
                skipped += piece;
            } else if (carry.size() + piece > MAX_LINE) {
                skipping = true;
                skipped = carry.size() + piece;
                carry.clear();
            } else {
                carry.append(b + at, int(piece));
            }
            if (newline) {
                if (skipping)
                    scanner.overlong(skipped, true);
                else
                    scanner.line(carry.constData(), carry.size(), -1, true);
                skipping = false;
                carry.resize(0);
            }
            at = stop + 1;
        }
        pos += want;
    }
    ::close(fd);
    if (skipping)
        scanner.overlong(skipped, false);
    else if (!carry.isEmpty())
        scanner.line(carry.constData(), carry.size(), -1, false);
    scanner.finish();
    return log;
}

} // namespace history
