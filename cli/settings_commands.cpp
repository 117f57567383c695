// write, backup, compare and restore: the processor's settings from a
// terminal. What may be written, how a file maps to items and back, what
// counts as the same value and what was read are the core's, as they are
// for the window.
#include "cli_command.h"
#include "comparison.h"
#include "configuration_file.h"
#include "file_upload.h"
#include "item_checks.h"
#include "item_table.h"
#include "processor_values.h"
#include "item_names.h"
#include "tab_tables.h"
#include "value_rules.h"
#include "write_plan.h"

#include <QJsonObject>
#include <QSet>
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

QString name_of(const guard::PlannedWrite &w)
{
    const configuration::Element *element = configuration::of_field(w.field);
    return element ? QString::fromLatin1(element->name) : item_name(w.id);
}

QString left_out_name(const QString &field)
{
    const configuration::Element *element = configuration::of_field(field);
    return element ? QString::fromLatin1(element->name) : field;
}

// Whether the processor's value read back is the one written.
bool holds(ProcessorSession &session, int id, const QString &wire)
{
    const item_checks::ItemRule rule = item_checks::rule_for_item(id);
    if (rule.kind == item_checks::Kind::None)
        return QString::fromLatin1(session.wire_value(id)) == wire;
    return holds_written(id, session.text(id), wire);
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
        line(cmd.s.err,
             QObject::tr("varolux-cli %1: not written: %2: %3").arg(cmd.name(), name, l.reason));
        if (changes)
            changes->refused(name, l.reason);
    }
}

// Sends `writes`, waits for them, reads each back (also those whose
// acknowledgement was lost: the value may have arrived all the same) and
// prints what became of each; the exit code.
int send_and_confirm(Command &cmd, Device &device, const QVector<guard::PlannedWrite> &writes)
{
    ProcessorSession &session = device.session();
    QVector<quint64> tickets;
    for (const guard::PlannedWrite &w : writes)
        tickets << session.write(w.id, w.wire);
    QHash<quint64, RequestOutcome> outcomes;
    QString why;
    if (!device.wait(tickets, &outcomes, &why))
        return cmd.fail(LINE, why);
    QVector<quint64> reads;
    for (const guard::PlannedWrite &w : writes)
        reads << session.read(w.id, READ_RETRIES);
    if (!device.wait(reads, &outcomes, &why))
        return cmd.fail(LINE, why);
    int result = OK;
    for (int i = 0; i < writes.size(); ++i) {
        const guard::PlannedWrite &w = writes[i];
        const bool read_back = outcomes.value(reads[i]) == RequestOutcome::Answered;
        const QString held = read_back ? session.text(w.id) : QString();
        QString state;
        if (!read_back) {
            state = QStringLiteral("lost");
            result = std::max(result, int(LINE));
        } else if (holds(session, w.id, w.wire)) {
            state = QStringLiteral("confirmed");
        } else {
            state = QStringLiteral("not taken");
            result = std::max(result, int(DIFFERENT));
        }
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("item")] = w.id;
            o[QStringLiteral("name")] = name_of(w);
            o[QStringLiteral("written")] = w.wire;
            o[QStringLiteral("held")] = read_back ? QJsonValue(held) : QJsonValue();
            o[QStringLiteral("state")] = state;
            json_line(cmd.s.out, o);
        } else {
            line(cmd.s.out, QStringLiteral("%1\t%2\t%3%4")
                                .arg(name_of(w), w.wire, state,
                                     read_back && state != QLatin1String("confirmed")
                                         ? QObject::tr(" (processor holds %1)").arg(held)
                                         : QString()));
        }
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// write

namespace {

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

int cmd_write(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Writes settings to the processor and reads each back."));
    add_common(parser);
    parser.addOption({QStringLiteral("password-file"),
                      QObject::tr("Reads the access level's password from the first line of "
                                  "this file."),
                      QStringLiteral("file")});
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
            line(streams.err, QObject::tr("varolux-cli write: unknown item %1").arg(as.name));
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
            line(streams.err, QObject::tr("varolux-cli write: not written: %1").arg(refusal));
        return DIFFERENT;
    }

    int proved = USER;
    if ((r = ask_level(cmd, parser, needed, &proved)) >= 0)
        return r;

    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // The writes go into the processor's change history, which is named by
    // its serial number.
    ChangeHistory changes(cmd, device, proved);
    QString why;
    if (!changes.identify(&why))
        return cmd.fail(LINE, why);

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
        return cmd.fail(LINE, why);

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
    return std::max(result, send_and_confirm(cmd, device, plan.writes));
}

// ---------------------------------------------------------------------------
// backup

