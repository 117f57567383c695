// The change history from the command line: the tool's own writes go into
// it as the window's do, and `history` and `verify-history` read the files
// without a processor on the line.
#include "change_recorder.h"
#include "cli_command.h"
#include "field_table.h"
#include "history_store.h"
#include "item_names.h"
#include "processor_values.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace cli {

using history::ChangeRecorder;

namespace {

// identify() reads these three ids, but only the ones the recorder does not yet know.
constexpr int PROCESSOR_SERIAL = 5;
constexpr int SERIAL = 6;
constexpr int TAG = 223;

// The name the window's sheet gives the field of item `id`, the tool's
// name where no field shows it.
QString caption_of(int id)
{
    // Handed to the recorder as its caption function in the constructor; if the tool's name has no
    // field, or the field has no caption, the tool's name itself is returned.
    const QString name = item_name(id);
    const fields::Field *f = fields::field(name);
    return f && f->caption ? QString::fromLatin1(f->caption) : name;
}

// Streams the whole file through QCryptographicHash::addData and returns the SHA-256 as lower-case
// hex. A file that cannot be opened or read gives an empty string rather than an error, so
// describe() still records its path.
QString file_hash(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
        return QString::fromLatin1(hash.result().toHex());
    return QString();
}

} // namespace

// Wires one recorder to this command. Version and level are fixed texts, captions come from the
// window's field table, and shown values are rendered with the recorder's own knowledge of other
// items. The two connections collect each write's outcome and report an unwritable history on
// standard error.
ChangeHistory::ChangeHistory(Command &cmd, Device &device, int level)
    : cmd_(cmd), device_(device),
      recorder_(new ChangeRecorder(&device.session(), history::HistoryStore()))
{
    recorder_->set_version(QStringLiteral(VAROLUX_VERSION));
    const QString level_text = level_name(level);
    // The level is captured by value as text. The callback keeps returning this level until
    // set_level installs a new one.
    recorder_->set_level([level_text] { return level_text; });
    recorder_->set_caption(&caption_of);
    // The shown-value callback captures the recorder pointer. shown_value can then ask the
    // recorder, through known(), for the values of other items while rendering `id`.
    ChangeRecorder *recorder = recorder_;
    recorder_->set_shown([recorder](int id, const QString &rendered) {
        const configuration::ShownValue shown = configuration::shown_value(
            id, rendered, [recorder](int other) { return recorder->known(other); });
        return ChangeRecorder::Shown{shown.text, shown.unit};
    });
    // The tool says what became of each write in the history's own word.
    QObject::connect(recorder_, &ChangeRecorder::writeDecided, recorder_,
                     [this](int, quint64 ticket, const QString &outcome, const QString &read_back) {
                         // Outcomes are kept in decided_, keyed by the signal's second argument. A
                         // later signal with the same key replaces the earlier entry.
                         decided_.insert(ticket, Decided{outcome, read_back});
                     });
    // Told once, and the command goes on: the history never stops a write.
    QObject::connect(
        recorder_, &ChangeRecorder::historyUnwritable, recorder_, [this](const QString &why) {
            line(cmd_.s.err,
                 QObject::tr("varolux-cli %1: the change history cannot be written; the "
                             "processor's settings are written all the same: %2")
                     .arg(cmd_.name(), why));
        });
}

// Flushes on destruction, so a command that returns without calling flush() still has its pending
// records flushed.
ChangeHistory::~ChangeHistory()
{
    recorder_->flush();
}

void ChangeHistory::set_level(int level)
{
    const QString level_text = level_name(level);
    // Only records made after this call report the new level; the earlier callback is replaced.
    recorder_->set_level([level_text] { return level_text; });
}

bool ChangeHistory::identify(QString *why)
{
    // Collects only the ids the recorder has no value for, where known() returns a null string.
    // For example, if SERIAL is already known, only PROCESSOR_SERIAL and TAG are read.
    QVector<int> ids;
    for (int id : {SERIAL, PROCESSOR_SERIAL, TAG})
        if (recorder_->known(id).isNull())
            ids << id;
    if (ids.isEmpty())
        return true;
    // A processor that does not name itself is filed as unidentified; only
    // a silent line ends the command.
    QVector<int> failed;
    // The failed list is filled and never inspected. The return value of read alone decides the
    // result, and read fills `why`.
    return device_.read(ids, &failed, why);
}

