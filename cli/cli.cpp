/*
 * Implements the subcommands ports, info, read and items, the table of every command, and run_cli,
 * which splits the command line and dispatches it. run_cli takes the common options written before
 * the command name, finds the CommandEntry by name and calls its run function with a rebuilt list:
 * one program word, then the leading options, then the command's own arguments. Each command
 * builds its own QCommandLineParser through add_common, lets Command::parse fill the common
 * settings, opens a Device where it needs the processor, and prints tab-separated lines, an
 * aligned table or one compact JSON object per line. Command helpers return -1 to go on and an
 * exit code to stop, so every step is checked with r >= 0.
 */
#include "cli.h"

#include "cli_command.h"
#include "element_info.h"
#include "elements.h"
#include "item_names.h"
#include "item_store.h"
#include "item_table.h"
#include "live_items.h"
#include "number_text.h"
#include "processor_session.h"
#include "processor_values.h"
#include "tab_tables.h"
#include "units.h"
#include "value_rules.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <iterator>

namespace cli {

namespace {

// The identification the Main tab shows, in its order.
const int INFO_ITEMS[] = {3, 6, 5, 224, 223, 20, 225, 1, 4};
// JSON keys and text labels, paired with INFO_ITEMS by index: cmd_info prints INFO_KEYS[i] beside
// the value of item ids[i], so both arrays must keep the same length, nine, and the same order.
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
    // needs_port is false because listing ports opens none, so a missing --port or VAROLUX_PORT is
    // no error here. -1 means parsing succeeded and the command goes on; anything else is the exit
    // code already decided, such as OK after --help.
    const int r = cmd.parse(parser, args, false);
    if (r >= 0)
        return r;
    // by-id links name a port by its adapter, whatever it was numbered.
    QHash<QString, QString> by_id;
    // Each by-id link is keyed by the device it resolves to, so a port can find its link through
    // its own resolved path. Where the directory is missing the list is empty and every by_id cell
    // stays empty.
    const QDir ids(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo &link : ids.entryInfoList(QDir::System | QDir::Files))
        by_id.insert(link.canonicalFilePath(), link.absoluteFilePath());
    QJsonArray all;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // Four lower-case hex digits each, padded with zeros: vendor 0x403 and product 0x6001 give
        // "0403:6001". Empty when either id is missing.
        const QString vidpid = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                   ? QStringLiteral("%1:%2")
                                         .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                         .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                   : QString();
        // Resolving the port's own path the same way lets /dev/ttyUSB0 match a link whose target
        // is that device; a port with no link gets an empty string.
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
            // Text output keeps this column order. Each cell goes through escaped, so a newline
            // inside a description turns into \x0a and cannot split the port's line.
            QStringList cells{info.portName(), info.description(), vidpid, info.serialNumber(),
                              id_path};
            for (QString &cell : cells)
                cell = escaped(cell);
            line(streams.out, cells.join(QLatin1Char('\t')));
        }
    }
    // JSON here is a single array holding every port, printed after the loop, not one object per
    // line as the other commands print.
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
    // needs_port is true: without --port or VAROLUX_PORT, parse prints the reason and returns
    // USAGE before any port is touched.
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    QVector<int> ids(std::begin(INFO_ITEMS), std::end(INFO_ITEMS));
    // read_every returns LINE if the wait fails or any id goes unanswered, so the loop below only
    // meets items the session holds a value for.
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
            line(streams.out,
                 QStringLiteral("%1: %2").arg(QLatin1String(INFO_KEYS[i]), escaped(value)));
    }
    if (cmd.common.json)
        json_line(streams.out, o);
    return OK;
}

// ---------------------------------------------------------------------------
// read

bool numeric_item(int id)
{
    uint8_t type = 0;
    return item_type_of(id, &type) &&
           (type == ITEM_BYTE || type == ITEM_LONG || type == ITEM_FLOAT);
}

// An item whose value is no single text or number: a record, shown through
// the elements made from it.
bool is_record(int id)
{
    uint8_t type = 0;
    return item_type_of(id, &type) && type != ITEM_BYTE && type != ITEM_LONG &&
           type != ITEM_FLOAT && type != ITEM_TEXT;
}

