// varolux-cli: the processor from a terminal and from scripts. Every
// subcommand runs in run_cli(), so that tests drive the real code; main()
// only hands over the arguments and the standard streams.
#pragma once

#include <QStringList>

class QIODevice;

namespace cli {

// Exit codes, as the manual page lists them.
enum Exit : int {
    OK = 0,
    DIFFERENT = 1, // a difference, a refusal, an item not taken
    USAGE = 2,     // the command line or its input is wrong
    LINE = 3,      // the port cannot be opened or the processor does not answer
};

struct Streams {
    QIODevice *out = nullptr; // results only
    QIODevice *err = nullptr; // messages
    QIODevice *in = nullptr;  // where a password is read when no terminal is there
    bool err_is_terminal = false;
};

// Runs `arguments` (the program's name first); needs a QCoreApplication.
int run_cli(const QStringList &arguments, const Streams &streams);

} // namespace cli
