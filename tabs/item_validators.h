// Checks of what a user types into a settings field, against the item the
// field is written to. The link drops a value it cannot encode without a
// word and wraps an integer into the item's bytes, so everything is checked
// here, before it is queued: a field whose text fails is marked and left out
// of the Save, and a text that passes goes to the link in the C locale's
// form, which the link encodes exactly as the user meant it.
#pragma once

#include "item_checks.h"

#include <QString>
#include <QValidator>
#include <cstdint>

class QWidget;

class ItemValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    // Why `text` cannot be written; empty when it can.
    QString refusal(const QString &text) const;
    // The text to queue for an acceptable `text`: the C locale's form of
    // the number (a decimal comma becomes a point; an unsigned 32-bit value
    // above the signed range becomes the signed number of the same bits),
    // or the text itself.
    QString wire_text(const QString &text) const;

    // Text that fails is Intermediate, never Invalid: the field keeps what
    // the user typed (or pasted) and shows why it will not be written.
    State validate(QString &input, int &pos) const override;

protected:
    // Returns the refusal, or an empty text and the text to queue.
    virtual QString check(const QString &text, QString *wire) const = 0;
};

// Whole numbers in [low, high] (byte and long items).
class IntegerItemValidator : public ItemValidator {
    Q_OBJECT

public:
    IntegerItemValidator(int64_t low, int64_t high, QObject *parent = nullptr);

protected:
    QString check(const QString &text, QString *wire) const override;

private:
    int64_t low_, high_;
};

// Finite numbers a float can hold, optionally within bounds.
class RealItemValidator : public ItemValidator {
    Q_OBJECT

public:
    explicit RealItemValidator(QObject *parent = nullptr);
    // Between low and high, both included, shown with `unit` in refusals.
    RealItemValidator(double low, double high, const QString &unit, QObject *parent = nullptr);
    // Greater than `low`.
    static RealItemValidator *above(double low, QObject *parent = nullptr);

protected:
    QString check(const QString &text, QString *wire) const override;

private:
    double low_, high_;
    bool low_excluded_ = false;
    bool bounded_ = false;
    QString unit_;
};

// Texts of at most `max_chars` printable ASCII characters (text items hold
// their size less the terminator).
class TextItemValidator : public ItemValidator {
    Q_OBJECT

public:
    explicit TextItemValidator(int max_chars, QObject *parent = nullptr);
    int max_chars() const { return max_chars_; }

protected:
    QString check(const QString &text, QString *wire) const override;

private:
    int max_chars_;
};

// The validator that fits item `id` by the dictionary's type and size;
// nullptr for an item the dictionary does not hold or that has no single
// value (blocks, range records).
ItemValidator *validator_for_item(int id, QObject *parent = nullptr);

// A field the Save refused: red frame and the reason as its tooltip, until
// clear_refusal(). The field's own tooltip comes back then.
void mark_refused(QWidget *field, const QString &reason);
void clear_refusal(QWidget *field);
bool is_marked_refused(const QWidget *field);
// While the user types, a text that cannot be written is marked at once;
// an empty field is not (it is being retyped).
void follow_typing(QWidget *field);