QVector<const configuration::Element *> elements_of_item(int id)
{
    QVector<const configuration::Element *> out;
    for (const configuration::Element &e : configuration::elements())
        if (e.items.contains(id))
            out.append(&e);
    return out;
}

// One thing `read` was asked for: an item, or an element as a file holds it.
struct Wanted {
    int id = -1;
    const configuration::Element *element = nullptr;
};

// Resolves every name before opening the port, collects the items all entries need without
// duplicates, reads them in one batch, and prints each entry in the order it was named. Items
// print as the item holds them; elements print as a configuration file holds them, with the
// element's unit.
int cmd_read(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Reads items from the processor: by id, item name, live value or mnemonic "
                    "(the value as the item holds it), or by configuration element (the value "
                    "as a configuration file holds it, in the element's unit)."));
    add_common(parser);
    parser.addOption({QStringLiteral("unit"),
                      QObject::tr("Shows the values in this unit (\"kg / m^3\", \"Celcius\" ...)."),
                      QStringLiteral("unit")});
    parser.addOption(
        {QStringLiteral("raw"), QObject::tr("Shows the value as the wire carries it.")});
    parser.addPositionalArgument(QStringLiteral("item"),
                                 QObject::tr("Item id or name, or a configuration element."),
                                 QStringLiteral("ITEM..."));
    Command cmd(streams, QStringLiteral("read"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    // At least one name is required; an empty list exits USAGE.
    if (parser.positionalArguments().isEmpty())
        return cmd.usage(QObject::tr("no item named"));
    QVector<Wanted> wanted;
    bool unknown = false;
    for (const QString &name : parser.positionalArguments()) {
        // An element's name reads as a file holds it (a choice by its text,
        // a switch as True or False); an id as the item holds it.
        bool number = false;
        // A name that parses as an integer is never looked up as an element, so a number goes to
        // item_of_name alone.
        name.trimmed().toInt(&number);
        const configuration::Element *element = number ? nullptr : configuration::find(name);
        const int id = element ? -1 : item_of_name(name);
        // A record with elements expands into one entry per element, in elements() order. A record
        // with no element falls to the next branch and is read by id.
        if (id >= 0 && is_record(id) && !elements_of_item(id).isEmpty()) {
            // A record reads as its elements, never as its bytes.
            for (const configuration::Element *e : elements_of_item(id))
                wanted.append({-1, e});
        } else if (id >= 0) {
            wanted.append({id, nullptr});
        } else if (element) {
            // An element with no items reads nothing from the processor; only a unit element is
            // still allowed, and anything else exits USAGE naming the element.
            if (element->items.isEmpty() && !configuration::is_unit_element(*element))
                return cmd.usage(QObject::tr("%1 is the file's own value; the processor holds "
                                             "none")
                                     .arg(QString::fromLatin1(element->name)));
            wanted.append({-1, element});
        } else {
            line(streams.err, escaped(QObject::tr("varolux-cli read: unknown item %1").arg(name)));
            unknown = true;
        }
    }
    if (unknown)
        return USAGE;
    const QString unit = parser.value(QStringLiteral("unit"));
    // Checked before the port is opened. An element entry has id -1 and thus no processor unit, so
    // --unit with any element is refused. An item is refused when it has no processor unit or when
    // the requested unit cannot convert the sample value "1".
    if (parser.isSet(QStringLiteral("unit"))) {
        for (const Wanted &w : wanted) {
            const QString from = w.id >= 0 ? processor_unit_of(w.id) : QString();
            if (from.isEmpty() || convert_to_display_units(QStringLiteral("1"), unit).isEmpty())
                return cmd.usage(
                    QObject::tr("%1 cannot be shown in %2")
                        .arg(w.id >= 0 ? item_name(w.id) : QString::fromLatin1(w.element->name),
                             unit));
        }
    }
    QVector<int> ids;
    // Adds an id only once, keeping first-seen order, so an item that two entries need is read a
    // single time.
    auto need = [&ids](int id) {
        if (!ids.contains(id))
            ids.append(id);
    };
    for (const Wanted &w : wanted) {
        if (w.id >= 0)
            for (int id : configuration::items_to_show(w.id))
                need(id);
        else
            for (int id : configuration::items_to_render(*w.element))
                need(id);
    }
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    QVector<int> failed;
    QString why;
    // read returns false only when the wait as a whole ends (silence, a lost port, the time-out, a
    // signal). Single items that got no answer come back in failed and are handled per entry
    // below.
    if (!device.read(ids, &failed, &why))
        return cmd.fail(LINE, why);
    ProcessorSession &session = device.session();
    // Element values are built from the session's store. texts maps each element's name to its
    // file text, and unit_of receives all of them.
    const auto values =
        configuration::processor_values(session.store(), {}, session.values_of_this_line());
    QMap<QString, QString> texts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        texts.insert(it.key(), it.value().file_text);
    // Hands shown_value the trimmed text of another item the session already holds, or an empty
    // string, without any new read.
    auto known = [&session](int other) {
        return session.has_value(other) ? session.text(other).trimmed() : QString();
    };
    QVector<int> not_read;
    for (const Wanted &w : wanted) {
        if (w.element) {
            const configuration::Element &e = *w.element;
            const QString name = QString::fromLatin1(e.name);
            // An element with any unread item is skipped; each unread id is listed once at the
            // end, and the other entries are still printed.
            bool missing = false;
            for (int id : e.items)
                if (failed.contains(id)) {
                    missing = true;
                    if (!not_read.contains(id))
                        not_read << id;
                }
            if (missing)
                continue;
            const configuration::ProcessorValue v = values.value(name);
            const QString shown = configuration::shown_text(e, v.file_text);
            const QString value_unit = configuration::unit_of(e, texts);
            // The wire text where one item holds the element.
            const QString raw = e.items.size() == 1
                                    ? QString::fromLatin1(session.wire_value(e.items.first()))
                                    : v.file_text;
            // JSON for an element: "item" is its first item's id, or null for an element with
            // none; "name" and "element" both carry the element's name.
            if (cmd.common.json) {
                QJsonObject o;
                o[QStringLiteral("element")] = name;
                o[QStringLiteral("item")] =
                    e.items.isEmpty() ? QJsonValue() : QJsonValue(e.items.first());
                o[QStringLiteral("name")] = name;
                o[QStringLiteral("caption")] = configuration::caption(e);
                o[QStringLiteral("value")] = json_value(shown, configuration::is_number(e));
                o[QStringLiteral("unit")] = value_unit;
                o[QStringLiteral("raw")] = raw;
                o[QStringLiteral("text")] = v.file_text;
                json_line(streams.out, o);
            } else if (parser.isSet(QStringLiteral("raw"))) {
                line(streams.out, QStringLiteral("%1\t%2").arg(name, escaped(raw)));
            } else {
                line(streams.out,
                     QStringLiteral("%1\t%2%3")
                         .arg(name, escaped(shown),
                              value_unit.isEmpty() ? QString() : QLatin1Char('\t') + value_unit));
            }
            continue;
        }
        const int id = w.id;
        if (failed.contains(id)) {
            if (!not_read.contains(id))
                not_read << id;
            continue;
        }
        // The value comes from shortest_item_text; shown_value supplies only the unit. With
        // --unit, the value is converted from session.text instead and labelled with the requested
        // unit.
        QString value = shortest_item_text(session.store(), id);
        QString shown_unit = configuration::shown_value(id, value, known).unit;
        if (!unit.isEmpty()) {
            value = convert_to_display_units(session.text(id), unit);
            shown_unit = unit;
        }
        const QString raw = QString::fromLatin1(session.wire_value(id));
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("item")] = id;
            o[QStringLiteral("name")] = item_name(id);
            o[QStringLiteral("value")] = json_value(value, numeric_item(id));
            o[QStringLiteral("unit")] = shown_unit;
            o[QStringLiteral("raw")] = raw;
            json_line(streams.out, o);
        } else if (parser.isSet(QStringLiteral("raw"))) {
            line(streams.out, QStringLiteral("%1\t%2").arg(item_name(id), escaped(raw)));
        } else {
            line(streams.out,
                 QStringLiteral("%1\t%2%3")
                     .arg(item_name(id), escaped(value),
                          shown_unit.isEmpty() ? QString() : QLatin1Char('\t') + shown_unit));
        }
    }
    // Any entry left unread makes the whole command exit LINE, after everything that was read has
    // been printed.
    if (!not_read.isEmpty())
        return cmd.fail(LINE, QObject::tr("not read: %1").arg(failed_names(not_read)));
    return OK;
}