void ChangeHistory::describe(const QString &kind, const QString &file)
{
    // Without a file, the change set is described by its kind alone.
    if (file.isEmpty()) {
        recorder_->describe(kind);
        return;
    }
    // With a file, its absolute path and content hash are recorded. An unreadable file gives an
    // empty hash but is still named.
    recorder_->describe(kind, QFileInfo(file).absoluteFilePath(), file_hash(file).toLatin1());
}

void ChangeHistory::attach(const QString &key, const QJsonValue &value)
{
    recorder_->attach(key, value);
}

void ChangeHistory::refused(const QString &name, const QString &reason)
{
    // The recorder is given 0 as the id; the refused item is identified here by its name only.
    recorder_->refused(0, name, reason);
}

void ChangeHistory::declare(const QString &kind, const QVector<ChangeRecorder::Intended> &writes)
{
    recorder_->declare(kind, writes);
}

void ChangeHistory::flush()
{
    recorder_->flush();
}

// ---------------------------------------------------------------------------
// history, verify-history

namespace {

// Filled by parse_history. `serials` lists the history files to go through. `since` stays invalid
// unless --since is given, and `head` stays invalid unless --head is given.
struct HistoryOptions {
    QStringList serials;
    QDateTime since;
    bool json = false;
    history::Head head; // verify-history --head
};

// Parses; returns -1 to go on, else the exit code.
int parse_history(QCommandLineParser &parser, const QStringList &args, Command &cmd,
                  HistoryOptions *options, bool with_since, bool with_head = false)
{
    parser.addOption({QStringLiteral("serial"),
                      QObject::tr("Only this processor's history (its serial number)."),
                      QStringLiteral("serial")});
    // --since is offered only when with_since is set (history), and --head only when with_head is
    // set (verify-history). Each command's help therefore lists just its own options.
    if (with_since)
        parser.addOption({QStringLiteral("since"),
                          QObject::tr("Only change sets from this date (YYYY-MM-DD, UTC) or "
                                      "time (ISO 8601) on."),
                          QStringLiteral("date")});
    if (with_head)
        parser.addOption({QStringLiteral("head"),
                          QObject::tr("A head kept elsewhere (as verify-history printed it): "
                                      "exit status 1 unless the file still holds that record "
                                      "with that hash. Needs --serial."),
                          QStringLiteral("SEQ:HASH")});
    parser.addOption({QStringLiteral("json"), QObject::tr("Results as JSON.")});
    parser.addOption({{QStringLiteral("q"), QStringLiteral("quiet")},
                      QObject::tr("Prints nothing but errors and results.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("verbose")},
                      QObject::tr("Tells each step on standard error.")});
    parser.addHelpOption();
    // A parse error, such as an unknown option, returns the usage exit code through cmd.usage.
    if (!parser.parse(args))
        return cmd.usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        put(cmd.s.out, help_text(parser, cmd.name()));
        return OK;
    }
    // Both commands take options only, so any positional argument is a usage error.
    if (!parser.positionalArguments().isEmpty())
        return cmd.usage(
            QObject::tr("unexpected argument %1").arg(parser.positionalArguments()[0]));
    options->json = parser.isSet(QStringLiteral("json"));
    // --head is checked before any file is looked up. A malformed head therefore fails with a
    // usage error even when no history exists.
    if (with_head && parser.isSet(QStringLiteral("head"))) {
        if (!parser.isSet(QStringLiteral("serial")))
            return cmd.usage(QObject::tr("--head needs --serial"));
        options->head = history::Head::parse(parser.value(QStringLiteral("head")));
        if (!options->head.valid())
            return cmd.usage(QObject::tr("%1 is no head (SEQ:HASH, a record number and its "
                                         "SHA-256 in hex)")
                                 .arg(parser.value(QStringLiteral("head"))));
    }
    // A --serial with no file in the store's folder is a usage error. Without --serial, an empty
    // folder only prints a message; the caller then loops over no serials and returns OK.
    const history::HistoryStore store;
    if (parser.isSet(QStringLiteral("serial"))) {
        const QString serial = parser.value(QStringLiteral("serial"));
        if (!QFileInfo::exists(store.path_of(serial)))
            return cmd.usage(QObject::tr("no history of %1 in %2").arg(serial, store.folder()));
        options->serials << serial;
    } else {
        options->serials = store.serials();
        if (options->serials.isEmpty())
            line(cmd.s.err, QObject::tr("varolux-cli %1: no change history in %2")
                                .arg(cmd.name(), store.folder()));
    }
    if (with_since && parser.isSet(QStringLiteral("since"))) {
        const QString text = parser.value(QStringLiteral("since"));
        // A bare YYYY-MM-DD becomes midnight UTC of that day. Anything else must parse as ISO
        // 8601, with optional milliseconds; if neither form parses, it is a usage error.
        const QDate day = QDate::fromString(text, Qt::ISODate);
        options->since = day.isValid() ? QDateTime(day, QTime(0, 0), Qt::UTC)
                                       : QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!options->since.isValid())
            return cmd.usage(QObject::tr("%1 is no date (YYYY-MM-DD)").arg(text));
    }
    // -1 tells the caller to go on; any value of 0 or more is the exit code to return at once.
    return -1;
}

