// How the program meets the signals sent to it from outside. SIGTERM and
// SIGINT end it through the normal exit (so Settings.xml is written) at any
// point after start, also while a modal box is open, even one shown while
// the window is still being built. SIGXFSZ is ignored: a write beyond a
// file-size limit then fails with EFBIG and reaches the code that handles
// write errors, instead of killing the program in the middle of a line.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Sets the dispositions; first thing in main, before the application
    // object, so that no signal finds the default action. The handler only
    // writes a byte to a pipe. False if that could not be set up.
    static bool install();

    // Watches the pipe from the event loops of the calling thread, the
    // nested loops of modal boxes included. Needs the application object.
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

    // Closed too when a signal arrives; set once the window is built.
    void set_window(QWidget *window) { window_ = window; }

    // A signal has arrived. Checked after building the window: a signal
    // that came meanwhile has ended every event loop, and the main one must
    // not be started.
    bool requested() const { return requested_; }

signals:
    void received(int signal_number);

private:
    void on_readable();

    QSocketNotifier *notifier_ = nullptr;
    QPointer<QWidget> window_;
    bool requested_ = false;
};
