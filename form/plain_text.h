// Text that comes from outside the program (files, Settings.xml, the
// processor, port names) is data: it is shown as it is, never read as
// markup. Qt guesses the format of tooltips, of a message box's texts and of
// a label's text; these helpers take the guess away.
#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;

namespace plain_text {

// Markup that shows `text` exactly, for the places that take markup or
// guess (tooltips, a message box's informative text): escaped, line breaks
// kept. Empty for an empty text, so that no tooltip appears.
QString markup(const QString &text);

// A modal message box whose text shows as it is, for texts that carry a
// file name, a system's reason or anything else from outside.
QMessageBox::StandardButton
message(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// Sets the box's informative text, shown as it is (it follows no format of
// the box's main text).
void set_informative_text(QMessageBox *box, const QString &text);

} // namespace plain_text

namespace plain_text {

// Shows every widget's tooltip, and every item view entry's, as plain text,
// for the whole application (tooltips cannot be told their format). The
// program has no tooltip of markup of its own. Installed once.
void install_plain_tooltips();

} // namespace plain_text