QString text_of(const QJsonObject &o, const char *key)
{
    // Any JSON value, whether number or string, becomes text through QVariant. A missing key gives
    // an empty string, and the text is passed through escaped() before printing.
    return escaped(o.value(QLatin1String(key)).toVariant().toString());
}

QString totals_text(const QJsonObject &totals)
{
    QStringList parts;
    // QJsonObject iterates its keys in sorted order. For example, {"written":3,"refused":1} prints
    // as "1 refused, 3 written".
    for (auto it = totals.begin(); it != totals.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value().toInt()).arg(it.key());
    return parts.join(QStringLiteral(", "));
}

// A record as it goes out: what it holds, without the chain's own keys.
QJsonObject shown_record(QJsonObject o)
{
    // Removes the chain's bookkeeping keys. cmd_history puts "set" back on the header itself
    // before printing JSON.
    for (const char *key : {"type", "set", "seq", "prev", "skipped", "hash", "write", "writer"})
        o.remove(QLatin1String(key));
    return o;
}

// One change set gathered for output: the header record, item and note records as JSON, and text
// lines for the plain listing. `trusted` is ANDed over the header and every record of the set.
struct SetOut {
    QJsonObject header;
    bool trusted = true;
    QJsonArray items;
    QJsonArray notes;
    QStringList lines;
};

} // namespace

