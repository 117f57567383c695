// What the Display/Record tab shows about a run beyond the values: the rate
// achieved beside the rate asked for, a short note under Run/Stop when no
// data comes (or sampling waits for a save or upload), and display frames
// whose value has gone stale greyed out with "stale" in their caption.
#pragma once

#include <QObject>
#include <QString>

class QLCDNumber;
class QLabel;
class QLineEdit;
class QPushButton;

class RunIndicators : public QObject {
    Q_OBJECT

public:
    // Places its labels beside `rate_field` and `run_button`, in their
    // layouts (the form's widgets stay where they are).
    RunIndicators(QLineEdit *rate_field, QPushButton *run_button, QObject *parent = nullptr);

    // Rounds per second achieved; negative: not known yet. Hidden while
    // no run is on.
    void show_rate(double per_second, const QString &asked);
    // The short note under Run/Stop, with the whole sentence as its
    // tooltip; an empty note hides it.
    void show_note(const QString &note, const QString &detail = QString());
    // A frame's value is stale (`why` goes into the tooltips) or fresh.
    // The caption is the frame's item name as it shows without the mark.
    void mark_frame(QLabel *caption, QLCDNumber *lcd, const QString &name, bool stale,
                    const QString &why = QString());
    // Back to how a window without a run looks: no rate, no note. Frames
    // are unmarked by the caller with mark_frame().
    void clear();

    QLabel *rate_label() const { return rate_; }
    QLabel *note_label() const { return note_; }
    static bool is_marked(const QLCDNumber *lcd);

private:
    QLabel *rate_ = nullptr;
    QLabel *note_ = nullptr;
};
