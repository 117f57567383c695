// varolux-sim: a simulated processor on a pseudo-terminal (and, with --tcp,
// on a TCP port as behind a serial device server), for working on the
// program without hardware.

#include "simulated_processor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Self-pipe: the handler writes to end 0 and the event loop watches end 1.
int signal_fds[2] = {-1, -1};

void on_signal(int)
{
    // The byte's value is never looked at; only its arrival matters.
    const char c = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    ssize_t ignored = ::write(signal_fds[0], &c, 1);
    (void)ignored;
}

// Flushing after each line lets a tool reading piped stdout see the device path at once.
void print_line(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Bytes outside printable ASCII show as two lowercase hex digits in angle brackets, e.g. 0x0D
// becomes "<0d>".
QString printable(const QByteArray &frame)
{
    QString out;
    for (const char c : frame) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7F)
            out += QChar(u);
        else
            out += QStringLiteral("<%1>").arg(u, 2, 16, QChar('0'));
    }
    return out;
}

} // namespace

// Options are read into the simulator's faults, signals are routed into the event loop, the
// pseudo-terminal and optional TCP port are started, received frames are drained on a timer, and
// the loop runs until a signal quits it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varolux-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated densitometer signal processor on a pseudo-terminal. Point the program "
        "(or any serial tool) at the device it prints, or at the --link path; with --tcp "
        "also at tcp://127.0.0.1:PORT."));
    parser.addHelpOption();
    const QCommandLineOption link_opt(QStringLiteral("link"),
                                      QStringLiteral("Make a symbolic link to the device at PATH."),
                                      QStringLiteral("PATH"));
    const QCommandLineOption tcp_opt(
        QStringLiteral("tcp"),
        QStringLiteral("Serve TCP port PORT on 127.0.0.1 as well, as a serial device server "
                       "would (0: a free port); one connection at a time, a new one replaces "
                       "the one before."),
        QStringLiteral("PORT"));
    const QCommandLineOption baud_opt(
        QStringLiteral("baud"),
        QStringLiteral("Emulate an N baud line (10 bits a byte): requests and "
                       "replies both take their line time."),
        QStringLiteral("N"));
    const QCommandLineOption delay_opt(QStringLiteral("delay"),
                                       QStringLiteral("Wait MS milliseconds before each reply."),
                                       QStringLiteral("MS"));
    const QCommandLineOption delayed_opt(
        QStringLiteral("delayed"),
        QStringLiteral("With --delay: delay only the first N replies, answer the rest at once."),
        QStringLiteral("N"));
    const QCommandLineOption drop_opt(QStringLiteral("drop"),
                                      QStringLiteral("Drop this share (0..1) of the replies."),
                                      QStringLiteral("SHARE"));
    const QCommandLineOption silent_opt(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption station_opt(QStringLiteral("station"),
                                         QStringLiteral("Answer with station character C."),
                                         QStringLiteral("C"));
    const QCommandLineOption soh_opt(QStringLiteral("extra-soh"),
                                     QStringLiteral("Start each reply with one more 0x01."));
    const QCommandLineOption split_opt(QStringLiteral("split"),
                                       QStringLiteral("Send each reply in N pieces."),
                                       QStringLiteral("N"));
    const QCommandLineOption noise_opt(
        QStringLiteral("noise"), QStringLiteral("Send a few random bytes before each reply."));
    const QCommandLineOption seed_opt(QStringLiteral("seed"),
                                      QStringLiteral("Seed of the random generator."),
                                      QStringLiteral("N"));
    const QCommandLineOption verbose_opt(QStringLiteral("verbose"),
                                         QStringLiteral("Print every frame received."));
    parser.addOptions({link_opt, tcp_opt, baud_opt, delay_opt, delayed_opt, drop_opt, silent_opt,
                       station_opt, soh_opt, split_opt, noise_opt, seed_opt, verbose_opt});
    parser.process(app);

    // Exit status 2 serves both bad options and a failure to start.
    auto fail = [](const QString &message) {
        std::fprintf(stderr, "varolux-sim: %s\n", message.toLocal8Bit().constData());
        return 2;
    };
    // An unset option passes and leaves `*out` at its default. Bounds are inclusive, and text that
    // is not a number fails.
    auto number = [&](const QCommandLineOption &opt, double low, double high, double *out) {
        if (!parser.isSet(opt))
            return true;
        bool ok = false;
        const double v = parser.value(opt).toDouble(&ok);
        if (!ok || v < low || v > high)
            return false;
        *out = v;
        return true;
    };

    SimulatedProcessor::Faults faults;
    // tcp and seed start at −1 because their accepted ranges begin at 0, so a negative value means
    // "not given".
    double baud = 0, delay = 0, delayed = 0, drop = 0, split = 1, seed = -1, tcp = -1;
    // The floor test refuses a fractional port such as 80.5. Other counts are truncated by the int
    // casts below, e.g. --split 2.7 becomes 2.
    if (!number(tcp_opt, 0, 65535, &tcp) || tcp != std::floor(tcp))
        return fail(QStringLiteral("--tcp wants a port from 0 to 65535"));
    if (!number(baud_opt, 0, 4000000, &baud))
        return fail(QStringLiteral("--baud wants a rate from 0 to 4000000"));
    if (!number(delay_opt, 0, 600000, &delay))
        return fail(QStringLiteral("--delay wants milliseconds from 0 to 600000"));
    if (!number(delayed_opt, 0, 1000000, &delayed))
        return fail(QStringLiteral("--delayed wants a count from 0 to 1000000"));
    if (!number(drop_opt, 0, 1, &drop))
        return fail(QStringLiteral("--drop wants a share from 0 to 1"));
    if (!number(split_opt, 1, 1000, &split))
        return fail(QStringLiteral("--split wants a count from 1 to 1000"));
    // The upper bound is the largest uint32_t, matching the cast when the seed is set.
    if (!number(seed_opt, 0, 4294967295.0, &seed))
        return fail(QStringLiteral("--seed wants a number from 0 to 4294967295"));
    if (parser.isSet(station_opt)) {
        const QByteArray s = parser.value(station_opt).toLatin1();
        if (s.size() != 1)
            return fail(QStringLiteral("--station wants one character"));
        faults.station = s[0];
    }
    faults.baud = int(baud);
    faults.reply_delay_ms = int(delay);
    faults.delayed_replies = int(delayed);
    faults.drop_share = drop;
    faults.split_pieces = int(split);
    faults.silent = parser.isSet(silent_opt);
    faults.extra_soh = parser.isSet(soh_opt);
    faults.noise = parser.isSet(noise_opt);

    // The pair is made before any handler is installed, so the handler never writes to −1.
    // SOCK_CLOEXEC keeps both ends out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_fds) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier notifier(signal_fds[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        // Reading the byte empties the socket, so the notifier does not fire again for the same
        // signal; quit() then makes exec() return.
        ssize_t ignored = ::read(signal_fds[1], &c, 1);
        (void)ignored;
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes system calls a signal interrupted instead of failing them.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);

    SimulatedProcessor sim;
    if (seed >= 0)
        sim.set_random_seed(uint32_t(seed));
    sim.set_faults(faults);
    const QString link = parser.value(link_opt);
    // With --link set, the message names the path, since a plain file already there is a likely
    // cause.
    if (!sim.start(link)) {
        if (!link.isEmpty())
            return fail(QStringLiteral("cannot open a pseudo-terminal linked at %1 "
                                       "(is it a file that is not a link?)")
                            .arg(link));
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    }
    print_line(QStringLiteral("Simulated processor on %1").arg(sim.device_path()));
    if (!link.isEmpty())
        print_line(QStringLiteral("Linked at %1").arg(link));
    // The TCP port is opened only after the pseudo-terminal is up; a failure here exits without
    // serving either.
    if (tcp >= 0) {
        QString why;
        if (!sim.start_tcp(quint16(tcp), &why))
            return fail(QStringLiteral("cannot serve TCP port %1: %2").arg(int(tcp)).arg(why));
        print_line(QStringLiteral("Simulated processor on tcp://127.0.0.1:%1").arg(sim.tcp_port()));
    }

    // Frames are taken off the simulator regularly so that a run of hours
    // does not pile them up; with --verbose they are printed.
    const bool verbose = parser.isSet(verbose_opt);
    // Every 100 ms the received frames are taken off the simulator; without --verbose they are
    // simply discarded.
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, &app, [&] {
        const QList<QByteArray> frames = sim.take_received_frames();
        if (verbose)
            for (const QByteArray &f : frames)
                print_line(QStringLiteral("<- %1").arg(printable(f)));
    });
    drain.start(100);

    const int rc = app.exec();
    // stop() runs after the loop ends, so a signal still removes the link before exit.
    sim.stop(); // removes the link
    print_line(QStringLiteral("Stopped."));
    return rc;
}
