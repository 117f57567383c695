// The link's state in the status bar, in words, and the button that drops
// what is queued for the processor.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

class ConnectionStatus : public QWidget {
    Q_OBJECT
public:
    enum class State {
        NoPort,     // no port chosen
        Waiting,    // open; no valid reply has come on this line yet
        Connected,  // open and answering
        NoAnswer,   // open, but the processor does not answer
        PortLost,   // the port went away; it is reopened when it is back
        CannotOpen, // the port is there but does not open
        Simulator,  // the built-in simulated processor, no device
    };

    explicit ConnectionStatus(QWidget *parent = nullptr);

    // Shows `state` for `port` at `baud`. `reason` is the system's text for
    // PortLost and CannotOpen; `denied`: CannotOpen for lack of permission.
    void show_state(State state, const QString &port, const QString &baud,
                    const QString &reason = QString(), bool denied = false);
    // The port has just been opened again by itself: it reads "Port open
    // again" until the processor answers, then "Reconnected" for a while.
    void note_reconnected();
    // A remark shown behind the state for a few seconds.
    void flash(const QString &remark);
    // Extra words behind the state while they apply ("" clears them).
    void set_note(const QString &note);
    // The Cancel button is there to press while requests are queued.
    void set_queue_length(int queued);

    State state() const { return state_; }
    QString text() const; // what the state label shows, without markup
    // Not laid out here: the window puts it where it belongs.
    QToolButton *cancel_button() const { return cancel_; }

    static QString state_text(State state, const QString &port, const QString &baud,
                              const QString &reason, bool denied);

signals:
    void cancelRequested();
    // What the state label shows changed (for whoever follows it).
    void shown(const QString &text);

private:
    void render();

    QLabel *dot_;
    QLabel *label_;
    // "SIMULATED PROCESSOR" while the built-in simulator is the port, in
    // whatever state, so that nobody takes its values for a meter's.
    QLabel *simulator_mark_;
    QToolButton *cancel_;
    State state_ = State::NoPort;
    QString text_;
    QString note_;
    QString remark_;
    QElapsedTimer remark_age_;
    QElapsedTimer since_reconnect_;
    bool reconnecting_ = false; // opened again by itself; no reply yet
    // For re-rendering when a remark or "Reconnected" runs out.
    QString port_, baud_, reason_;
    bool denied_ = false;
};
