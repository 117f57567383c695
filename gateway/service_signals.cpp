/*
 * Installs handlers for SIGTERM, SIGINT and SIGHUP that each write the signal number as one byte
 * into a socket pair. A notifier on the other end reads that byte in the event loop and emits
 * reloadRequested for SIGHUP or stopRequested otherwise. The write end and the saved actions live
 * at file scope, so only one instance installs at a time.
 */
#include "service_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gateway {

namespace {
int write_fd = -1;
struct sigaction old_actions[3];
const int SIGNALS[3] = {SIGTERM, SIGINT, SIGHUP};
} // namespace

ServiceSignals::ServiceSignals(QObject *parent) : QObject(parent)
{
    // A second instance while one is installed, or a failed socketpair, returns here with
    // installed_ false and no handler set.
    if (write_fd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
        return;
    // A flood of signals must never block the handler.
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    // The static handler has no object, so it reaches the write end through this file-scope copy.
    write_fd = fds_[0];
    for (int i = 0; i < 3; ++i) {
        struct sigaction action {};
        action.sa_handler = &ServiceSignals::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGNALS[i], &action, &old_actions[i]);
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char c = 0;
        ssize_t n;
        // The notifier only fires when a byte is waiting; a read interrupted by a signal is
        // retried.
        while ((n = ::read(fds_[1], &c, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1)
            return;
        if (c == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested();
    });
    installed_ = true;
}

ServiceSignals::~ServiceSignals()
{
    if (!installed_)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(SIGNALS[i], &old_actions[i], nullptr);
    notifier_.reset();
    write_fd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void ServiceSignals::handler(int signal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    if (write_fd >= 0) {
        const unsigned char c = static_cast<unsigned char>(signal);
        (void)!::write(write_fd, &c, 1);
    }
    errno = saved;
}

} // namespace gateway