// ---------------------------------------------------------------------------
// items

struct ItemRow {
    // Every item an element covers, or the single id of a dictionary item that belongs to no
    // element.
    QVector<int> ids;
    QString name;
    // Empty for a dictionary item; JSON prints it as null.
    QString element;
    QString caption;
    QString unit;
    QString level;
    bool writable = false;
};

// NOBODY prints as "none"; every other level prints by its level_name.
QString level_text(int level)
{
    return level == fields::NOBODY ? QObject::tr("none") : level_name(level);
}

// Two passes. The first makes one row per configuration element and records the ids it covers. The
// second makes one row per remaining dictionary item, so each id appears under its element and
// never again on its own row.
QVector<ItemRow> item_rows()
{
    QVector<ItemRow> rows;
    QSet<int> in_elements;
    // Every element of a configuration file, in file order.
    for (const configuration::Element &e : configuration::elements()) {
        const fields::Field *f = fields::field(QString::fromLatin1(e.field));
        ItemRow row;
        row.ids = e.items;
        row.element = QString::fromLatin1(e.name);
        // A single-item element is named after its item; an element with several items, or none,
        // is named after the element itself.
        row.name = e.items.size() == 1 ? item_name(e.items.first()) : row.element;
        row.caption = configuration::caption(e);
        // The unit is chosen in order: another element that carries it ("as NAME"), then a fixed
        // unit, then the unit shown for the element's first item.
        if (const configuration::Element *unit = configuration::unit_element(e))
            row.unit = QObject::tr("as %1").arg(QString::fromLatin1(unit->name));
        else if (!configuration::fixed_unit(e).isEmpty())
            row.unit = configuration::fixed_unit(e);
        else if (!e.items.isEmpty())
            row.unit = configuration::shown_value(e.items.first(), QString(), {}).unit;
        row.level = level_text(f ? f->level : fields::NOBODY);
        // Writable only when the element has a field, that field's level is not NOBODY, and the
        // element has at least one item.
        row.writable = f && f->level != fields::NOBODY && !e.items.isEmpty();
        for (int id : e.items)
            in_elements.insert(id);
        rows.append(row);
    }
    // Every other item of the processor's dictionary.
    for (const ItemDef &def : item_table) {
        // Empty slots and ids already covered by an element are skipped.
        if (def.id == EMPTY_SLOT_ID || in_elements.contains(def.id))
            continue;
        ItemRow row;
        row.ids = {def.id};
        row.name = item_name(def.id);
        row.caption = live_item_name(def.id);
        // The live name is the caption; where it is empty, the first field of the item that has a
        // caption supplies it.
        for (const char *field : configuration::fields_of_item(def.id))
            if (const fields::Field *f = fields::field(QString::fromLatin1(field)))
                if (f->caption && row.caption.isEmpty())
                    row.caption = QString::fromLatin1(f->caption);
        row.unit = configuration::shown_value(def.id, QString(), {}).unit;
        row.level = level_text(write_level(def.id));
        // Menu nodes and blocks take no value; anything else is written as
        // the Debug tab writes it.
        row.writable = def.kind != 0 && guard::item_rule(def.id).kind != item_checks::Kind::None;
        rows.append(row);
    }
    return rows;
}

