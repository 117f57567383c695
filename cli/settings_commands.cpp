// write, backup, compare and restore: the processor's settings from a
// terminal. What may be written, how a file maps to items and back, what
// counts as the same value, what was read and what became of a write are
// the core's, as they are for the window; here they are only said.
#include "cli_command.h"
#include "comparison.h"
#include "configuration_file.h"
#include "element_info.h"
#include "file_upload.h"
#include "item_checks.h"
#include "item_codec.h"
#include "item_names.h"
#include "item_store.h"
#include "item_table.h"
#include "number_text.h"
#include "processor_values.h"
#include "safe_file.h"
#include "tab_tables.h"
#include "value_rules.h"
#include "write_drain.h"
#include "write_plan.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace cli {

namespace {

// One ITEM=VALUE of the command line: an item by id or name, its value as
// the item holds it (a code, a number in the processor's unit), or a
// configuration element, its value as a file holds it (a name, a number in
// the element's unit). Either is written through the fields that show it;
// an item no setting shows is written as the Debug tab writes it.
struct Assignment {
    QString name;
    QString value;
    int id = -1;                                     // the item named; -1: an element
    const configuration::Element *element = nullptr; // the element of that name, if any
    bool raw = false;                                // no setting shows the item
};

QString left_out_name(const QString &field)
{
    const configuration::Element *element = configuration::of_field(field);
    return element ? QString::fromLatin1(element->name) : field;
}

// The lowest level the plan's left-out fields need; USER when none.
int level_needed(const guard::Plan &plan)
{
    int needed = USER;
    for (const guard::LeftOut &l : plan.left_out)
        if (l.needs >= 0)
            needed = std::min(needed, l.needs);
    return needed;
}

void report_left_out(Command &cmd, const guard::Plan &plan, ChangeHistory *changes)
{
    for (const guard::LeftOut &l : plan.left_out) {
        const QString name = left_out_name(l.field);
        line(cmd.s.err, escaped(QObject::tr("varolux-cli %1: not written: %2: %3")
                                    .arg(cmd.name(), name, l.reason)));
        if (changes)
            changes->refused(name, l.reason);
    }
}

QString with_unit(const QString &value, const QString &unit)
{
    return unit.isEmpty() || value.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

// ---------------------------------------------------------------------------
// What a write changes, as a person reads it

// One element of a written item (or the item itself where no element
// holds it), before and after.
struct Part {
    const configuration::Element *element = nullptr;
    QString name;
    QString caption;
    QString before; // "unknown" when it was not read
    QString after;
    QString unit;
    bool numeric = false;
};

// One line of a report: a written item, by the element that changes, or by
// its name with every element that changes (an output's record, a screen
// line's item and unit).
struct Change {
    int write = -1; // its write, by index
    int id = -1;
    QVector<Part> parts;
    QString name() const { return parts.size() == 1 ? parts.first().name : item_name(id); }
    QString caption() const { return parts.first().caption; }
    QString unit() const { return parts.size() == 1 ? parts.first().unit : QString(); }
    bool numeric() const { return parts.size() == 1 && parts.first().numeric; }
    QString joined(QString Part::*value) const
    {
        if (parts.size() == 1)
            return parts.first().*value;
        QStringList texts;
        for (const Part &p : parts)
            if (!(p.*value).isEmpty())
                texts << with_unit(p.*value, p.unit);
        return texts.join(QStringLiteral(", "));
    }
};

bool numeric_item(int id)
{
    uint8_t type = 0;
    return item_type_of(id, &type) &&
           (type == ITEM_BYTE || type == ITEM_LONG || type == ITEM_FLOAT);
}

// A copy of what `from` holds of the items `ids` (every item when empty).
void copy_store(ItemStore &from, ItemStore *to)
{
    for (int id = 0; id < ITEM_COUNT; ++id) {
        const QByteArray wire = from.wire_value(id);
        if (!wire.isEmpty())
            to->decode(id, wire);
    }
}

// Puts the value of each write into `store`, as the processor would hold it.
void apply_writes(const QVector<guard::PlannedWrite> &writes, ItemStore *store)
{
    for (const guard::PlannedWrite &w : writes) {
        uint8_t type = 0;
        store->storage(w.id, &type);
        QByteArray wire;
        if (encode_item_value(type, w.wire, &wire))
            store->decode(w.id, wire);
    }
}

QMap<QString, QString> file_texts(const QMap<QString, configuration::ProcessorValue> &values)
{
    QMap<QString, QString> texts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        texts.insert(it.key(), it.value().file_text);
    return texts;
}

// The lines a report gives the writes: each element of a written item whose
// value changes (the item's first element where none does), in the units
// of `reference` where it names them.
QVector<Change> changes_of(ProcessorSession &session, const QVector<guard::PlannedWrite> &writes,
                           const QMap<QString, QString> &reference)
{
    const QSet<int> arrived = session.values_of_this_line();
    ItemStore after;
    copy_store(session.store(), &after);
    apply_writes(writes, &after);
    QSet<int> after_arrived = arrived;
    for (const guard::PlannedWrite &w : writes)
        after_arrived.insert(w.id);
    const auto before_values = configuration::processor_values(session.store(), reference, arrived);
    const auto after_values = configuration::processor_values(after, reference, after_arrived);
    const QMap<QString, QString> after_texts = file_texts(after_values);

    QVector<Change> out;
    for (int i = 0; i < writes.size(); ++i) {
        const int id = writes[i].id;
        Change change;
        change.write = i;
        change.id = id;
        QVector<Part> parts;
        for (const configuration::Element &e : configuration::elements()) {
            if (!e.items.contains(id))
                continue;
            // An element also made from items neither read nor written
            // (a screen's switch from its other line) tells nothing here.
            bool known = true;
            for (int other : e.items)
                known = known && after_arrived.contains(other);
            if (!known && !parts.isEmpty())
                continue;
            const QString name = QString::fromLatin1(e.name);
            const configuration::ProcessorValue b = before_values.value(name);
            Part p;
            p.element = &e;
            p.name = name;
            p.caption = configuration::caption(e);
            p.before =
                b.answered ? configuration::shown_text(e, b.file_text) : QObject::tr("unknown");
            p.after = configuration::shown_text(e, after_values.value(name).file_text);
            p.unit = configuration::unit_of(e, after_texts);
            p.numeric = configuration::is_number(e);
            parts.append(p);
        }
        if (parts.isEmpty()) {
            // An item no element holds, as the Debug tab writes it.
            auto known = [&session](int other) {
                return session.has_value(other) ? session.text(other).trimmed() : QString();
            };
            Part p;
            p.name = item_name(id);
            p.caption = p.name;
            p.before = session.has_value(id) ? shortest_item_text(session.store(), id)
                                             : QObject::tr("unknown");
            const configuration::ShownValue shown =
                configuration::shown_value(id, shortest_item_text(after, id), known);
            p.after = shown.text;
            p.unit = shown.unit;
            p.numeric = numeric_item(id);
            change.parts.append(p);
        } else {
            for (const Part &p : parts)
                if (p.before != p.after)
                    change.parts.append(p);
            if (change.parts.isEmpty())
                change.parts.append(parts.first());
        }
        out.append(change);
    }
    return out;
}

// What the processor holds now for `part`, as a person reads it.
QString held_now(ProcessorSession &session, int id, const Part &part,
                 const QMap<QString, configuration::ProcessorValue> &values)
{
    if (part.element)
        return configuration::shown_text(
            *part.element, values.value(QString::fromLatin1(part.element->name)).file_text);
    return shortest_item_text(session.store(), id);
}

// ---------------------------------------------------------------------------
// Sending writes

// Waits for the writes of `tickets` to end. The first signal gives them the
// window's bound (ten seconds, longer on a line too slow for them, a minute
// at most); a second one, the bound, a port gone or the time-out ends the
// wait, and what is still queued is not sent.
void wait_for_writes(Command &cmd, Device &device, StopSignals &stop,
                     const QVector<quint64> &tickets, QString *why)
{
    ProcessorSession &session = device.session();
    QSet<quint64> waiting(tickets.begin(), tickets.end());
    QEventLoop loop;
    bool gone = false;
    bool expired = false;
    QTimer drain;
    drain.setSingleShot(true);
    auto first_signal = [&] {
        const int bound = write_drain::bound_ms(session);
        cmd.say(QObject::tr("waiting up to %1 s for %2 write(s) to the processor to end; a "
                            "second signal stops waiting")
                    .arg(bound / 1000)
                    .arg(waiting.size()));
        drain.start(bound);
    };
    QObject::connect(&session, &ProcessorSession::requestFinished, &loop,
                     [&](int, quint64 ticket, RequestOutcome) {
                         waiting.remove(ticket);
                         if (waiting.isEmpty())
                             loop.quit();
                     });
    QObject::connect(&session, &ProcessorSession::linkStateChanged, &loop, [&] {
        if (session.link_state() == LinkState::Lost) {
            gone = true;
            loop.quit();
        }
    });
    QObject::connect(&stop, &StopSignals::signalled, &loop, [&](int count) {
        if (count == 1)
            first_signal();
        else
            loop.quit();
    });
    QObject::connect(&drain, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    if (cmd.common.timeout_s > 0)
        deadline.start(cmd.common.timeout_s * 1000);
    if (stop.count() == 1)
        first_signal();
    if (!waiting.isEmpty() && stop.count() < 2)
        loop.exec();
    if (waiting.isEmpty())
        return;
    // What has not gone out yet stays unsent; the write on the wire ends
    // within its time-out, unless a second signal wants no more waiting.
    session.cancel_queued(QStringLiteral("interrupted"));
    if (!waiting.isEmpty() && !gone && stop.count() < 2) {
        QTimer last;
        last.setSingleShot(true);
        QObject::connect(&last, &QTimer::timeout, &loop, &QEventLoop::quit);
        last.start(3000);
        loop.exec();
    }
    if (gone)
        *why = QObject::tr("the line to %1 is gone: %2").arg(device.port(), session.link_error());
    else if (expired)
        *why = QObject::tr("timed out after %1 s waiting for the processor on %2")
                   .arg(cmd.common.timeout_s)
                   .arg(device.port());
}

// Sends `writes` with the whole set's intent in the change history first,
// reads each back, and reports each line of `changes` with the outcome the
// history records; the exit code. A signal lets the writes already handed
// on end (see wait_for_writes) and reads nothing back.
int send_and_report(Command &cmd, Device &device, StopSignals &stop, ChangeHistory &history,
                    const QString &kind, const QVector<guard::PlannedWrite> &writes,
                    const QMap<QString, QString> &reference)
{
    ProcessorSession &session = device.session();
    const QVector<Change> changes = changes_of(session, writes, reference);
    QVector<history::ChangeRecorder::Intended> intended;
    for (const guard::PlannedWrite &w : writes)
        intended.append({w.id, w.wire});
    history.declare(kind, intended);
    QVector<quint64> tickets;
    for (const guard::PlannedWrite &w : writes)
        tickets << session.write(w.id, w.wire);
    QString why;
    wait_for_writes(cmd, device, stop, tickets, &why);

    // Everything written is read back, also what was not acknowledged: the
    // value may have arrived all the same.
    if (why.isEmpty() && stop.count() == 0) {
        QVector<int> ids;
        for (const guard::PlannedWrite &w : writes)
            if (!ids.contains(w.id))
                ids << w.id;
        QVector<int> unread;
        device.read(ids, &unread, &why);
    }
    history.flush();

    const auto values =
        configuration::processor_values(session.store(), reference, session.values_of_this_line());
    int result = OK;
    for (int i = 0; i < writes.size(); ++i) {
        const ChangeHistory::Decided decided = history.decided().value(
            tickets[i], ChangeHistory::Decided{QStringLiteral("unknown"), QString()});
        result = std::max(result, exit_of_outcome(decided.outcome));
    }
    for (const Change &c : changes) {
        const ChangeHistory::Decided decided = history.decided().value(
            tickets[c.write], ChangeHistory::Decided{QStringLiteral("unknown"), QString()});
        const QString &outcome = decided.outcome;
        const bool confirmed = outcome == QLatin1String("confirmed");
        // What the processor holds, where a read-back told it.
        const bool read_back = confirmed || !decided.read_back.isEmpty();
        QStringList held_parts;
        for (const Part &p : c.parts) {
            const QString text = held_now(session, c.id, p, values);
            if (!text.isEmpty() || c.parts.size() == 1)
                held_parts << with_unit(text, c.parts.size() == 1 ? QString() : p.unit);
        }
        const QString held = read_back ? held_parts.join(QStringLiteral(", ")) : QString();
        QString said = outcome;
        if (read_back && !confirmed)
            said += QObject::tr(" (processor holds %1)").arg(with_unit(held, c.unit()));
        if (cmd.quiet()) {
            // Nothing but errors.
            if (!confirmed)
                line(cmd.s.err,
                     escaped(
                         QStringLiteral("varolux-cli %1: %2: %3").arg(cmd.name(), c.name(), said)));
            continue;
        }
        const QString before = c.joined(&Part::before);
        const QString after = c.joined(&Part::after);
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("item")] = c.id;
            o[QStringLiteral("name")] = c.name();
            o[QStringLiteral("caption")] = c.caption();
            o[QStringLiteral("before")] =
                before == QObject::tr("unknown") ? QJsonValue() : json_value(before, c.numeric());
            o[QStringLiteral("after")] = json_value(after, c.numeric());
            o[QStringLiteral("unit")] = c.unit();
            o[QStringLiteral("written")] = writes[c.write].wire;
            o[QStringLiteral("held")] = read_back ? json_value(held, c.numeric()) : QJsonValue();
            o[QStringLiteral("state")] = outcome;
            if (c.parts.size() > 1) {
                QJsonArray parts;
                for (const Part &p : c.parts)
                    parts.append(
                        QJsonObject{{QStringLiteral("element"), p.name},
                                    {QStringLiteral("caption"), p.caption},
                                    {QStringLiteral("before"), json_value(p.before, p.numeric)},
                                    {QStringLiteral("after"), json_value(p.after, p.numeric)},
                                    {QStringLiteral("unit"), p.unit}});
                o[QStringLiteral("elements")] = parts;
            }
            json_line(cmd.s.out, o);
            continue;
        }
        QStringList cells{c.name(), c.caption(),
                          QStringLiteral("%1 -> %2").arg(before, with_unit(after, c.unit())), said};
        for (QString &cell : cells)
            cell = escaped(cell);
        line(cmd.s.out, cells.join(QLatin1Char('\t')));
    }
    if (!why.isEmpty())
        return cmd.fail(LINE, why);
    if (stop.count() > 0) {
        cmd.say(QObject::tr("ended by a signal; what became of each write is in the change "
                            "history"));
        return 128 + stop.last_signal();
    }
    return result;
}

// The lowest level of the fields that show item `id`.
int item_level(int id)
{
    int level = USER;
    for (const fields::Field &f : fields::field_table())
        if (f.item == id)
            level = std::min(level, f.level == fields::NOBODY ? int(FACTORY) : f.level);
    return level;
}

} // namespace

