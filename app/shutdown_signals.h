// How the program meets the signals sent to it from outside. SIGTERM, SIGINT
// and SIGHUP (the terminal closed) end it through the normal exit (so
// Settings.xml is written) at any point after start, also while a modal box
// is open, even one shown while the window is still being built. Writes to
// the processor still queued are waited for first, up to a bound; a second
// signal ends the wait at once. SIGXFSZ is ignored: a write beyond a
// file-size limit then fails with EFBIG and reaches the code that handles
// write errors, instead of killing the program in the middle of a line.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QSocketNotifier;
class QTimer;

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

    // Work to finish before the window closes on a signal: how much is left
    // (0 when none), how long to wait for it at most, and what to do just
    // before closing (drop what is left, close without asking).
    struct Drain {
        std::function<int()> left;
        std::function<int()> bound_ms;
        std::function<void()> before_close;
        // Calls its argument whenever a write has ended, until this object
        // goes: the wait ends by that news, or by the bound.
        std::function<void(QObject *context, std::function<void()>)> on_progress;
    };
    void set_drain(Drain drain) { drain_ = std::move(drain); }

    // A signal has arrived. Checked after building the window: a signal
    // that came meanwhile has ended every event loop, and the main one must
    // not be started.
    bool requested() const { return requested_; }

signals:
    void received(int signal_number);

private:
    void on_readable();
    void wait_or_finish();
    void finish();

    QSocketNotifier *notifier_ = nullptr;
    QPointer<QWidget> window_;
    bool requested_ = false;
    bool finished_ = false;
    int last_signal_ = 0;
    Drain drain_;
    QTimer *drain_bound_ = nullptr;
};
