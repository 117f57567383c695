// The change history of each processor: one append-only JSON Lines file per
// serial number. Every record carries the SHA-256 of its own content
// (`hash`), the hash of the record before it (`prev`) and its place in the
// file (`seq`), so that an edited, removed or inserted record shows when the
// file is read, the newest one included. A change set's intent goes in
// before its first frame goes out and its outcomes follow as records of
// their own; every append happens whole, under a lock on the file, and is
// on disk (fsync) before append() returns. Nothing here ever rewrites or
// truncates a history file.
//
// What a record's own hash covers: its line as written, less its last
// member, so the SHA-256 of the bytes before `,"hash":"` (the record
// without its own hash and without the closing brace). The writer puts the
// hash last; a record whose line does not end in `,"hash":"<64 hex>"}` has
// no hash of its own (a file of the first format, whose records the next
// record's `prev`, the SHA-256 of the whole line, vouches for).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace history {

// The newest record of a history: what a copy of the head kept elsewhere
// (a configuration sheet, a proving report) pins.
struct Head {
    qint64 seq = 0;  // 0: no record
    QByteArray hash; // hex, as the next record names it in `prev`
    bool valid() const { return seq > 0; }
    // "SEQ:HASH", as verify-history --head takes it.
    QString text() const;
    static Head parse(const QString &text);
};

struct Record {
    int line = 0;        // 1-based line in the file
    qint64 seq = 0;      // as stored
    QJsonObject data;    // as stored ("seq", "prev" and "hash" included), outcomes merged
    bool trusted = true; // false where the chain does not vouch for it or a record merged in
    QString type() const
    {
        return offset < 0 ? data.value(QStringLiteral("type")).toString() : QStringLiteral("item");
    }
    QString set() const
    {
        return offset < 0 ? data.value(QStringLiteral("set")).toString() : set_id;
    }
    // An item record read without its body (see HistoryStore::Detail):
    // where its line stands in Log::text, its set, and the keys later
    // records put over its own (its outcome); offset -1 when `data` is
    // whole.
    int offset = -1;
    int length = 0;
    QString set_id;
    QJsonObject merged;
};

struct Log {
    QString path;
    // The records as a person reads them: a set's header and items with
    // the outcomes that came later merged in ("totals" on the header,
    // "outcome" and "read_back" on each item) and the outcome records
    // themselves left out; the items of a set whose outcomes never came
    // read "interrupted" (or "pending" while the program writing them still
    // runs). Empty for Detail::Chain.
    QVector<Record> records;
    // The file as read, when item records were left unparsed.
    QByteArray text;
    // Record `index` with all of its keys (parsed now if it was skipped).
    const QJsonObject &full(int index);
    // Lines that were skipped (cut short by a crash) and similar remarks.
    QStringList notes;
    // Index into records of the first record that cannot be trusted
    // (records.size() when the trouble lies past the last of them), -1
    // when the whole file holds; `broken_reason` says why, and
    // `broken_line` / `broken_seq` where in the file (seq 0: at a line that
    // is no record).
    int broken_from = -1;
    QString broken_reason;
    qint64 broken_line = 0;
    qint64 broken_seq = 0;
    bool intact() const { return broken_from < 0; }

    // Set when the file could not be read at all (or is too large to show):
    // then intact() is false and nothing else is known.
    QString error;
    // Records in the file (outcome records included), and how many of them
    // carry no hash of their own (the first format).
    qint64 chain_records = 0;
    qint64 old_format = 0;
    // The last record.
    Head head;
    // The record read_file() was asked to look up, as the file holds it
    // (invalid when it holds no record of that number).
    Head looked_up;
};

class HistoryStore {
public:
    // `folder` empty: default_folder(). A shared folder (`shared`, or one
    // named by VAROLUX_HISTORY_DIR) takes files of colleagues, which belong
    // to them; a folder of one's own takes only one's own files.
    explicit HistoryStore(const QString &folder = QString(), bool shared = false);

    // VAROLUX_HISTORY_DIR where it is set (a team's folder on a shared
    // drive), else the program's data folder, <data home>/varolux/history
    // (XDG_DATA_HOME is honoured), for the window and the command-line tool
    // alike.
    static QString default_folder();

    QString folder() const { return folder_; }
    bool shared() const { return shared_; }
    QString path_of(const QString &serial) const;
    // The serial numbers that have a history here.
    QStringList serials() const;

    // Appends `records` (the intent of a change set, its outcomes, or a
    // note) whole; "seq", "prev" and "hash" are filled in here. False, with
    // `error` set, when the folder or file cannot be written, is no file of
    // the history's own (a symbolic link, not a regular file, another
    // user's in a folder of one's own) or ends in more damage than a crash
    // leaves; nothing is then half written. The cost does not grow with the
    // file: only its end is read.
    bool append(const QString &serial, const QVector<QJsonObject> &records,
                QString *error = nullptr) const;

    // The newest record of `serial`'s history, found from the end of the
    // file; invalid when there is none (or the file cannot be read).
    Head head(const QString &serial) const;

    // Whole records, or the chain in full but item records with only their
    // "type", "set", "seq" and "prev" until Log::full() asks for the rest
    // (what a long history needs to open at once), or only the chain's
    // verdict, head and counts, read a piece at a time so that a file of
    // any size can be checked. Whole and Headers refuse a file larger than
    // READ_LIMIT (Log::error says so).
    enum class Detail { Whole, Headers, Chain };
    static constexpr qint64 READ_LIMIT = qint64(1) << 30;
    Log read(const QString &serial, Detail detail = Detail::Whole) const;
    // `look_up_seq` > 0: Log::looked_up tells that record's hash.
    static Log read_file(const QString &path, Detail detail = Detail::Whole,
                         qint64 look_up_seq = 0);

private:
    QString folder_;
    bool shared_ = false;
};

// The SHA-256 (hex) of a line, as the next record of the first format names
// it.
QByteArray line_hash(const QByteArray &line);
// UTC, ISO 8601 with milliseconds: 2026-12-13T17:58:10.123Z
QString utc_now();
// This program as a change set's intent names it ("writer"), so that a
// reader tells a set still under way from one whose program ended before
// its outcomes were written.
QJsonObject this_writer();

} // namespace history
