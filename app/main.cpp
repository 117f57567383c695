#include "mainwindow.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT end the program through the window's normal close, so
// that Settings.xml is written as on any other exit. The handler only
// writes a byte to a pipe; the event loop does the rest.
int signal_pipe[2] = {-1, -1};

void on_signal(int signal_number)
{
    const char byte = char(signal_number);
    const int saved_errno = errno;
    ssize_t written = write(signal_pipe[1], &byte, 1);
    (void)written;
    errno = saved_errno;
}

bool install_close_on_signals()
{
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Installed before the window exists: a signal that arrives during
    // construction waits in the pipe until the event loop runs.
    const bool signals_ok = install_close_on_signals();
    int result;
    {
        MainWindow window;
        std::unique_ptr<QSocketNotifier> notifier;
        if (signals_ok) {
            notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [&window] {
                char bytes[16];
                while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
                }
                window.close();
                // Also ends any modal dialog's loop that would keep the
                // program alive after the window has closed.
                QCoreApplication::quit();
            });
        }
        window.show();
        result = app.exec();
    }
    return result;
}
