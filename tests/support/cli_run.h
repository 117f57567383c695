// Runs varolux-cli in this process, as a script would run the program: the
// arguments after the program's name, the text of its standard input, and
// what it printed on each stream.
#pragma once

#include "cli.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cli_test {

struct Result {
    int code = -1;
    QString out;
    QString err;
};

// Which streams the program takes for a terminal.
struct Terminal {
    bool in = false;  // someone there answers questions
    bool err = false; // progress is shown
};

inline Result run(const QStringList &args, const QByteArray &input = QByteArray(),
                  Terminal terminal = Terminal())
{
    QBuffer out, err, in;
    in.setData(input);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    in.open(QIODevice::ReadOnly);
    cli::Streams streams{&out, &err, &in, false};
    streams.in_is_terminal = terminal.in;
    streams.err_is_terminal = terminal.err;
    Result r;
    r.code = cli::run_cli(QStringList{QStringLiteral("varolux-cli")} + args, streams);
    r.out = QString::fromUtf8(out.data());
    r.err = QString::fromUtf8(err.data());
    return r;
}

} // namespace cli_test