// ---------------------------------------------------------------------------
// write

int cmd_write(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Writes settings to the processor, reads each back and says, item by item, "
                    "what it held before, what it holds now and what became of the write."));
    add_common(parser);
    parser.addPositionalArgument(
        QStringLiteral("assignment"),
        QObject::tr("Item id or name, or a configuration element, =, and the value."),
        QStringLiteral("ITEM=VALUE..."));
    Command cmd(streams, QStringLiteral("write"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().isEmpty())
        return cmd.usage(QObject::tr("nothing to write (ITEM=VALUE)"));

    // Everything is checked before anything goes to the processor.
    QVector<Assignment> assignments;
    QSet<int> named_items;
    bool unknown = false;
    QStringList refusals;
    int needed = USER;
    for (const QString &a : parser.positionalArguments()) {
        const int eq = a.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return cmd.usage(QObject::tr("%1 is not ITEM=VALUE").arg(a));
        Assignment as;
        as.name = a.left(eq);
        as.value = a.mid(eq + 1);
        as.id = item_of_name(as.name);
        as.element = configuration::find(as.name);
        if (as.id < 0 && !as.element) {
            line(streams.err,
                 escaped(QObject::tr("varolux-cli write: unknown item %1").arg(as.name)));
            unknown = true;
            continue;
        }
        as.raw = as.id >= 0 && configuration::fields_of_item(as.id).isEmpty();
        // One value per item: two would leave the processor holding whichever
        // the line happened to take last.
        const QVector<int> items = as.id >= 0 ? QVector<int>{as.id} : as.element->items;
        for (int id : items)
            if (named_items.contains(id))
                return cmd.usage(QObject::tr("%1 is named twice").arg(as.name));
        for (int id : items)
            named_items.insert(id);

        QString wire;
        QString why;
        if (as.id >= 0) {
            const guard::ValueRule rule = guard::item_rule(as.id);
            if (rule.kind != item_checks::Kind::None)
                why = guard::check(rule, as.value, &wire);
            // A name that is an element as well also takes the element's
            // text (a choice by its name, a switch as True or False).
            const fields::Field *f =
                as.element ? fields::field(QString::fromLatin1(as.element->field)) : nullptr;
            if (!why.isEmpty() && f && f->write != fields::Write::Text &&
                f->write != fields::Write::InBaseUnit)
                why.clear();
            needed = std::min(needed, as.raw ? int(FACTORY) : item_level(as.id));
        } else if (const fields::Field *f = fields::field(QString::fromLatin1(as.element->field))) {
            needed = std::min(needed, f->level == fields::NOBODY ? int(FACTORY) : f->level);
            const bool line_edit =
                (f->write == fields::Write::Text || f->write == fields::Write::InBaseUnit) &&
                f->show != fields::Show::OutputRecord && f->show != fields::Show::AlarmSource &&
                f->show != fields::Show::LcdLine && f->show != fields::Show::LcdInterval &&
                f->show != fields::Show::MeterType && !configuration::is_unit_element(*as.element);
            if (line_edit)
                why = guard::check(*f, as.value, &wire);
        }
        if (!why.isEmpty())
            refusals << QStringLiteral("%1: %2").arg(as.name, why);
        assignments.append(as);
    }
    if (unknown)
        return USAGE;
    if (!refusals.isEmpty()) {
        for (const QString &refusal : refusals)
            line(streams.err,
                 escaped(QObject::tr("varolux-cli write: not written: %1").arg(refusal)));
        return DIFFERENT;
    }

    int proved = USER;
    if ((r = ask_level(cmd, needed, &proved)) >= 0)
        return r;

    // From here a signal ends the command only once what it has sent is
    // recorded.
    StopSignals stop;
    Device device;
    device.set_stop(&stop);
    if ((r = cmd.open(device)) >= 0)
        return r;
    // The writes go into the processor's change history, which is named by
    // its serial number.
    ChangeHistory changes(cmd, device, proved);
    QString why;
    if (!changes.identify(&why))
        return stop.count() ? 128 + stop.last_signal() : cmd.fail(LINE, why);

    // Each item as found, just before it is written, and what it is shown
    // with (an alarm limit's source).
    QVector<int> reads;
    for (int id : named_items)
        for (int shown_with : configuration::items_to_show(id))
            if (!reads.contains(shown_with))
                reads.append(shown_with);
    std::sort(reads.begin(), reads.end());
    // A value that does not come is as-found unknown; the plan leaves out
    // what it needs it for (the rest of an output's record).
    QVector<int> unread;
    if (!device.read(reads, &unread, &why))
        return stop.count() ? 128 + stop.last_signal() : cmd.fail(LINE, why);

    ProcessorSession &session = device.session();
    guard::FormState form =
        configuration::processor_form(session.store(), session.values_of_this_line());
    auto set_user = [&form](const QString &field, const QString &text) {
        guard::FieldValue v = form.value(field);
        v.text = text;
        v.typed = true;
        v.unchanged = false;
        v.placeholder.clear();
        form.set(field, v);
    };
    QVector<int> tabs;
    guard::Plan plan;
    for (const Assignment &as : assignments) {
        if (as.raw)
            continue;
        QMap<QString, QString> texts;
        QString refusal;
        // A number field takes the number as given (in the processor's unit,
        // which the form shows it in here): a rendering would round it.
        const QVector<const char *> shown = configuration::fields_of_item(as.id);
        const fields::Field *number =
            shown.size() == 1 ? fields::field(QString::fromLatin1(shown.first())) : nullptr;
        if (number &&
            (number->write == fields::Write::Text || number->write == fields::Write::InBaseUnit) &&
            number->show != fields::Show::LcdInterval &&
            number->show != fields::Show::AlarmSource && number->show != fields::Show::MeterType) {
            set_user(QString::fromLatin1(number->name), as.value);
        } else if (as.id >= 0 && configuration::fields_for_item_value(
                                     session.store(), as.id, as.value, {}, &texts, &refusal)) {
            for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                set_user(it.key(), it.value());
        } else if (as.element) {
            set_user(QString::fromLatin1(as.element->field), as.value);
        } else {
            plan.leave_out(as.name, refusal, true);
            continue;
        }
        const int tab = guard::tab_of_item(as.id >= 0 ? as.id : as.element->items.value(0, -1));
        if (tab >= 0 && !tabs.contains(tab))
            tabs.append(tab);
    }
    for (int tab : guard::upload_order()) {
        if (!tabs.contains(tab))
            continue;
        const guard::Plan part = guard::plan_tab(tab, form, session.store(), proved, &named_items);
        plan.writes += part.writes;
        for (const guard::LeftOut &l : part.left_out)
            plan.leave_out(l.field, l.reason, l.mark, l.needs);
    }
    for (const Assignment &as : assignments) {
        if (!as.raw)
            continue;
        QString wire;
        guard::check(guard::item_rule(as.id), as.value, &wire);
        plan.writes.append({as.id, wire, QString::number(as.id)});
    }

    changes.describe(QStringLiteral("varolux-cli write"));
    report_left_out(cmd, plan, &changes);
    const int result = plan.left_out.isEmpty() ? OK : int(DIFFERENT);
    if (plan.writes.isEmpty())
        return plan.left_out.isEmpty() ? cmd.fail(DIFFERENT, QObject::tr("nothing to write"))
                                       : result;
    const int sent = send_and_report(cmd, device, stop, changes,
                                     QStringLiteral("varolux-cli write"), plan.writes, {});
    return sent > LINE ? sent : std::max(result, sent);
}

