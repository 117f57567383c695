// Lets a one-line QLabel give way when its row is short of room: the text
// that does not fit ends in "...", and the label's tooltip then holds all
// of it. The label keeps its text and its class; only how it is drawn and
// how far its layout may squeeze it change. Used for the status bar's
// counters, whose line grows with every save result it reports and would
// otherwise push the window wider than the screen.
#pragma once

#include <QObject>

class QLabel;

class ElideToFit : public QObject {
    Q_OBJECT
public:
    // The label may shrink to `least_chars` average characters.
    ElideToFit(QLabel *label, int least_chars);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label_;
};