int cmd_items(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Lists every configuration element and every other item of the processor: "
                    "id, name, element, caption as on the form, unit, the level a write needs "
                    "and whether it can be written. Needs no port."));
    add_common(parser);
    parser.addOption(
        {QStringLiteral("names"), QObject::tr("Only the names read and write take, one a line.")});
    Command cmd(streams, QStringLiteral("items"));
    const int r = cmd.parse(parser, args, false);
    if (r >= 0)
        return r;
    const QVector<ItemRow> rows = item_rows();
    if (parser.isSet(QStringLiteral("names"))) {
        // Names a shell takes as one word, and no bare numbers.
        static const QRegularExpression NAME(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
        QStringList names;
        for (const ItemRow &row : rows)
            for (const QString &name : {row.element, row.name})
                if (NAME.match(name).hasMatch() && !names.contains(name))
                    names << name;
        for (const QString &name : names)
            line(streams.out, escaped(name));
        return OK;
    }
    // Column headers; the table is printed only after all rows are added, so each column's width
    // fits every row.
    Table table({QObject::tr("ID"), QObject::tr("NAME"), QObject::tr("ELEMENT"),
                 QObject::tr("CAPTION"), QObject::tr("UNIT"), QObject::tr("LEVEL"),
                 QObject::tr("WRITABLE")});
    for (const ItemRow &row : rows) {
        if (cmd.common.json) {
            QJsonArray ids;
            for (int id : row.ids)
                ids.append(id);
            QJsonObject o;
            o[QStringLiteral("items")] = ids;
            o[QStringLiteral("name")] = row.name;
            o[QStringLiteral("element")] =
                row.element.isEmpty() ? QJsonValue() : QJsonValue(row.element);
            o[QStringLiteral("caption")] = row.caption;
            o[QStringLiteral("unit")] = row.unit;
            o[QStringLiteral("level")] = row.level;
            o[QStringLiteral("writable")] = row.writable;
            json_line(streams.out, o);
            continue;
        }
        QStringList ids;
        for (int id : row.ids)
            ids << QString::number(id);
        // An element's several ids print comma-separated in one cell, for example "12,13".
        table.add({ids.join(QLatin1Char(',')), row.name, row.element, row.caption, row.unit,
                   row.level, row.writable ? QObject::tr("yes") : QObject::tr("no")});
    }
    if (!cmd.common.json)
        table.print(streams.out, streams.out_is_terminal);
    return OK;
}

