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
    QString type() const { return data.value(QStringLiteral("type")).toString(); }
    QString set() const { return data.value(QStringLiteral("set")).toString(); }
};

struct Log {
    QString path;
    QVector<Record> records;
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

    Log read(const QString &serial) const;
    static Log read_file(const QString &path);

private:
    QString folder_;
};

// The SHA-256 of a line, as the next record names it.
QByteArray line_hash(const QByteArray &line);
// UTC, ISO 8601 with milliseconds: 2026-12-13T17:58:10.123Z
QString utc_now();

} // namespace history
