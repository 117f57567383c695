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

inline Result run(const QStringList &args, const QByteArray &input = QByteArray())
{
    QBuffer out, err, in;
    in.setData(input);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    in.open(QIODevice::ReadOnly);
    cli::Streams streams{&out, &err, &in, false};
    Result r;
    r.code = cli::run_cli(QStringList{QStringLiteral("varolux-cli")} + args, streams);
    r.out = QString::fromUtf8(out.data());
    r.err = QString::fromUtf8(err.data());
    return r;
}

} // namespace cli_test
