/*
 * Collects the fields a Save leaves out and turns a guard plan into queued writes. SaveReport
 * keeps each field once, with the first reason given for it, in the order first reported, and
 * fields(), details() and summary() all read that list in that order. send_plan walks the plan in
 * three passes: it clears the refusal frames of accepted fields, then reports left-out fields and
 * frames them when asked, then queues the writes.
 */
#include "write_guard.h"

#include "item_validators.h"
#include "log_categories.h"
#include "processor_session.h"

#include <QObject>

// ---------------------------------------------------------------------------

void SaveReport::leave_out(const QString &field, const QString &reason)
{
    // A linear scan, so a repeated field keeps its earlier reason and its place in the order.
    for (const auto &entry : entries_)
        if (entry.first == field)
            return;
    entries_.append({field, reason});
}

QStringList SaveReport::fields() const
{
    QStringList out;
    for (const auto &entry : entries_)
        out << entry.first;
    return out;
}

QString SaveReport::details(QString (*rename)(const QString &)) const
{
    QStringList parts;
    for (const auto &entry : entries_)
        parts << QStringLiteral("%1 (%2)").arg(rename ? rename(entry.first) : entry.first,
                                               entry.second);
    return parts.join(QStringLiteral("; "));
}

QString SaveReport::summary(const QString &what, QString (*rename)(const QString &)) const
{
    // Exactly one entry reads "1 field"; with no entries the text is "0 fields" followed by an
    // empty detail list.
    const QString count = entries_.size() == 1 ? QObject::tr("1 field")
                                               : QObject::tr("%1 fields").arg(entries_.size());
    return QObject::tr("%1 left out %2: %3").arg(what, count, details(rename));
}

QVector<int> send_plan(const guard::Plan &plan, FieldBindings &fields, SaveReport &report)
{
    for (const QString &name : plan.accepted)
        clear_refusal(fields.any_widget(name));
    for (const guard::LeftOut &left : plan.left_out) {
        report.leave_out(left.field, left.reason);
        if (left.mark)
            mark_refused(fields.any_widget(left.field), left.reason);
        qCDebug(lcTabs, "Save leaves out %s: %s", qPrintable(left.field), qPrintable(left.reason));
    }
    QVector<int> written;
    for (const guard::PlannedWrite &w : plan.writes) {
        // Each item id is returned once, at the place of its first write, even when the plan
        // writes it more than once; ids are collected before the page has started too, when
        // nothing is sent.
        if (!written.contains(w.id))
            written.append(w.id);
        if (fields.started())
            fields.session()->write(w.id, w.wire, report.action);
    }
    return written;
}
