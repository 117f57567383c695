#include "recorder.h"

#include "file_errors.h"
#include "live_items.h"
#include "safe_file.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <iterator>

namespace {

// Cuts `name` back to its last line feed, so that a row the disk took only
// in part never reads as a value.
void keep_whole_lines(const QString &name)
{
    QFile written(name);
    if (!written.open(QIODevice::ReadWrite))
        return;
    qint64 keep = 0;
    for (qint64 end = written.size(); end > 0;) {
        const qint64 start = qMax<qint64>(0, end - 65536);
        if (!written.seek(start))
            break;
        const int at = written.read(end - start).lastIndexOf('\n');
        if (at >= 0) {
            keep = start + at + 1;
            break;
        }
        end = start;
    }
    written.resize(keep);
}

} // namespace

Recorder::Recorder(QFile &file, QTextStream &stream) : file_(file), stream_(stream) {}

void Recorder::set_columns(const QVector<Column> &columns)
{
    columns_ = columns;
    row_.fill(std::nullopt, columns_.size());
    row_open_ = false;
    filled_ = 0;
}

QString Recorder::heading(const Column &column)
{
    // In the unit the processor reports, a column keeps the heading files
    // have always had; the unit is named only where it has been left out
    // (the temperatures) or where the frame shows another one.
    static const char *const own_headings[] = {"Density (gr/cc)", "DU (gr/cc)",  "DT (gr/cc)",
                                               "Frequency (Hz)",  "Period (uS)", "Pressure (psi)"};
    if (column.trace >= 0 && column.trace < int(std::size(own_headings)) &&
        column.unit == processor_unit(column.trace))
        return QString::fromLatin1(own_headings[column.trace]);
    if (column.unit.isEmpty())
        return column.name;
    return column.name + QStringLiteral(" (") + column.unit + QLatin1Char(')');
}

bool Recorder::open(const QString &path, QString *error)
{
    close();
    write_error_.clear();
    rows_written_ = 0;
    QString target;
    if (!safe_file::user_target(path, &target, error))
        return false;
    file_.setFileName(target);
    // Opening a FIFO would wait for a reader; no device is a place for a
    // recording either.
    const QFileInfo info(target);
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = QObject::tr("not a regular file");
        return false;
    }
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file_errors::reason(file_, errno);
        return false;
    }
    return write_header();
}

bool Recorder::open_descriptor(int fd, const QString &name, QString *error)
{
    close();
    write_error_.clear();
    rows_written_ = 0;
    errno = 0;
    if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        if (error)
            *error = file_errors::reason(file_, errno);
        return false;
    }
    descriptor_name_ = name;
    return write_header();
}

bool Recorder::write_header()
{
    stream_.setDevice(&file_);
    stream_ << "Date/Time\t ";
    for (const Column &column : qAsConst(columns_))
        stream_ << heading(column) << "\t ";
    stream_ << "\n";
    return flush(); // a failure here is told through on_write_failure
}

bool Recorder::is_open() const
{
    return file_.isOpen();
}

void Recorder::begin_row(const QDateTime &at)
{
    end_row();
    row_time_ = at;
    row_open_ = true;
}

void Recorder::offer(int trace, const QString &unit, double value)
{
    if (!row_open_)
        return; // a reply outside any round (late, or asked for by someone else)
    for (int c = 0; c < columns_.size(); ++c) {
        const Column &column = columns_[c];
        if (column.trace != trace || column.unit != unit)
            continue;
        if (row_[c])
            return; // the round's first value stands
        row_[c] = value;
        if (++filled_ == columns_.size())
            end_row();
        return;
    }
}

void Recorder::end_row()
{
    if (!row_open_)
        return;
    write_row();
    row_open_ = false;
    filled_ = 0;
    row_.fill(std::nullopt, columns_.size());
}

void Recorder::write_row()
{
    if (!file_.isOpen())
        return;
    stream_ << row_time_.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) << "\t";
    for (const std::optional<double> &value : qAsConst(row_)) {
        if (value)
            stream_ << QString::number(*value, 'g', 10);
        stream_ << "\t";
    }
    stream_ << "\n";
    // A crash or power loss then costs at most the row being written.
    if (flush())
        ++rows_written_;
}

bool Recorder::flush()
{
    errno = 0;
    stream_.flush();
    if (stream_.status() == QTextStream::Ok)
        return true;
    const int write_errno = errno;
    write_error_ = file_errors::reason(file_, write_errno);
    const bool descriptor = !descriptor_name_.isEmpty();
    const QString name = descriptor ? descriptor_name_ : file_.fileName();
    descriptor_name_.clear();
    stream_.setDevice(nullptr);
    stream_.resetStatus();
    file_.close();
    if (!descriptor)
        keep_whole_lines(name);
    if (on_write_failure)
        on_write_failure(name, write_error_);
    return false;
}

void Recorder::close()
{
    end_row();
    if (file_.isOpen()) {
        stream_.flush();
        file_.close();
    }
    descriptor_name_.clear();
    stream_.setDevice(nullptr);
}

int Recorder::held_values() const
{
    return filled_;
}
