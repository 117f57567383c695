// The line edits' side of the write guard: each value field checks what the
// user types by its field's rule, the one every face applies before a value
// is written, and marks a text that cannot be written while it is typed.
#pragma once

#include "value_rules.h"

#include <QString>
#include <QValidator>

class QWidget;

class ItemValidator : public QValidator {
    Q_OBJECT

public:
    ItemValidator(const guard::ValueRule &rule, QObject *parent = nullptr);

    const guard::ValueRule &rule() const { return rule_; }
    // Why `text` cannot be written; empty when it can.
    QString refusal(const QString &text) const;
    // The text the link is given for an acceptable `text`: the C locale's
    // form of the number, or the text itself.
    QString wire_text(const QString &text) const;

    // Text that fails is Intermediate, never Invalid: the field keeps what
    // the user typed (or pasted) and shows why it will not be written.
    State validate(QString &input, int &pos) const override;

private:
    guard::ValueRule rule_;
};

// A field the Save refused: red frame and the reason as its tooltip, until
// clear_refusal(). The field's own tooltip comes back then.
void mark_refused(QWidget *field, const QString &reason);
void clear_refusal(QWidget *field);
bool is_marked_refused(const QWidget *field);
// A field that holds an unsaved edit: framed, and its tooltip says so and,
// when a reply for it brought another value, what the processor now holds
// (`held`, as the field would show it; empty: nothing to tell). A refusal
// frames it red above that. `edited` false takes the mark away.
void mark_edited(QWidget *field, bool edited, const QString &held = QString());
bool is_marked_edited(const QWidget *field);
// While the user types, a text that cannot be written is marked at once;
// an empty field is not (it is being retyped).
void follow_typing(QWidget *field);
