#include "cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The link's diagnostics are for the window's developers; here standard
    // error carries the tool's own messages. QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.*.debug=false"));
    QFile out, err, in;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    in.open(stdin, QIODevice::ReadOnly);
    cli::Streams streams{&out, &err, &in, isatty(STDERR_FILENO) != 0};
    return cli::run_cli(app.arguments(), streams);
}
