// The change history of each processor: one append-only JSON Lines file per
// serial number. Every record names the SHA-256 of the line before it and
// its own place in the file, so an edited, removed or inserted line shows
// when the file is read. A change set goes in whole, under a lock on the
// file, and is on disk (fsync) before append() returns; nothing here ever
// rewrites or truncates a history file.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

namespace history {

struct Record {
    int line = 0;        // 1-based line in the file
    QJsonObject data;    // as stored, "seq" and "prev" included
    bool trusted = true; // false from the first record the chain does not vouch for
    QString type() const
    {
        return offset < 0 ? data.value(QStringLiteral("type")).toString() : QStringLiteral("item");
    }
    QString set() const
    {
        return offset < 0 ? data.value(QStringLiteral("set")).toString() : set_id;
    }
    // An item record read without its body (see HistoryStore::Detail):
    // where its line stands in Log::text, and its set; offset -1 when
    // `data` is whole.
    int offset = -1;
    int length = 0;
    QString set_id;
};

struct Log {
    QString path;
    QVector<Record> records;
    // The file as read, when item records were left unparsed.
    QByteArray text;
    // Record `index` with all of its keys (parsed now if it was skipped).
    const QJsonObject &full(int index);
    // Lines that were skipped (cut short by a crash) and similar remarks.
    QStringList notes;
    // Index into records of the first record that cannot be trusted, -1
    // when the whole chain holds; `broken_reason` says why.
    int broken_from = -1;
    QString broken_reason;
    bool intact() const { return broken_from < 0; }
};

class HistoryStore {
public:
    // `folder` empty: default_folder().
    explicit HistoryStore(const QString &folder = QString());

    // The program's data folder, <data home>/varolux/history (XDG_DATA_HOME
    // is honoured), for the window and the command-line tool alike.
    static QString default_folder();

    QString folder() const { return folder_; }
    QString path_of(const QString &serial) const;
    // The serial numbers that have a history here.
    QStringList serials() const;

    // Appends the records of one change set (or one note) whole; "seq" and
    // "prev" are filled in here. False, with `error` set, when the folder
    // or file cannot be written; nothing is then half written.
    bool append(const QString &serial, const QVector<QJsonObject> &records,
                QString *error = nullptr) const;

    // Whole records, or the chain in full but item records with only their
    // "type", "set", "seq" and "prev" until Log::full() asks for the rest:
    // what a long history needs to open at once.
    enum class Detail { Whole, Headers };
    Log read(const QString &serial, Detail detail = Detail::Whole) const;
    static Log read_file(const QString &path, Detail detail = Detail::Whole);

private:
    QString folder_;
};

// The SHA-256 of a line, as the next record names it.
QByteArray line_hash(const QByteArray &line);
// UTC, ISO 8601 with milliseconds: 2026-12-13T17:58:10.123Z
QString utc_now();

} // namespace history
