// The recording file of one run: a header that names every column with the
// unit its values are in, then one row per sample round with the values that
// arrived in that round. A value that did not arrive leaves its field empty,
// so a lost reply never moves later values into other rows. Only the row
// being collected is held in memory.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class QFile;
class QTextStream;

class Recorder {
public:
    struct Column {
        int trace;    // trace index 0 .. 10
        QString name; // "Pressure", "Fluid Temp" ...
        QString unit; // the unit its values are in; empty for the gravities
    };

    // Writes through the window's recording file and its stream.
    Recorder(QFile &file, QTextStream &stream);

    // The columns of the next file, in their order; one per trace and unit.
    void set_columns(const QVector<Column> &columns);
    const QVector<Column> &columns() const { return columns_; }
    // "Pressure (bar)"; "Pressure (psi)" as ever in the processor's own
    // unit; the name alone for a column without unit.
    static QString heading(const Column &column);

    // Opens `path` (truncating it) and writes the header. False when it
    // cannot: with the reason in `error` when the file would not open, or
    // told through on_write_failure when the header would not go in.
    bool open(const QString &path, QString *error);
    // The same on a descriptor already open for writing (standard output
    // into a pipe), left open when the recording ends; `name` names it in
    // messages. A failed write cannot be cut back there: the rows before it
    // are whole, the one that failed may not be.
    bool open_descriptor(int fd, const QString &name, QString *error);
    bool is_open() const;

    // A sample round taken at `at` begins; a row still open is written
    // first, with what it got.
    void begin_row(const QDateTime &at);
    // A value of `trace` in `unit`, taken when the open row has none for
    // that column yet. Writes the row once every column has its value.
    void offer(int trace, const QString &unit, double value);
    // Writes the open row, if any, with empty fields for what is missing.
    void end_row();
    // Ends the open row and closes the file.
    void close();

    bool row_open() const { return row_open_; }
    int rows_written() const { return rows_written_; }
    // Values held for the row being collected (never more than columns).
    int held_values() const;

    // The last write failed: the file was cut back to its whole lines and
    // closed. The reason, for the user; cleared by open().
    QString write_error() const { return write_error_; }
    // Told once when a write fails, with the file's name and the reason.
    std::function<void(const QString &file, const QString &reason)> on_write_failure;

private:
    void write_row();
    bool write_header();
    bool flush();

    QFile &file_;
    QTextStream &stream_;
    QVector<Column> columns_;
    QVector<std::optional<double>> row_;
    QDateTime row_time_;
    bool row_open_ = false;
    int filled_ = 0;
    int rows_written_ = 0;
    QString write_error_;
    QString descriptor_name_; // set while recording to a descriptor
};
