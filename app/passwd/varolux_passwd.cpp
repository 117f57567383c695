// varolux-passwd: sets the password of the Administrator or Factory access
// level for every user of this computer, stored as a salted hash in
// /etc/varolux/access.ini. Only root may do so.
//
//   varolux-passwd administrator|factory      reads the new password from
//                                             standard input (twice, without
//                                             echo, on a terminal)
//   varolux-passwd --default administrator|factory
//                                             back to the built-in password
#include "access_password.h"
#include "passwd_command.h"

#include <QCoreApplication>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace {

// One line from stdin without its line end; blanks are kept, since they are
// part of the password as the prompt will compare it.
bool read_line(QString &out)
{
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, stdin);
    if (n < 0) {
        free(line);
        return false;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        --n;
    out = QString::fromUtf8(line, int(n));
    free(line);
    return true;
}

// The terminal as it was before echo was turned off, while it is off. Every
// way out of the program gives it back: the normal return, exit(), and the
// signals a user or a closing terminal sends at the prompt.
termios saved_terminal{};
volatile sig_atomic_t echo_off = 0;

void restore_terminal()
{
    if (!echo_off)
        return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    echo_off = 0;
}

// Only async-signal-safe calls: the terminal back, then the signal's own
// action, so that the shell sees the program end by it as before.
void on_signal(int signal_number)
{
    if (echo_off) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        echo_off = 0;
        const ssize_t written = write(STDERR_FILENO, "\n", 1);
        (void)written;
    }
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void guard_terminal()
{
    std::atexit(restore_terminal);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal_number, &action, nullptr);
}

bool read_password(const char *prompt, QString &out)
{
    const bool tty = isatty(STDIN_FILENO);
    if (tty) {
        // Silent before the prompt shows, so that nothing typed at once is
        // echoed.
        tcgetattr(STDIN_FILENO, &saved_terminal);
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        echo_off = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        fputs(prompt, stderr);
    }
    const bool ok = read_line(out);
    if (tty) {
        restore_terminal();
        fputs("\n", stderr);
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    guard_terminal();
    QCoreApplication app(argc, argv);
    PasswdTerminal terminal;
    terminal.read_secret = read_password;
    terminal.interactive = isatty(STDIN_FILENO);
    terminal.tell = [](const QString &line) { fprintf(stderr, "%s\n", qPrintable(line)); };
    return run_passwd_command(app.arguments().mid(1), access_password::OverrideFile(),
                              geteuid() == 0, terminal);
}
