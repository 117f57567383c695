#include "cli.h"

#include "access_password.h"
#include "cli_command.h"
#include "tab_tables.h"
#include "item_checks.h"
#include "item_store.h"
#include "item_table.h"
#include "live_items.h"
#include "processor_session.h"
#include "recorder.h"
#include "item_names.h"
#include "simulated_processor.h"
#include "traffic_log.h"
#include "units.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// The identification the Main tab shows, in its order.
const int INFO_ITEMS[] = {3, 6, 5, 224, 223, 20, 225, 1, 4};
const char *const INFO_KEYS[] = {
    "model",     "serial_number", "processor_serial_number", "amplifier_serial_number",
    "tag",       "firmware",      "calibration_date",        "rs485_id",
    "meter_type"};

// ---------------------------------------------------------------------------
// ports

int cmd_ports(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Lists the serial ports."));
    add_common(parser);
    Command cmd(streams, QStringLiteral("ports"));
    const int r = cmd.parse(parser, args, false);
    if (r >= 0)
        return r;
    // by-id links name a port by its adapter, whatever it was numbered.
    QHash<QString, QString> by_id;
    const QDir ids(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link : ids.entryInfoList(QDir::System | QDir::Files))
        by_id.insert(link.canonicalFilePath(), link.absoluteFilePath());
    QJsonArray all;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString vidpid = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                   ? QStringLiteral("%1:%2")
                                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                   : QString();
        const QString id_path = by_id.value(QFileInfo(info.systemLocation()).canonicalFilePath());
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("name")] = info.portName();
            o[QStringLiteral("path")] = info.systemLocation();
            o[QStringLiteral("description")] = info.description();
            o[QStringLiteral("vendor_product")] = vidpid;
            o[QStringLiteral("serial_number")] = info.serialNumber();
            o[QStringLiteral("by_id")] = id_path;
            all.append(o);
        } else {
            line(streams.out, QStringList{info.portName(), info.description(), vidpid,
                                          info.serialNumber(), id_path}
                                  .join(QLatin1Char('\t')));
        }
    }
    if (cmd.common.json)
        put(streams.out, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)) +
                             QLatin1Char('\n'));
    return OK;
}

// ---------------------------------------------------------------------------
// info

int cmd_info(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Shows the processor's identification."));
    add_common(parser);
    Command cmd(streams, QStringLiteral("info"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    QVector<int> ids(std::begin(INFO_ITEMS), std::end(INFO_ITEMS));
    if ((r = cmd.read_every(device, ids)) >= 0)
        return r;
    QJsonObject o;
    for (int i = 0; i < ids.size(); ++i) {
        QString value = device.session().text(ids[i]);
        // The meter type by the name the window shows, the code where it
        // has none.
        if (ids[i] == 4)
            if (const fields::MeterType *type = fields::meter_type_by_code(value.toInt()))
                value = QString::fromLatin1(type->name);
        if (cmd.common.json)
            o[QLatin1String(INFO_KEYS[i])] = value;
        else
            line(streams.out, QStringLiteral("%1: %2").arg(QLatin1String(INFO_KEYS[i]), value));
    }
    if (cmd.common.json)
        json_line(streams.out, o);
    return OK;
}

// ---------------------------------------------------------------------------
// read

int cmd_read(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Reads items from the processor."));
    add_common(parser);
    parser.addOption({QStringLiteral("unit"),
                      QObject::tr("Shows the values in this unit (\"kg / m^3\", \"Celcius\" ...)."),
                      QStringLiteral("unit")});
    parser.addOption(
        {QStringLiteral("raw"), QObject::tr("Shows the value as the wire carries it.")});
    parser.addPositionalArgument(QStringLiteral("item"), QObject::tr("Item id or name."),
                                 QStringLiteral("ITEM..."));
    Command cmd(streams, QStringLiteral("read"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().isEmpty())
        return cmd.usage(QObject::tr("no item named"));
    QVector<int> ids;
    if (!resolve_items(cmd, parser.positionalArguments(), &ids))
        return USAGE;
    const QString unit = parser.value(QStringLiteral("unit"));
    if (parser.isSet(QStringLiteral("unit"))) {
        for (int id : ids) {
            const QString from = processor_unit_of(id);
            if (from.isEmpty() || convert_to_display_units(QStringLiteral("1"), unit).isEmpty())
                return cmd.usage(QObject::tr("%1 cannot be shown in %2").arg(item_name(id), unit));
        }
    }
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    QVector<int> failed;
    QString why;
    if (!device.read(ids, &failed, &why))
        return cmd.fail(LINE, why);
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids[i];
        if (failed.contains(id))
            continue;
        QString value = device.session().text(id);
        QString shown_unit = processor_unit_of(id);
        if (!unit.isEmpty()) {
            value = convert_to_display_units(value, unit);
            shown_unit = unit;
        }
        const QString raw = QString::fromLatin1(device.session().wire_value(id));
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("item")] = id;
            o[QStringLiteral("name")] = item_name(id);
            o[QStringLiteral("value")] = value;
            o[QStringLiteral("unit")] = shown_unit;
            o[QStringLiteral("raw")] = raw;
            json_line(streams.out, o);
        } else if (parser.isSet(QStringLiteral("raw"))) {
            line(streams.out, QStringLiteral("%1\t%2").arg(item_name(id), raw));
        } else {
            line(streams.out,
                 QStringLiteral("%1\t%2%3")
                     .arg(item_name(id), value,
                          shown_unit.isEmpty() ? QString() : QLatin1Char('\t') + shown_unit));
        }
    }
    if (!failed.isEmpty())
        return cmd.fail(LINE, QObject::tr("not read: %1").arg(failed_names(failed)));
    return OK;
}