int cmd_backup(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Saves the processor's configuration as the window's Save Configuration "
                    "does."));
    add_common(parser);
    parser.addPositionalArgument(QStringLiteral("file"), QObject::tr("The configuration file."),
                                 QStringLiteral("FILE"));
    Command cmd(streams, QStringLiteral("backup"));
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;
    if (parser.positionalArguments().size() != 1)
        return cmd.usage(QObject::tr("one file to write, please"));
    const QString path = parser.positionalArguments().first();
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // A file with a gap would load as a setting the processor never had.
    if ((r = cmd.read_every(device, configuration::save_items(),
                            QObject::tr("not read: %1; no file written"),
                            QObject::tr("; no file written"))) >= 0)
        return r;
    QString error;
    if (!configuration::write(path, configuration::render(device.session().store()), &error))
        return cmd.fail(USAGE, QObject::tr("%1 cannot be written: %2").arg(path, error));
    if (cmd.common.json) {
        QJsonObject o;
        o[QStringLiteral("file")] = path;
        o[QStringLiteral("items")] = configuration::save_items().size();
        json_line(streams.out, o);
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

// Prints the rows that differ; how many there are.
int print_differences(Command &cmd, const QVector<configuration::CompareRow> &rows,
                      const QString &state)
{
    int n = 0;
    for (const configuration::CompareRow &row : rows) {
        if (row.state != configuration::RowState::Differs)
            continue;
        ++n;
        const QString name = QString::fromLatin1(row.element->name);
        if (cmd.common.json) {
            QJsonObject o;
            o[QStringLiteral("element")] = name;
            o[QStringLiteral("file")] = row.file_text;
            o[QStringLiteral("processor")] = row.processor.shown;
            o[QStringLiteral("state")] = state;
            json_line(cmd.s.out, o);
        } else {
            line(cmd.s.out, QStringLiteral("%1\t%2\t%3\t%4")
                                .arg(name, state, row.file_text, row.processor.shown));
        }
    }
    return n;
}

} // namespace

int cmd_compare(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Compares a configuration file with the processor."));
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
    const int n =
        print_differences(cmd, compare_rows(file, device.session()), QStringLiteral("differs"));
    return n == 0 ? OK : DIFFERENT;
}

int cmd_restore(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Uploads a configuration file: writes what differs and reads it back."));
    add_common(parser);
    parser.addOption({QStringLiteral("password-file"),
                      QObject::tr("Reads the access level's password from the first line of "
                                  "this file."),
                      QStringLiteral("file")});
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
    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // Made before the reads, so that the values read count as the ones
    // found before the writes.
    ChangeHistory changes(cmd, device, USER);
    // Without the processor's values the differences are unknown, and an
    // output record would be written with limits nobody saw.
    if ((r = cmd.read_every(device, configuration::save_items(),
                            QObject::tr("not read: %1; nothing written"))) >= 0)
        return r;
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
    if (upload.plan.writes.isEmpty() && upload.plan.left_out.isEmpty())
        return OK;

    // A level above User is asked for only when the file needs one; the
    // password given decides what goes out, and the rest is named.
    int proved = USER;
    const int needed = level_needed(upload.plan);
    if (needed < USER) {
        if ((r = ask_level(cmd, parser, needed, &proved)) >= 0) {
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
        return cmd.fail(LINE, why);
    changes.describe(QStringLiteral("varolux-cli restore"), path);
    report_left_out(cmd, upload.plan, &changes);
    int result = upload.plan.left_out.isEmpty() ? OK : int(DIFFERENT);
    if (upload.plan.writes.isEmpty())
        return result;

    QVector<quint64> tickets;
    for (const guard::PlannedWrite &w : upload.plan.writes)
        tickets << session.write(w.id, w.wire);
    QHash<quint64, RequestOutcome> outcomes;
    if (!device.wait(tickets, &outcomes, &why))
        return cmd.fail(LINE, why);
    // Everything written is read back and compared again.
    if ((r = cmd.read_every(device, upload.plan.items(), QObject::tr("not read back: %1"))) >= 0)
        return r;
    const QVector<configuration::CompareRow> rows = compare_rows(file, session);
    QStringList left;
    for (const configuration::CompareRow &row : rows)
        if (row.state == configuration::RowState::Differs)
            for (int id : row.items)
                if (upload.plan.items().contains(id)) {
                    left << QString::fromLatin1(row.element->name);
                    break;
                }
    for (const configuration::CompareRow &row : rows)
        if (left.contains(QString::fromLatin1(row.element->name))) {
            const QString name = QString::fromLatin1(row.element->name);
            if (cmd.common.json) {
                QJsonObject o;
                o[QStringLiteral("element")] = name;
                o[QStringLiteral("file")] = row.file_text;
                o[QStringLiteral("processor")] = row.processor.shown;
                o[QStringLiteral("state")] = QStringLiteral("differs");
                json_line(cmd.s.out, o);
            } else {
                line(cmd.s.out,
                     QStringLiteral("%1\t%2\t%3\t%4")
                         .arg(name, QStringLiteral("differs"), row.file_text, row.processor.shown));
            }
        }
    if (!left.isEmpty())
        return cmd.fail(
            DIFFERENT,
            QObject::tr("the processor still differs: %1").arg(left.join(QStringLiteral(", "))));
    return result;
}

} // namespace cli