// ---------------------------------------------------------------------------
// The commands and the options every one of them takes

struct CommandEntry {
    // The word typed on the command line; command_named compares it exactly.
    const char *name;
    // Receives the argument list with the program word first, as run_cli and help_all build it,
    // and returns the exit code.
    int (*run)(const QStringList &, const Streams &);
    // Printed verbatim as one line of the usage text.
    const char *synopsis;
};

// Order here is the order of the usage text and of --help-all.
const CommandEntry COMMANDS[] = {
    {"ports", cmd_ports, "ports                 the serial ports"},
    {"info", cmd_info, "info                  the processor's identification"},
    {"items", cmd_items, "items                 every item and configuration element (no port)"},
    {"read", cmd_read, "read ITEM...          items or elements by id or name"},
    {"write", cmd_write, "write ITEM=VALUE...   writes items and reads them back"},
    {"backup", cmd_backup,
     "backup FILE           saves the configuration in a file (- for "
     "standard output)"},
    {"compare", cmd_compare, "compare FILE          compares a file with the processor"},
    {"restore", cmd_restore, "restore FILE          uploads a file, reads it back"},
    {"record", cmd_record, "record --items LIST --rate S --out FILE   records live values"},
    {"monitor", cmd_monitor, "monitor               every frame on the line, until interrupted"},
    {"history", cmd_history, "history [--serial SN] [--since DATE]   the change history (no port)"},
    {"verify-history", cmd_verify_history,
     "verify-history [--serial SN]           checks the change history's chain"},
    {"prove", cmd_prove, "prove                 a new meter factor from pycnometer runs"},
};

// The general usage: the synopsis of every command, then the common options and the help options.
QString usage_text()
{
    QString text = QStringLiteral("Usage: varolux-cli [options] COMMAND [options] [arguments]\n"
                                  "Commands:\n");
    for (const CommandEntry &c : COMMANDS)
        text += QStringLiteral("  %1\n").arg(QLatin1String(c.synopsis));
    text += QStringLiteral(
        "Common options, before or after the command: --port NAME|PATH|tcp://HOST:PORT|sim "
        "(default $VAROLUX_PORT), --baud RATE, --timeout SECONDS, --json, --password-file FILE, "
        "--quiet, --verbose.\n"
        "varolux-cli help COMMAND (or COMMAND --help) describes a command; --help-all all of "
        "them; --version the version.\n");
    return text;
}

