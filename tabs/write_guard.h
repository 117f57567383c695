// What a Save writes for each field, and what it leaves out. A field is
// written only when its value came from the processor on the line or from
// the user, and only when its text is a value the item can hold; a field the
// user did not change writes the processor's own stored value, never a
// rounded rendering of it. Everything left out is collected in a SaveReport
// so that the Save (or the upload calling the Saves) can say so.
#pragma once

#include "field_binding.h"
#include "tab_tables.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;
class QWidget;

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

// Restricts a Save to some items (an upload of only what differs): rows of
// other items are passed over without a word, and the items queued are
// noted in the order they were written.
class ItemFilter {
public:
    explicit ItemFilter(const QSet<int> &items) : items_(items) {}
    bool wants(int id) const { return items_.contains(id); }
    void wrote(int id) { written_.append(id); }
    const QVector<int> &written() const { return written_; }

private:
    QSet<int> items_;
    QVector<int> written_;
};

class WriteGuard {
public:
    // Without a filter every row of the Save is considered.
    WriteGuard(FieldBindings &fields, SaveReport *report, ItemFilter *filter = nullptr);

    // Whether the Save considers item `id` at all.
    bool wants(int id) const { return !filter_ || filter_->wants(id); }
    // Notes that item `id` was queued.
    void wrote(int id)
    {
        if (filter_)
            filter_->wrote(id);
    }

    // Queues the write of `value` to item `id`, shown in `field`; inside a
    // group it is held until end_group().
    void write(int id, const QString &value, const char *field);
    // The writes between begin_group() and end_group() go out together or
    // not at all: a member left out withholds the others, which the report
    // names with the group.
    void begin_group(const QString &name);
    void end_group();

    // Queues what `row`'s field gives to write, or leaves it out and says
    // why; false when it is left out.
    bool write_row(const tabs::SaveRow &row);
    // The text a Save writes for `row`; false when the row is left out (the
    // report says why).
    bool row_value(const tabs::SaveRow &row, QString *value);
    // A row the level may not write is passed over. When its field holds a
    // value of the user's (typed, or loaded from a file) that is not what
    // the processor showed, the Save names it: a file must not seem to have
    // been uploaded whole when a level's items stayed as the processor has
    // them.
    void withhold(const tabs::SaveRow &row, int needed);
    // Each row at `level` written, the others withheld, in their groups.
    void write_rows(tabs::Rows<tabs::SaveRow> rows, int level);

    // What a binding gives: true with the text, or the field left out.
    bool take(FieldBinding *field, const FieldBinding::Value &value, QString *text);

    // The field shows item `id` as the processor reported it, or the user's
    // value; otherwise it is left out.
    bool known(const char *field, int id);
    // Whether the field still shows what the program put there.
    bool unchanged(const char *field) const;

    // Leaves a field out; `mark` also frames it red with the reason.
    void leave_out(const char *field, const QString &reason, bool mark = false);
    // Leaves a field out that keeps the processor's own value: reported, but
    // its group still goes out.
    void keep(const char *field, const QString &reason);

    FieldBindings &fields() const { return fields_; }

private:
    void send(int id, const QString &value);

    FieldBindings &fields_;
    SaveReport *report_;
    ItemFilter *filter_;
    struct Held {
        int id;
        QString value;
        const char *field;
    };
    QString group_;
    bool group_failed_ = false;
    QVector<Held> held_;
};

// The items an upload (Load Configuration, the comparison's "Upload
// differences") at `level` may write: those of `only` (every item when
// null) but the ones whose fields the level shows read-only or disabled. The
// Saves' own rows follow the Save buttons, which a level may press with some
// of their fields closed to it; a file must not change what the user could
// not change by hand. Fields so left out whose value (typed, or loaded from
// the file) differs from the processor's are named in `report`.
QSet<int> upload_items(FieldBindings &fields, int level, const QSet<int> *only, SaveReport &report);

// Texts a Save gives for fields it leaves out.
QString no_value_reason();
// Why a combo box without a current entry writes nothing (it may show the
// processor's code that no entry offers, e.g. "unknown (7)").
QString no_entry_reason(const QComboBox *combo);
