// varolux-cli: the processor from a terminal and from scripts. Every
// subcommand runs in run_cli(), so that tests drive the real code; main()
// only hands over the arguments and the standard streams.
#pragma once

#include <QStringList>

class QIODevice;

namespace cli {

// Exit codes, as the manual page lists them. A command ended by a signal
// while it wrote to the processor exits with 128 + the signal's number, as
// a shell reports a program the signal ended, once its writes are recorded.
enum Exit : int {
    OK = 0,
    DIFFERENT = 1, // a difference, a refusal, an item not taken
    USAGE = 2,     // the command line or its input is wrong
    LINE = 3,      // the port cannot be opened or the processor does not answer
};

struct Streams {
    QIODevice *out = nullptr;     // results only
    QIODevice *err = nullptr;     // messages
    QIODevice *in = nullptr;      // answers and, when no terminal is there, a password
    bool err_is_terminal = false; // progress is shown there
    bool in_is_terminal = false;  // someone is there to answer a question
    bool out_is_terminal = false; // tables are aligned for the eye, not tab-separated
    // Standard output's descriptor, for "-" as the file a command writes
    // (record --out -); -1 where the results go to `out` alone.
    int out_fd = -1;
};

// Runs `arguments` (the program's name first); needs a QCoreApplication.
int run_cli(const QStringList &arguments, const Streams &streams);

} // namespace cli