// Parses the live items and the rate shared by record and monitor.
int parse_rounds(Command &cmd, QCommandLineParser &parser, Rounds *rounds, bool items_required)
{
    QStringList names;
    for (const QString &list : parser.values(QStringLiteral("items")))
        names += list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        if (items_required)
            return cmd.usage(QObject::tr("no items to record (--items density,pressure,...)"));
        rounds->ids = {70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};
    }
    for (const QString &name : names) {
        const int id = item_of_name(name);
        if (id < 0 || live_item_name(id).isEmpty())
            return cmd.usage(QObject::tr("%1 is no live value (density, du, dt, frequency, "
                                         "period, pressure, fluid_temp, case_temp, ext_temp, "
                                         "specific_gravity, api_gravity)")
                                 .arg(name));
        if (!rounds->ids.contains(id))
            rounds->ids << id;
    }
    bool ok = false;
    const double rate = parser.value(QStringLiteral("rate")).toDouble(&ok);
    if (!ok || !(rate >= 0.05) || rate > 86400)
        return cmd.usage(QObject::tr("the rate must be a number of seconds from 0.05"));
    rounds->rate_ms = int(rate * 1000);
    if (parser.isSet(QStringLiteral("duration"))) {
        const double duration = parser.value(QStringLiteral("duration")).toDouble(&ok);
        if (!ok || !(duration > 0) || duration > 1e9)
            return cmd.usage(QObject::tr("the duration must be a positive number of seconds"));
        rounds->duration_ms = qint64(duration * 1000);
    }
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
}

int trace_of(int id)
{
    static const int ids[] = {70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59};
    for (int k = 0; k < int(std::size(ids)); ++k)
        if (ids[k] == id)
            return k;
    return -1;
}

