#include "cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <csignal>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The link's diagnostics are for the window's developers; here standard
    // error carries the tool's own messages. QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.*.debug=false"));
    // A file-size limit or a full disk is an error a command reports after
    // its last whole line, not a signal that ends it in the middle of one.
    std::signal(SIGXFSZ, SIG_IGN);
    // Written straight to the descriptors: every line leaves the program
    // as soon as it is whole, into a pipe as onto a terminal.
    QFile out, err, in;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    in.open(stdin, QIODevice::ReadOnly);
    cli::Streams streams{&out,
                         &err,
                         &in,
                         isatty(STDERR_FILENO) != 0,
                         isatty(STDIN_FILENO) != 0,
                         isatty(STDOUT_FILENO) != 0,
                         STDOUT_FILENO};
    return cli::run_cli(app.arguments(), streams);
}
