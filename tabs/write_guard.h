// The window's side of a Save: it hands the write guard the fields as the
// user has them, sends the writes the guard allows through the session, marks
// the fields the guard refused and collects what was left out, so that the
// Save (or the upload) can say so.
#pragma once

#include "field_binding.h"
#include "write_plan.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class SaveReport {
public:
    // The link's action the Save's writes are counted under (0: none).
    int action = 0;

    // The first reason given for a field is kept.
    void leave_out(const QString &field, const QString &reason);
    bool empty() const { return entries_.isEmpty(); }
    const QVector<QPair<QString, QString>> &entries() const { return entries_; }
    QStringList fields() const;
    // e.g. "Main Save left out 2 fields: rs485_id (not read from this
    // processor); tag_number (...)". `rename` gives the name a field is
    // called by (the upload names the file's elements).
    QString summary(const QString &what, QString (*rename)(const QString &) = nullptr) const;
    // The fields with their reasons: "a (why); b (why)".
    QString details(QString (*rename)(const QString &) = nullptr) const;

private:
    QVector<QPair<QString, QString>> entries_;
};

// Queues `plan`'s writes under the report's action (once the page has
// started), frames the fields it refused for their own text red and clears
// the frames of those it accepted; everything it left out goes into
// `report`. Returns the items queued, in order.
QVector<int> send_plan(const guard::Plan &plan, FieldBindings &fields, SaveReport &report);