// ---------------------------------------------------------------------------
// backup

int cmd_backup(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Saves the processor's configuration as the window's Save Configuration "
                    "does, and says where and how many items."));
    add_common(parser);
    parser.addOption(
        {QStringLiteral("force"), QObject::tr("Replaces an existing file without asking.")});
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QObject::tr("The configuration file; - for standard output."),
                                 QStringLiteral("FILE"));
    Command cmd(streams, QStringLiteral("backup"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().size() != 1)
        return cmd.usage(QObject::tr("one file to write, please"));
    const QString path = parser.positionalArguments().first();
    const bool to_output = path == QLatin1String("-");
    QString shown_path = path;
    if (!to_output) {
        // Where the file goes is settled before the processor is read: the
        // one rule of every file the program writes, and no file replaced
        // unasked.
        QString target;
        QString error;
        if (!safe_file::user_target(path, &target, &error))
            return cmd.fail(USAGE, QObject::tr("%1 cannot be written: %2").arg(path, error));
        const QFileInfo existing(target);
        if (existing.exists() && !parser.isSet(QStringLiteral("force")) &&
            !cmd.ask(QObject::tr("%1 exists; replace it?").arg(escaped(path))))
            return cmd.fail(
                DIFFERENT,
                QObject::tr("%1 exists; nothing written (--force replaces it)").arg(path));
        shown_path = QFileInfo(path).absoluteFilePath();
    }
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // A file with a gap would load as a setting the processor never had.
    if ((r = cmd.read_every(device, configuration::save_items(),
                            QObject::tr("not read: %1; no file written"),
                            QObject::tr("; no file written"))) >= 0)
        return r;
    const QMap<QString, QString> values = configuration::render(device.session().store());
    if (to_output) {
        streams.out->write(configuration::bytes(values));
        shown_path = QObject::tr("standard output");
    } else {
        QString error;
        if (!configuration::write(path, values, &error))
            return cmd.fail(USAGE, QObject::tr("%1 cannot be written: %2").arg(path, error));
    }
    if (cmd.quiet())
        return OK;
    const int items = configuration::save_items().size();
    const QString serial = device.session().text(6).trimmed();
    // The file itself may be on standard output: then this goes beside it.
    QIODevice *report = to_output ? streams.err : streams.out;
    if (cmd.common.json) {
        QJsonObject o;
        o[QStringLiteral("file")] = to_output ? QStringLiteral("-") : shown_path;
        o[QStringLiteral("items")] = items;
        o[QStringLiteral("serial_number")] = serial;
        json_line(report, o);
    } else {
        line(report, escaped(QObject::tr("saved %1 items of the processor with serial number %2 "
                                         "to %3")
                                 .arg(items)
                                 .arg(serial, shown_path)));
    }
    return OK;
}

