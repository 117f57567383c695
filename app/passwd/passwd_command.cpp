/*
 * Turns the varolux-passwd arguments into a level and a reset flag. Privilege is checked before
 * any prompt, and only then is the override entry removed, or a new password read and stored as a
 * hash.
 */
#include "passwd_command.h"

#include <QDir>

int run_passwd_command(const QStringList &arguments, const access_password::OverrideFile &file,
                       bool privileged, const PasswdTerminal &terminal, int iterations)
{
    QStringList args = arguments;
    bool reset = false;
    // "--default" counts only as the first argument.
    if (!args.isEmpty() && args.first() == "--default") {
        reset = true;
        args.removeFirst();
    }
    access_password::Level level;
    // Exactly one level word must remain. Both "administrator factory" and no argument at all give
    // the usage text and status 2.
    if (args.size() == 1 && args.first() == "administrator") {
        level = access_password::Administrator;
    } else if (args.size() == 1 && args.first() == "factory") {
        level = access_password::Factory;
    } else {
        terminal.tell("usage: varolux-passwd [--default] administrator|factory");
        return 2;
    }

    const QString path = QDir::toNativeSeparators(file.path());
    // The refusal shows the command again as typed, with "--default " when it was given.
    if (!privileged) {
        terminal.tell(QString("varolux-passwd: only root may change the access-level "
                              "passwords. They are kept in %1 for every user of this computer; "
                              "run it as root: sudo varolux-passwd %2%3")
                          .arg(path, reset ? "--default " : "", args.first()));
        return 1;
    }

    QString error;
    if (reset) {
        if (!file.remove(level, &error)) {
            terminal.tell("varolux-passwd: " + error);
            return 1;
        }
        terminal.tell(QString("The built-in %1 password applies again.").arg(args.first()));
        return 0;
    }

    QString first;
    if (!terminal.read_secret("New password: ", first)) {
        terminal.tell("varolux-passwd: no password given");
        return 1;
    }
    // An empty line is refused, while end of input has already been turned away above.
    if (first.isEmpty()) {
        terminal.tell("varolux-passwd: the password must not be empty");
        return 1;
    }
    // Input that is not a terminal, such as a pipe, is read once.
    if (terminal.interactive) {
        QString again;
        if (!terminal.read_secret("Repeat: ", again) || again != first) {
            terminal.tell("varolux-passwd: the passwords differ; nothing changed");
            return 1;
        }
    }
    // The hash is made with `iterations`, which callers may lower.
    if (!file.store(level, access_password::make_hash(first, iterations), &error)) {
        terminal.tell("varolux-passwd: " + error);
        return 1;
    }
    terminal.tell(QString("Password set in %1").arg(path));
    return 0;
}
