// record and monitor: live values in rounds, until the duration is over, a
// signal comes or the line is gone (or, with --reconnect, across a gap).
// Every row and every line leaves the program as soon as it is whole.
#include "cli_command.h"
#include "live_items.h"
#include "recorder.h"
#include "traffic_log.h"
#include "units.h"

#include <QFile>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>
#include <iterator>

namespace cli {

namespace {

// The ids of the live values in trace order.
const int LIVE_IDS[] = {70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};

// Returns the position of `id` in LIVE_IDS, or -1 for any other id. It serves both as the sort key
// and as the recorder's column index.
int trace_of(int id)
{
    for (int k = 0; k < int(std::size(LIVE_IDS)); ++k)
        if (LIVE_IDS[k] == id)
            return k;
    return -1;
}

// Parses the live items, the rate and the duration shared by record and
// monitor.
int parse_rounds(Command &cmd, QCommandLineParser &parser, Rounds *rounds, bool items_required)
{
    // --items may be repeated, and each value may be a comma list with empty pieces skipped. For
    // example, "--items density, --items pressure" gives two names.
    QStringList names;
    for (const QString &list : parser.values(QStringLiteral("items")))
        names += list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Without --items, monitor takes every live value, while record stops with a usage error.
    if (names.isEmpty()) {
        if (items_required)
            return cmd.usage(QObject::tr("no items to record (--items density,pressure,...)"));
        rounds->ids = QVector<int>(std::begin(LIVE_IDS), std::end(LIVE_IDS));
    }
    for (const QString &name : names) {
        const int id = item_of_name(name);
        if (id < 0 || live_item_name(id).isEmpty())
            return cmd.usage(QObject::tr("%1 is no live value (density, du, dt, frequency, "
                                         "period, pressure, fluid_temp, case_temp, ext_temp, "
                                         "specific_gravity, api_gravity)")
                                 .arg(name));
        // Duplicate names add their id only once, so "density,density" records one column.
        if (!rounds->ids.contains(id))
            rounds->ids << id;
    }
    bool ok = false;
    const double rate = parser.value(QStringLiteral("rate")).toDouble(&ok);
    // The negated comparison also rejects NaN. For example, 0.25 gives 250 ms, and the default "1"
    // gives 1000 ms. The 86400 s ceiling keeps the millisecond count within an int.
    if (!ok || !(rate >= 0.05) || rate > 86400)
        return cmd.usage(QObject::tr("the rate must be a number of seconds from 0.05"));
    rounds->rate_ms = int(rate * 1000);
    if (parser.isSet(QStringLiteral("duration"))) {
        const double duration = parser.value(QStringLiteral("duration")).toDouble(&ok);
        // Up to 1e9 seconds is allowed, which is 1e12 ms and needs the qint64. Without --duration,
        // duration_ms keeps its default from Rounds.
        if (!ok || !(duration > 0) || duration > 1e9)
            return cmd.usage(QObject::tr("the duration must be a positive number of seconds"));
        rounds->duration_ms = qint64(duration * 1000);
    }
    rounds->reconnect = parser.isSet(QStringLiteral("reconnect"));
    return -1;
}

void add_round_options(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("items"),
                      QObject::tr("Live values, separated by commas (density, pressure, "
                                  "fluid_temp ...)."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("rate"), QObject::tr("Seconds between rounds (default 1)."),
                      QStringLiteral("seconds"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("duration"), QObject::tr("Stops after so many seconds."),
                      QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("reconnect"),
                      QObject::tr("When the port goes away or the processor stops answering, "
                                  "waits for it and goes on, marking the gap, instead of "
                                  "ending with exit status 3.")});
}

QString clock_text(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString traffic_kind(TrafficRow::Kind kind)
{
    // Lower-case words for the JSON "kind" field; a kind outside these cases gives an empty
    // string.
    switch (kind) {
    case TrafficRow::Sent:
        return QStringLiteral("sent");
    case TrafficRow::NotSent:
        return QStringLiteral("not_sent");
    case TrafficRow::Reply:
        return QStringLiteral("reply");
    case TrafficRow::Ack:
        return QStringLiteral("ack");
    case TrafficRow::Stale:
        return QStringLiteral("stale");
    case TrafficRow::Discarded:
        return QStringLiteral("discarded");
    case TrafficRow::TimedOut:
        return QStringLiteral("timed_out");
    case TrafficRow::LineLost:
        return QStringLiteral("line_lost");
    case TrafficRow::Skipped:
        return QStringLiteral("skipped");
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// record

int cmd_record(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Records live values in the window's recording format until the duration "
                    "is over, Ctrl+C or SIGTERM, or the line is gone."));
    add_common(parser);
    add_round_options(parser);
    parser.addOption({QStringLiteral("out"),
                      QObject::tr("The recording file; - for standard output."),
                      QStringLiteral("file")});
    Command cmd(streams, QStringLiteral("record"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    Rounds rounds;
    if ((r = parse_rounds(cmd, parser, &rounds, true)) >= 0)
        return r;
    const QString path = parser.value(QStringLiteral("out"));
    if (path.isEmpty())
        return cmd.usage(QObject::tr("no file to record to (--out FILE, or --out - for standard "
                                     "output)"));
    // "-" sends the recording to standard output. That needs a descriptor in streams.out_fd;
    // without one it is a usage error.
    const bool to_output = path == QLatin1String("-");
    if (to_output && streams.out_fd < 0)
        return cmd.usage(QObject::tr("standard output takes no recording here"));
    // Columns in trace order, each in the unit the processor reports it in.
    std::sort(rounds.ids.begin(), rounds.ids.end(),
              [](int a, int b) { return trace_of(a) < trace_of(b); });
    QVector<Recorder::Column> columns;
    for (int id : rounds.ids)
        columns.append({trace_of(id), live_item_name(id), processor_unit_of(id)});

    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    QFile file;
    QTextStream stream;
    Recorder recorder(file, stream);
    QString write_error;
    // Records only the first failure's text in write_error. going_on then returns false, so
    // run_rounds stops, and the failure is reported with USAGE after the recorder closes.
    recorder.on_write_failure = [&write_error](const QString &name, const QString &reason) {
        write_error = QObject::tr("%1 cannot be written: %2; the recording ends after its last "
                                  "whole row")
                          .arg(name, reason);
    };
    recorder.set_columns(columns);
    const QString shown = to_output ? QObject::tr("standard output") : path;
    QString error;
    const bool opened = to_output ? recorder.open_descriptor(streams.out_fd, shown, &error)
                                  : recorder.open(path, &error);
    // An open failure with an empty error text came in through on_write_failure, so that message
    // is reported instead.
    if (!opened)
        return cmd.fail(USAGE, error.isEmpty()
                                   ? write_error
                                   : QObject::tr("%1 cannot be written: %2").arg(path, error));
    rounds.begins = [&recorder](const QDateTime &at) { recorder.begin_row(at); };
    // Ids outside LIVE_IDS are ignored. Others take the session's current text: id 71 is used as
    // the number itself, while the rest are rounded to 6 significant digits and passed through
    // convert_to_display_units with the processor's unit.
    rounds.arrived = [&](int id) {
        const int trace = trace_of(id);
        if (trace < 0)
            return;
        const QString text = device.session().text(id);
        const QString unit = processor_unit_of(id);
        // As the window records a value in the processor's own unit.
        const double value =
            id == 71
                ? text.toDouble()
                : double(convert_to_display_units(QString::number(text.toDouble(), 'g', 6), unit)
                             .toFloat());
        recorder.offer(trace, unit, value);
    };
    rounds.ends = [&recorder] { recorder.end_row(); };
    // A row without values marks the gap in the recording itself.
    rounds.lost = [&](const QDateTime &at, const QString &why) {
        recorder.begin_row(at);
        recorder.end_row();
        cmd.say(QObject::tr("%1; waiting for it (--reconnect)").arg(why));
    };
    rounds.back = [&](const QDateTime &) { cmd.say(QObject::tr("the processor answers again")); };
    rounds.going_on = [&write_error] { return write_error.isEmpty(); };
    QString why;
    r = run_rounds(device, rounds, &why);
    recorder.close();
    if (!write_error.isEmpty())
        return cmd.fail(USAGE, write_error);
    if (r != OK)
        return cmd.fail(r, why);
    if (cmd.quiet())
        return OK;
    // When the recording goes to standard output, the JSON summary goes to standard error so it
    // does not mix into the recording.
    if (cmd.common.json) {
        QJsonObject o;
        o[QStringLiteral("file")] = path;
        o[QStringLiteral("rows")] = recorder.rows_written();
        json_line(to_output ? streams.err : streams.out, o);
    } else {
        cmd.say(QObject::tr("recorded %1 rows to %2").arg(recorder.rows_written()).arg(shown));
    }
    return OK;
}

// ---------------------------------------------------------------------------
// monitor

int cmd_monitor(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Reads the live values in rounds and shows every frame on the line as the "
                    "traffic view does, until the duration is over, Ctrl+C or SIGTERM, or the "
                    "line is gone."));
    add_common(parser);
    add_round_options(parser);
    Command cmd(streams, QStringLiteral("monitor"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    Rounds rounds;
    if ((r = parse_rounds(cmd, parser, &rounds, false)) >= 0)
        return r;
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // Listening starts before the rounds, so frames from the first round are in the log.
    TrafficLog log(device.session().traffic_tap());
    log.set_listening(true);
    int printed = 0;
    // `printed` counts the rows already shown, so each call prints only the rows added since the
    // last one.
    auto show = [&] {
        log.poll();
        for (; printed < log.rowCount(); ++printed) {
            if (cmd.common.json) {
                const TrafficRow &row = log.row(printed);
                QJsonObject o;
                o[QStringLiteral("time_ms")] = double(row.wall_ms);
                o[QStringLiteral("kind")] = traffic_kind(row.kind);
                o[QStringLiteral("command")] =
                    row.letter ? QString(QLatin1Char(row.letter)) : QString();
                o[QStringLiteral("item")] = row.id;
                o[QStringLiteral("value")] = row.value;
                o[QStringLiteral("bytes")] = TrafficLog::printable_text(row.bytes);
                o[QStringLiteral("line")] = log.row_line(printed);
                json_line(streams.out, o);
            } else {
                line(streams.out, escaped(log.row_line(printed), true));
            }
        }
        // The log keeps a bounded table; what has been shown can go.
        if (printed >= TrafficLog::DEFAULT_ROW_CAP / 2) {
            log.clear();
            printed = 0;
        }
    };
    // The gap and its end, among the frames.
    auto mark = [&](const QDateTime &at, const QString &kind, const QString &why) {
        show();
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("time_ms")] = double(at.toMSecsSinceEpoch());
            o[QStringLiteral("kind")] = kind;
            o[QStringLiteral("reason")] = why;
            json_line(streams.out, o);
        } else {
            line(streams.out, escaped(QStringList{clock_text(at), kind, why}.join('\t'), true));
        }
    };
    rounds.begins = [](const QDateTime &) {};
    rounds.arrived = [](int) {};
    // Only the end of a round does any work: the frames it produced are printed then.
    rounds.ends = show;
    rounds.lost = [&](const QDateTime &at, const QString &why) {
        mark(at, QStringLiteral("gap"), why);
        cmd.say(QObject::tr("%1; waiting for it (--reconnect)").arg(why));
    };
    rounds.back = [&](const QDateTime &at) {
        mark(at, QStringLiteral("back"), QString());
        cmd.say(QObject::tr("the processor answers again"));
    };
    QString why;
    r = run_rounds(device, rounds, &why);
    // Prints the frames of the last, possibly unfinished, round before listening stops.
    show();
    log.set_listening(false);
    if (r != OK)
        return cmd.fail(r, why);
    return OK;
}

} // namespace cli
