// The work of varolux-passwd, apart from the terminal it talks to: sets or
// resets the password of a level in the system's override file.
#pragma once

#include "access_password.h"

#include <QString>
#include <QStringList>
#include <functional>

struct PasswdTerminal {
    // Shows `prompt` and reads one line (without echo on a terminal); false
    // at the end of the input.
    std::function<bool(const char *prompt, QString &line)> read_secret;
    // On a terminal the new password is asked twice.
    bool interactive = false;
    // One line for the user (standard error).
    std::function<void(const QString &line)> tell;
};

// `args` without the program name: "[--default] administrator|factory".
// Only root may change the file (`privileged`); nothing is asked before
// that is known, and never the current password: root decides. Returns the
// exit status: 0 done, 1 refused or failed, 2 wrong arguments.
int run_passwd_command(const QStringList &args, const access_password::OverrideFile &file,
                       bool privileged, const PasswdTerminal &terminal,
                       int iterations = access_password::kIterations);
