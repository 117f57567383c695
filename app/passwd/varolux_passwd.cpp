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

bool read_password(const char *prompt, QString &out)
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        fputs(prompt, stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = read_line(out);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputs("\n", stderr);
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    PasswdTerminal terminal;
    terminal.read_secret = read_password;
    terminal.interactive = isatty(STDIN_FILENO);
    terminal.tell = [](const QString &line) { fprintf(stderr, "%s\n", qPrintable(line)); };
    return run_passwd_command(app.arguments().mid(1), access_password::OverrideFile(),
                              geteuid() == 0, terminal);
}