const CommandEntry *command_named(const QString &name)
{
    for (const CommandEntry &c : COMMANDS)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// The common options that take a value, and those that do not.
const QStringList VALUE_OPTIONS = {QStringLiteral("--port"), QStringLiteral("--baud"),
                                   QStringLiteral("--timeout"), QStringLiteral("--password-file")};
// Matched as exact strings: a flag written with "=" or bundled short flags such as -qv count as
// unknown when they come before the command.
const QStringList FLAG_OPTIONS = {QStringLiteral("--json"), QStringLiteral("--quiet"),
                                  QStringLiteral("-q"), QStringLiteral("--verbose"),
                                  QStringLiteral("-v")};

// Prints the usage, then runs each command with --help into a buffer, so every command's help
// comes from its own parser. Each command's help is preceded by a blank line.
int help_all(const Streams &streams)
{
    put(streams.out, usage_text());
    for (const CommandEntry &c : COMMANDS) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // A copy of the streams with only out replaced; messages still go to the real err.
        Streams help = streams;
        help.out = &out;
        c.run({QStringLiteral("varolux-cli ") + QLatin1String(c.name), QStringLiteral("--help")},
              help);
        put(streams.out, QStringLiteral("\n"));
        streams.out->write(out.data());
    }
    return OK;
}

} // namespace

int run_cli(const QStringList &arguments, const Streams &streams)
{
    // Options before the command are the common ones (git, systemctl): they
    // are taken apart here and handed to the command with its own.
    QStringList leading;
    // Index 0 is the program's name. The loop stops at the first word that does not start with
    // "-", leaving at on the command.
    int at = 1;
    for (; at < arguments.size(); ++at) {
        const QString &arg = arguments.at(at);
        // A bare "-" ends the leading options like any word; it is then looked up as a command and
        // rejected.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h") ||
            arg == QLatin1String("-?")) {
            // --help followed by a command's name shows that command's help; otherwise the general
            // usage is printed and the rest of the line is ignored.
            if (at + 1 < arguments.size() && command_named(arguments.at(at + 1)))
                return command_named(arguments.at(at + 1))
                    ->run({QStringLiteral("varolux-cli ") + arguments.at(at + 1),
                           QStringLiteral("--help")},
                          streams);
            put(streams.out, usage_text());
            return OK;
        }
        if (arg == QLatin1String("--help-all"))
            return help_all(streams);
        if (arg == QLatin1String("--version") || arg == QLatin1String("-V")) {
            line(streams.out, QStringLiteral("varolux-cli %1").arg(QLatin1String(VAROLUX_VERSION)));
            return OK;
        }
        // The option's name is what stands before "=": "--port=sim" gives "--port".
        const QString option = arg.section(QLatin1Char('='), 0, 0);
        if (VALUE_OPTIONS.contains(option)) {
            leading << arg;
            // Without "=", the value is the next word: "--port sim info" puts "--port" and "sim"
            // in leading and leaves "info" as the command. A value option at the very end exits
            // USAGE.
            if (!arg.contains(QLatin1Char('='))) {
                if (at + 1 >= arguments.size()) {
                    line(streams.err,
                         escaped(QStringLiteral("varolux-cli: %1 needs a value").arg(arg)));
                    return USAGE;
                }
                leading << arguments.at(++at);
            }
            continue;
        }
        if (FLAG_OPTIONS.contains(arg)) {
            leading << arg;
            continue;
        }
        line(streams.err, escaped(QStringLiteral("varolux-cli: unknown option %1").arg(arg)));
        put(streams.err, usage_text());
        return USAGE;
    }
    // Options with no command after them are a usage error, not a help request.
    if (at >= arguments.size()) {
        put(streams.err, usage_text());
        return USAGE;
    }
    QString command = arguments.at(at);
    QStringList rest = arguments.mid(at + 1);
    // "help COMMAND" is rewritten to "COMMAND --help"; any words after the command's name are
    // dropped.
    if (command == QLatin1String("help")) {
        if (rest.isEmpty()) {
            put(streams.out, usage_text());
            return OK;
        }
        command = rest.first();
        rest = QStringList{QStringLiteral("--help")};
    }
    const CommandEntry *entry = command_named(command);
    if (!entry) {
        line(streams.err, escaped(QStringLiteral("varolux-cli: unknown command %1").arg(command)));
        put(streams.err, usage_text());
        return USAGE;
    }
    // Leading options go before the command's own arguments, and the command's parser sees both,
    // so --json works before or after the command name.
    return entry->run(QStringList{QStringLiteral("varolux-cli ") + command} + leading + rest,
                      streams);
}

} // namespace cli