int cmd_record(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Records live values in the window's recording format until the duration "
                    "is over or Ctrl+C."));
    add_common(parser);
    add_round_options(parser);
    parser.addOption(
        {QStringLiteral("out"), QObject::tr("The recording file."), QStringLiteral("file")});
    Command cmd(streams, QStringLiteral("record"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    Rounds rounds;
    if ((r = parse_rounds(cmd, parser, &rounds, true)) >= 0)
        return r;
    const QString path = parser.value(QStringLiteral("out"));
    if (path.isEmpty())
        return cmd.usage(QObject::tr("no file to record to (--out FILE)"));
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
    recorder.on_write_failure = [&write_error](const QString &name, const QString &reason) {
        write_error = QObject::tr("%1 cannot be written: %2").arg(name, reason);
    };
    recorder.set_columns(columns);
    QString error;
    if (!recorder.open(path, &error))
        return cmd.fail(USAGE, error.isEmpty()
                                   ? write_error
                                   : QObject::tr("%1 cannot be written: %2").arg(path, error));
    rounds.begins = [&recorder](const QDateTime &at) { recorder.begin_row(at); };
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
    QString why;
    r = run_rounds(device, rounds, &why);
    recorder.close();
    if (!write_error.isEmpty())
        return cmd.fail(USAGE, write_error);
    if (r != OK)
        return cmd.fail(r, why);
    if (cmd.common.json) {
        QJsonObject o;
        o[QStringLiteral("file")] = path;
        o[QStringLiteral("rows")] = recorder.rows_written();
        json_line(streams.out, o);
    }
    return OK;
}

QString traffic_kind(TrafficRow::Kind kind)
{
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

int cmd_monitor(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Reads the live values in rounds and shows every frame on the line as the "
                    "traffic view does, until the duration is over or Ctrl+C."));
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
    TrafficLog log(device.session().traffic_tap());
    log.set_listening(true);
    int printed = 0;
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
                line(streams.out, log.row_line(printed));
            }
        }
        // The log keeps a bounded table; what has been shown can go.
        if (printed >= TrafficLog::DEFAULT_ROW_CAP / 2) {
            log.clear();
            printed = 0;
        }
    };
    rounds.begins = [](const QDateTime &) {};
    rounds.arrived = [](int) {};
    rounds.ends = show;
    QString why;
    r = run_rounds(device, rounds, &why);
    show();
    log.set_listening(false);
    if (r != OK)
        return cmd.fail(r, why);
    return OK;
}

const char USAGE_TEXT[] =
    "Usage: varolux-cli COMMAND [options]\n"
    "Commands:\n"
    "  ports                 the serial ports\n"
    "  info                  the processor's identification\n"
    "  read ITEM...          items by id or name\n"
    "  write ITEM=VALUE...   writes items and reads them back\n"
    "  backup FILE           saves the configuration in a file\n"
    "  compare FILE          compares a file with the processor\n"
    "  restore FILE          uploads a file, reads it back\n"
    "  record --items LIST --rate S --out FILE   records live values\n"
    "  monitor               every frame on the line, until interrupted\n"
    "  history [--serial SN] [--since DATE]   the change history (no port)\n"
    "  verify-history [--serial SN]           checks the change history's chain\n"
    "  prove                 a new meter factor from pycnometer runs\n"
    "Common options: --port NAME|PATH|sim, --baud RATE, --timeout SECONDS, --json.\n"
    "varolux-cli COMMAND --help describes a command.\n";

} // namespace

int run_cli(const QStringList &arguments, const Streams &streams)
{
    if (arguments.size() < 2) {
        put(streams.err, QString::fromLatin1(USAGE_TEXT));
        return USAGE;
    }
    const QString command = arguments.at(1);
    QStringList rest = arguments;
    rest.removeAt(1);
    rest[0] = QStringLiteral("varolux-cli ") + command;
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        put(streams.out, QString::fromLatin1(USAGE_TEXT));
        return OK;
    }
    if (command == QLatin1String("ports"))
        return cmd_ports(rest, streams);
    if (command == QLatin1String("info"))
        return cmd_info(rest, streams);
    if (command == QLatin1String("read"))
        return cmd_read(rest, streams);
    if (command == QLatin1String("write"))
        return cmd_write(rest, streams);
    if (command == QLatin1String("backup"))
        return cmd_backup(rest, streams);
    if (command == QLatin1String("compare"))
        return cmd_compare(rest, streams);
    if (command == QLatin1String("restore"))
        return cmd_restore(rest, streams);
    if (command == QLatin1String("record"))
        return cmd_record(rest, streams);
    if (command == QLatin1String("monitor"))
        return cmd_monitor(rest, streams);
    if (command == QLatin1String("history"))
        return cmd_history(rest, streams);
    if (command == QLatin1String("verify-history"))
        return cmd_verify_history(rest, streams);
    if (command == QLatin1String("prove"))
        return cmd_prove(rest, streams);
    put(streams.err, QStringLiteral("varolux-cli: unknown command %1\n").arg(command));
    put(streams.err, QString::fromLatin1(USAGE_TEXT));
    return USAGE;
}

} // namespace cli