// ---------------------------------------------------------------------------
// compare, restore

namespace {

// Reads the file (exit code on failure).
int read_configuration(Command &cmd, const QString &path, configuration::File *file)
{
    configuration::ReadError error;
    if (!configuration::read(path, file, &error))
        return cmd.fail(USAGE, QObject::tr("%1 cannot be read: %2").arg(path, error.located()));
    return -1;
}

QVector<configuration::CompareRow> compare_rows(const configuration::File &file,
                                                ProcessorSession &session)
{
    const QMap<QString, configuration::ProcessorValue> values = configuration::processor_values(
        session.store(), file.values, session.values_of_this_line());
    return configuration::compare(file, &values);
}

// Prints the rows that differ under their headers (`state` in a column of
// its own when given); how many there are.
int print_differences(Command &cmd, const QVector<configuration::CompareRow> &rows,
                      const QString &state = QString())
{
    QMap<QString, QString> texts;
    for (const configuration::CompareRow &row : rows)
        texts.insert(QString::fromLatin1(row.element->name), row.processor.file_text);
    QStringList headers{QObject::tr("ELEMENT"), QObject::tr("CAPTION"), QObject::tr("FILE"),
                        QObject::tr("PROCESSOR")};
    if (!state.isEmpty())
        headers << QObject::tr("STATE");
    Table table(headers);
    int n = 0;
    for (const configuration::CompareRow &row : rows) {
        if (row.state != configuration::RowState::Differs)
            continue;
        ++n;
        const configuration::Element &e = *row.element;
        const QString name = QString::fromLatin1(e.name);
        const QString unit = configuration::unit_of(e, texts);
        const QString file = configuration::shown_text(e, row.file_text);
        const QString processor = configuration::shown_text(e, row.processor.file_text);
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("element")] = name;
            o[QStringLiteral("caption")] = configuration::caption(e);
            o[QStringLiteral("file")] = json_value(file, configuration::is_number(e));
            o[QStringLiteral("processor")] = json_value(processor, configuration::is_number(e));
            o[QStringLiteral("unit")] = unit;
            o[QStringLiteral("file_text")] = row.file_text;
            o[QStringLiteral("processor_text")] = row.processor.file_text;
            o[QStringLiteral("state")] = state.isEmpty() ? QStringLiteral("differs") : state;
            if (!cmd.quiet())
                json_line(cmd.s.out, o);
            continue;
        }
        QStringList cells{name, configuration::caption(e), with_unit(file, unit),
                          with_unit(processor.isEmpty() ? row.processor.shown : processor, unit)};
        if (!state.isEmpty())
            cells << state;
        table.add(cells);
    }
    if (!table.isEmpty() && !cmd.quiet())
        table.print(cmd.s.out, cmd.s.out_is_terminal);
    return n;
}

} // namespace