int cmd_history(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Lists the change sets in the change history, oldest first; needs no "
                    "processor."));
    Command cmd(streams, QStringLiteral("history"));
    HistoryOptions options;
    // The last argument enables --since; --head is not offered here.
    const int r = parse_history(parser, args, cmd, &options, true);
    if (r >= 0)
        return r;
    const history::HistoryStore store;
    int result = OK;
    for (const QString &serial : options.serials) {
        // store.read loads the whole file. A read error gives exit status DIFFERENT for this
        // serial, but the other serials are still listed.
        const history::Log log = store.read(serial);
        if (!log.error.isEmpty()) {
            line(streams.err, escaped(QObject::tr("varolux-cli history: %1").arg(log.error)));
            result = DIFFERENT;
            continue;
        }
        QVector<SetOut> sets;
        // Maps a set's id to its index in `sets`. Records whose header was never seen, or was
        // dropped by --since, find no entry and are skipped below.
        QHash<QString, int> by_set;
        for (const history::Record &record : log.records) {
            const QString type = record.type();
            if (type == QLatin1String("set")) {
                const QDateTime at =
                    QDateTime::fromString(text_of(record.data, "time"), Qt::ISODateWithMs);
                // A header whose time does not parse is kept even under --since. Only a valid time
                // before `since` drops the header, and with it every record of that set.
                if (options.since.isValid() && at.isValid() && at < options.since)
                    continue;
                // If a set id appears twice, by_set points at the later header, and the records
                // that follow attach to it.
                by_set.insert(record.set(), sets.size());
                SetOut set;
                set.header = record.data;
                set.trusted = record.trusted;
                sets.append(set);
                continue;
            }
            const auto it = by_set.constFind(record.set());
            if (it == by_set.cend())
                continue;
            SetOut &set = sets[*it];
            // A single record whose `trusted` flag is false marks its whole set "(not trusted)".
            set.trusted = set.trusted && record.trusted;
            const QJsonObject &o = record.data;
            if (type == QLatin1String("note")) {
                set.notes.append(shown_record(o));
                set.lines << QStringLiteral("\tnote\t%1\t%2\t%3")
                                 .arg(text_of(o, "time"), text_of(o, "user"), text_of(o, "text"));
                continue;
            }
            // Every record that is neither a set header nor a note is listed as an item row.
            set.items.append(shown_record(o));
            QString written = text_of(o, "value");
            const QString engineering = text_of(o, "engineering");
            // For example, value "1.2e3" with engineering "1200" and unit "kg/m3" prints "1.2e3
            // (1200 kg/m3)". Nothing is added when the engineering text with its unit equals the
            // value.
            if (!engineering.isEmpty()) {
                QString shown = engineering;
                if (!text_of(o, "unit").isEmpty())
                    shown += QLatin1Char(' ') + text_of(o, "unit");
                if (shown != written)
                    written += QStringLiteral(" (%1)").arg(shown);
            }
            // Outcome, then reason, then read-back, for example "refused: out of range (read back
            // 5)". Any empty part is left out.
            QString outcome = text_of(o, "outcome");
            if (!text_of(o, "reason").isEmpty())
                outcome += QStringLiteral(": ") + text_of(o, "reason");
            if (!text_of(o, "read_back").isEmpty())
                outcome += QObject::tr(" (read back %1)").arg(text_of(o, "read_back"));
            // The leading empty field indents item rows by one tab under their set's header line,
            // as the note rows' leading tab does.
            set.lines << QStringList{QString(),
                                     text_of(o, "item"),
                                     text_of(o, "name"),
                                     text_of(o, "before"),
                                     written,
                                     outcome}
                             .join(QLatin1Char('\t'));
        }
        // Sets are printed only after the whole file has been read, so each set carries all of its
        // records, in the order their headers appear.
        for (const SetOut &set : sets) {
            const QJsonObject &h = set.header;
            // JSON output gives one object per set, with items and notes inline. "set" is restored
            // because shown_record removed it.
            if (options.json) {
                QJsonObject o = shown_record(h);
                o.insert(QStringLiteral("set"), h.value(QLatin1String("set")));
                o.insert(QStringLiteral("history"), serial);
                o.insert(QStringLiteral("trusted"), set.trusted);
                o.insert(QStringLiteral("items"), set.items);
                o.insert(QStringLiteral("notes"), set.notes);
                json_line(streams.out, o);
                continue;
            }
            QString kind = text_of(h, "kind");
            if (!text_of(h, "file").isEmpty())
                kind += QStringLiteral(" (%1, SHA-256 %2)")
                            .arg(text_of(h, "file"), text_of(h, "file_sha256"));
            // Header columns are time, serial, kind (with file and hash when one was written),
            // totals, user/level and port. Sets whose flag is false get "(not trusted)" appended.
            line(streams.out,
                 QStringList{text_of(h, "time"), serial, kind,
                             totals_text(h.value(QLatin1String("totals")).toObject()),
                             text_of(h, "user") + QLatin1Char('/') + text_of(h, "level"),
                             text_of(h, "port")}
                         .join(QLatin1Char('\t')) +
                     (set.trusted ? QString() : QObject::tr("\t(not trusted)")));
            for (const QString &l : set.lines)
                line(streams.out, l);
        }
        // A broken chain is reported on standard error after the sets. It does not change the exit
        // status here; verify-history is the command for that.
        if (!log.intact())
            line(streams.err,
                 escaped(QObject::tr("varolux-cli history: %1 cannot be trusted from line %2 "
                                     "on: %3 (varolux-cli verify-history)")
                             .arg(log.path)
                             .arg(log.broken_line)
                             .arg(log.broken_reason)));
    }
    return result;
}

