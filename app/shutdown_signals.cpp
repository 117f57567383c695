#include "shutdown_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int signal_number)
{
    const char byte = char(signal_number);
    const int saved_errno = errno;
    ssize_t written = write(signal_pipe[1], &byte, 1);
    (void)written;
    errno = saved_errno;
}

// Modal boxes, innermost first: each runs a loop of its own that would keep
// the program alive.
void close_modal_boxes()
{
    for (int i = 0; i < 32; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
    }
}

} // namespace

bool ShutdownSignals::install()
{
    std::signal(SIGXFSZ, SIG_IGN);
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGHUP, &action, nullptr) == 0;
}

ShutdownSignals::ShutdownSignals(QObject *parent) : QObject(parent)
{
    if (signal_pipe[0] < 0)
        return;
    notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::on_readable);
}

ShutdownSignals::~ShutdownSignals() = default;

void ShutdownSignals::on_readable()
{
    char bytes[16];
    int last = 0;
    ssize_t n;
    while ((n = read(signal_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last == 0 || finished_)
        return;
    last_signal_ = last;
    if (requested_) {
        // A second signal while the writes drain: no more waiting.
        finish();
        return;
    }
    requested_ = true;

    close_modal_boxes();
    wait_or_finish();
}

void ShutdownSignals::wait_or_finish()
{
    if (!window_ || !drain_.left || drain_.left() == 0) {
        finish();
        return;
    }
    // The link's worker needs this thread's event loop to go on sending.
    const int bound = drain_.bound_ms ? drain_.bound_ms() : 10000;
    qWarning("Signal received: waiting up to %d ms for %d write(s) to the processor", bound,
             drain_.left());
    drain_bound_ = new QTimer(this);
    drain_bound_->setSingleShot(true);
    connect(drain_bound_, &QTimer::timeout, this, &ShutdownSignals::finish);
    drain_bound_->start(bound);
    if (drain_.on_progress)
        drain_.on_progress(this, [this] {
            if (drain_.left() == 0)
                finish();
        });
}

void ShutdownSignals::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (drain_bound_)
        drain_bound_->stop();
    // Should the normal exit itself hang, a further signal ends the program
    // at once.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);

    if (window_ && drain_.left && drain_.left() > 0)
        qWarning("Ending with %d write(s) to the processor not done", drain_.left());
    if (window_ && drain_.before_close)
        drain_.before_close();
    close_modal_boxes();
    if (window_)
        window_->close();
    // Ends every running loop, nested ones included, and keeps any later
    // one from starting until the main loop would.
    QCoreApplication::exit(0);
    emit received(last_signal_);
}
