// varolux-passwd: sets the password of the Administrator or Factory access
// level for the current user, stored as a salted hash in access.ini.
//
//   varolux-passwd administrator|factory      reads the new password from
//                                             standard input (twice, without
//                                             echo, on a terminal)
//   varolux-passwd --default administrator|factory
//                                             back to the built-in password
#include "access_password.h"

#include <QCoreApplication>
#include <QString>
#include <QTextStream>
#include <cstdio>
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

int usage()
{
    fputs("usage: varolux-passwd [--default] administrator|factory\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool reset = false;
    if (!args.isEmpty() && args.first() == "--default") {
        reset = true;
        args.removeFirst();
    }
    if (args.size() != 1)
        return usage();
    access_password::Level level;
    if (args.first() == "administrator")
        level = access_password::Administrator;
    else if (args.first() == "factory")
        level = access_password::Factory;
    else
        return usage();

    const QString path = access_password::settings_path();
    if (reset) {
        if (!access_password::remove_override(level)) {
            fprintf(stderr, "varolux-passwd: cannot write %s\n", qPrintable(path));
            return 1;
        }
        return 0;
    }

    QString first;
    if (!read_password("New password: ", first)) {
        fputs("varolux-passwd: no password given\n", stderr);
        return 1;
    }
    if (first.isEmpty()) {
        fputs("varolux-passwd: the password must not be empty\n", stderr);
        return 1;
    }
    if (isatty(STDIN_FILENO)) {
        QString again;
        if (!read_password("Repeat: ", again) || again != first) {
            fputs("varolux-passwd: the passwords differ; nothing changed\n", stderr);
            return 1;
        }
    }
    if (!access_password::store_override(level, access_password::make_hash(first))) {
        fprintf(stderr, "varolux-passwd: cannot write %s\n", qPrintable(path));
        return 1;
    }
    fprintf(stderr, "Password set in %s\n", qPrintable(path));
    return 0;
}