int cmd_verify_history(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Checks the chain of each change history file and prints its head (the "
                    "last record's number and hash); exit status 1 when one is broken, "
                    "damaged, empty or unreadable, or no longer holds the head given with "
                    "--head. The chain alone finds an edited, inserted or removed record; "
                    "only a head kept elsewhere finds the last sets cut off or the whole "
                    "chain written anew."));
    Command cmd(streams, QStringLiteral("verify-history"));
    HistoryOptions options;
    // verify-history takes no --since but does take --head.
    const int r = parse_history(parser, args, cmd, &options, false, true);
    if (r >= 0)
        return r;
    const history::HistoryStore store;
    int result = OK;
    for (const QString &serial : options.serials) {
        // The verdict alone, read a piece at a time: a file of any size.
        const history::Log log = history::HistoryStore::read_file(
            store.path_of(serial), history::HistoryStore::Detail::Chain, options.head.seq);
        // A file holds only if it is readable, has at least one record and has an unbroken chain.
        // Any other case gives exit status DIFFERENT below.
        const bool holds = log.error.isEmpty() && log.chain_records > 0 && log.intact();
        QJsonObject o{{QStringLiteral("history"), serial},
                      {QStringLiteral("file"), log.path},
                      {QStringLiteral("records"), double(log.chain_records)},
                      {QStringLiteral("intact"), holds},
                      {QStringLiteral("notes"), QJsonArray::fromStringList(log.notes)}};
        // "head" is JSON null when the log reports no valid head.
        o.insert(QStringLiteral("head"),
                 log.head.valid()
                     ? QJsonValue(QJsonObject{
                           {QStringLiteral("seq"), double(log.head.seq)},
                           {QStringLiteral("hash"), QString::fromLatin1(log.head.hash)}})
                     : QJsonValue());
        if (log.old_format > 0)
            o.insert(QStringLiteral("old_format_records"), double(log.old_format));
        // The first matching case sets the verdict: unreadable, then broken, then empty, then
        // intact.
        QString verdict;
        if (!log.error.isEmpty()) {
            o.insert(QStringLiteral("reason"), log.error);
            verdict = QObject::tr("cannot be read: %1").arg(log.error);
        } else if (!log.intact()) {
            // broken_record is null when the break carries no record number (broken_seq is 0). The
            // text verdict then cites the line alone.
            o.insert(QStringLiteral("broken_record"),
                     log.broken_seq > 0 ? QJsonValue(double(log.broken_seq)) : QJsonValue());
            o.insert(QStringLiteral("broken_line"), double(log.broken_line));
            o.insert(QStringLiteral("reason"), log.broken_reason);
            verdict = log.broken_seq > 0
                          ? QObject::tr("cannot be trusted from record %1 (line %2) on: %3")
                                .arg(log.broken_seq)
                                .arg(log.broken_line)
                                .arg(log.broken_reason)
                          : QObject::tr("cannot be trusted from line %1 on: %2")
                                .arg(log.broken_line)
                                .arg(log.broken_reason);
        } else if (log.chain_records == 0) {
            o.insert(QStringLiteral("reason"), QObject::tr("no record"));
            verdict = QObject::tr("holds no record");
        } else {
            verdict = QObject::tr("intact, %1 records, head %2")
                          .arg(log.chain_records)
                          .arg(log.head.text());
            if (log.old_format > 0)
                verdict += QObject::tr(" (%1 of them in the first format, without a hash of "
                                       "their own: the last of those is vouched for only by "
                                       "the record after it)")
                               .arg(log.old_format);
        }
        if (!holds)
            result = DIFFERENT;
        QString kept;
        // Three outcomes: the kept record exists with the same hash; it exists with another hash;
        // or it is absent. Either mismatch sets DIFFERENT even when the chain itself is intact.
        if (options.head.valid()) {
            const bool same = log.looked_up.valid() && log.looked_up.hash == options.head.hash;
            o.insert(QStringLiteral("head_kept"),
                     QJsonObject{{QStringLiteral("seq"), double(options.head.seq)},
                                 {QStringLiteral("hash"), QString::fromLatin1(options.head.hash)},
                                 {QStringLiteral("held"), same}});
            if (!same)
                result = DIFFERENT;
            kept = same ? QObject::tr("holds the head kept, record %1").arg(options.head.seq)
                   : log.looked_up.valid()
                       ? QObject::tr("record %1 is not the one kept (its hash is %2): the "
                                     "history was written anew after the head was kept")
                             .arg(options.head.seq)
                             .arg(QString::fromLatin1(log.looked_up.hash))
                       : QObject::tr("record %1 of the head kept is not in the file: the "
                                     "history was cut after the head was kept")
                             .arg(options.head.seq);
        }
        // JSON output is one object per file. Plain text gives the verdict, then the head
        // comparison if --head was given, then each note.
        if (options.json) {
            json_line(streams.out, o);
            continue;
        }
        line(streams.out, escaped(QStringLiteral("%1: %2").arg(log.path, verdict)));
        if (!kept.isEmpty())
            line(streams.out, escaped(QStringLiteral("%1: %2").arg(log.path, kept)));
        for (const QString &note : log.notes)
            line(streams.out, escaped(QObject::tr("%1: note: %2").arg(log.path, note)));
    }
    return result;
}

} // namespace cli