int cmd_compare(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Compares a configuration file with the processor: each element that "
                    "differs, with its caption, the file's value and the processor's in the "
                    "file's units."));
    add_common(parser);
    parser.addPositionalArgument(QStringLiteral("file"), QObject::tr("The configuration file."),
                                 QStringLiteral("FILE"));
    Command cmd(streams, QStringLiteral("compare"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().size() != 1)
        return cmd.usage(QObject::tr("one file to compare, please"));
    configuration::File file;
    if ((r = read_configuration(cmd, parser.positionalArguments().first(), &file)) >= 0)
        return r;
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    if ((r = cmd.read_every(device, configuration::save_items())) >= 0)
        return r;
    const int n = print_differences(cmd, compare_rows(file, device.session()));
    return n == 0 ? OK : DIFFERENT;
}

int cmd_restore(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Uploads a configuration file: writes what differs, reads it back and says, "
                    "item by item, what the processor held before, what it holds now and what "
                    "became of the write."));
    add_common(parser);
    parser.addOption(
        {QStringLiteral("dry-run"), QObject::tr("Lists what would change and writes nothing.")});
    parser.addOption({QStringLiteral("all"),
                      QObject::tr("Writes every value of the file the level may write, also "
                                  "those the processor holds already, as the window's Load "
                                  "Configuration does.")});
    parser.addOption({QStringLiteral("other-meter"),
                      QObject::tr("Writes a file saved from another meter (another serial "
                                  "number) all the same.")});
    parser.addPositionalArgument(QStringLiteral("file"), QObject::tr("The configuration file."),
                                 QStringLiteral("FILE"));
    Command cmd(streams, QStringLiteral("restore"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().size() != 1)
        return cmd.usage(QObject::tr("one file to restore, please"));
    const QString path = parser.positionalArguments().first();
    configuration::File file;
    if ((r = read_configuration(cmd, path, &file)) >= 0)
        return r;
    StopSignals stop;
    Device device;
    device.set_stop(&stop);
    if ((r = cmd.open(device)) >= 0)
        return r;
    // Made before the reads, so that the values read count as the ones
    // found before the writes.
    ChangeHistory changes(cmd, device, USER);
    // Without the processor's values the differences are unknown, and an
    // output record would be written with limits nobody saw.
    if ((r = cmd.read_every(device, configuration::save_items(),
                            QObject::tr("not read: %1; nothing written"))) >= 0)
        return stop.count() ? 128 + stop.last_signal() : r;
    ProcessorSession &session = device.session();

    // Another meter's file would give this processor another meter's
    // calibration and identity.
    const QString serial = session.text(6).trimmed();
    if (configuration::other_meter(file, serial) && !parser.isSet(QStringLiteral("other-meter")))
        return cmd.fail(DIFFERENT,
                        QObject::tr("the file was saved from the meter with serial number %1, "
                                    "but the processor on the line has serial number %2; "
                                    "nothing written (--other-meter writes it all the same)")
                            .arg(configuration::file_serial(file), serial));

    const bool all = parser.isSet(QStringLiteral("all"));
    configuration::Upload upload =
        configuration::plan_file(file, session.store(), session.values_of_this_line(), USER, !all);
    if (parser.isSet(QStringLiteral("dry-run"))) {
        print_differences(cmd, upload.rows, QStringLiteral("would change"));
        return OK;
    }
    if (upload.plan.writes.isEmpty() && upload.plan.left_out.isEmpty()) {
        cmd.say(QObject::tr("the processor holds the file's values already; nothing written"));
        return OK;
    }

    // A level above User is asked for only when the file needs one; the
    // password given decides what goes out, and the rest is named.
    int proved = USER;
    const int needed = level_needed(upload.plan);
    if (needed < USER) {
        if ((r = ask_level(cmd, needed, &proved)) >= 0) {
            // Refused by the access level: nothing of the file was sent.
            QString silent;
            if (changes.identify(&silent))
                for (const guard::LeftOut &l : upload.plan.left_out)
                    changes.refused(left_out_name(l.field), l.reason);
            return r;
        }
        upload = configuration::plan_file(file, session.store(), session.values_of_this_line(),
                                          proved, !all);
    }
    changes.set_level(proved);
    QString why;
    if (!changes.identify(&why))
        return stop.count() ? 128 + stop.last_signal() : cmd.fail(LINE, why);
    changes.describe(QStringLiteral("varolux-cli restore"), path);
    report_left_out(cmd, upload.plan, &changes);
    const int result = upload.plan.left_out.isEmpty() ? OK : int(DIFFERENT);
    if (upload.plan.writes.isEmpty())
        return result;

    const int sent =
        send_and_report(cmd, device, stop, changes, QStringLiteral("varolux-cli restore"),
                        upload.plan.writes, file.values);
    if (sent > LINE)
        return sent;
    // What was written is compared again: an element the processor did not
    // take is named.
    QStringList left;
    for (const configuration::CompareRow &row : compare_rows(file, session))
        if (row.state == configuration::RowState::Differs)
            for (int id : row.items)
                if (upload.plan.items().contains(id)) {
                    left << QString::fromLatin1(row.element->name);
                    break;
                }
    if (!left.isEmpty())
        return cmd.fail(
            std::max(sent, int(DIFFERENT)),
            QObject::tr("the processor still differs: %1").arg(left.join(QStringLiteral(", "))));
    return std::max(result, sent);
}

} // namespace cli
