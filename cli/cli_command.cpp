/*
 * Shared machinery for the subcommands: output helpers that escape control characters, the common
 * options and their parsing into Command, a Device that opens a serial, network or simulated port,
 * StopSignals that turn SIGINT, SIGTERM and SIGHUP into a Qt signal, password and access-level
 * checks, a text Table, and run_rounds for periodic live reads. A command parses with
 * Command::parse, opens a Device with Command::open, then reads through Device::read or
 * read_every; each Command step returns -1 to continue or an exit code to stop. Device::wait and
 * run_rounds both block in a local QEventLoop fed by the session's signals, a deadline timer and a
 * stop signal, and cancel what is still queued when they give up.
 */
#include "cli_command.h"

#include "access_password.h"
#include "item_names.h"
#include "port_holder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

// A null device is ignored, so a command can run with a stream left out; text is written as UTF-8.
void put(QIODevice *device, const QString &text)
{
    if (device)
        device->write(text.toUtf8());
}

void line(QIODevice *device, const QString &text)
{
    put(device, text + QLatin1Char('\n'));
}

// One compact JSON object and a newline, the line form the commands print per result.
void json_line(QIODevice *device, const QJsonObject &object)
{
    if (device)
        device->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

// C0 control characters (tab kept only when keep_tabs), DEL and the C1 range 0x80 to 0x9f become
// \xNN with two lower-case hex digits: "a\nb" gives "a\x0ab". Everything else, including other
// non-ASCII text, passes unchanged.
QString escaped(const QString &text, bool keep_tabs)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && !(keep_tabs && u == '\t')) || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// For a numeric item, "3.5" becomes the JSON number 3.5. A text that does not parse, or parses to
// infinity or NaN, stays a string, since JSON has no number for those.
QJsonValue json_value(const QString &text, bool numeric)
{
    if (numeric) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok && std::isfinite(value))
            return value;
    }
    return text;
}

void add_common(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("port"),
                      QObject::tr("Port: a name, a device path, a by-id path, tcp://HOST:PORT, or "
                                  "sim for the built-in simulated processor (default: "
                                  "$VAROLUX_PORT)."),
                      QStringLiteral("port")});
    // The default is a text, checked against BAUD_RATES in parse.
    parser.addOption({QStringLiteral("baud"), QObject::tr("Line rate (default 115200)."),
                      QStringLiteral("rate"), QStringLiteral("115200")});
    // Zero is accepted by parse and means no deadline, since Device::wait starts its timer only
    // for a positive time-out.
    parser.addOption({QStringLiteral("timeout"),
                      QObject::tr("Seconds to wait for the processor in all (default 60)."),
                      QStringLiteral("seconds"), QString::number(DEFAULT_TIMEOUT_S)});
    parser.addOption({QStringLiteral("json"), QObject::tr("Results as JSON.")});
    parser.addOption({QStringLiteral("password-file"),
                      QObject::tr("Reads the access level's password from the first line of "
                                  "this file, where a command needs one."),
                      QStringLiteral("file")});
    parser.addOption({{QStringLiteral("q"), QStringLiteral("quiet")},
                      QObject::tr("Prints nothing but errors.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("verbose")},
                      QObject::tr("Tells each step on standard error.")});
    parser.addHelpOption();
}

// The rates parse accepts, taken from the session once; --baud must match one of these texts
// exactly.
const QStringList BAUD_RATES = ProcessorSession::baud_rates();

// ---------------------------------------------------------------------------
// StopSignals

int StopSignals::write_fd_ = -1;

namespace {

// Index-paired with old_actions: old_actions[i] holds what STOP_SIGNALS[i] did before a
// StopSignals replaced it.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction old_actions[3];

} // namespace

// A self-pipe: the handler writes the signal's number into fds_[0] and the notifier reads fds_[1]
// in the event loop, so the work happens outside signal context. If socketpair fails, no handler
// is installed.
StopSignals::StopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
        return;
    write_fd_ = fds_[0];
    struct sigaction action {};
    action.sa_handler = &StopSignals::handler;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        ::sigaction(STOP_SIGNALS[i], &action, &old_actions[i]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
    // Each byte is one delivered signal: last_ keeps its number and count_ numbers it, so a
    // listener can tell a second signal from the first.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        const ssize_t n = ::read(fds_[1], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            last_ = bytes[i];
            emit signalled(++count_);
        }
    });
}

// The old handlers are restored before the descriptors close, and write_fd_ is cleared first, so a
// late signal finds no descriptor to write to.
StopSignals::~StopSignals()
{
    if (write_fd_ < 0)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(STOP_SIGNALS[i], &old_actions[i], nullptr);
    notifier_.reset();
    write_fd_ = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

// Only write is called, and errno is saved and restored because the interrupted code may be about
// to read it. A failed write, such as a full buffer, is ignored.
void StopSignals::handler(int signo)
{
    const int saved = errno;
    if (write_fd_ >= 0) {
        const unsigned char c = static_cast<unsigned char>(signo);
        (void)!::write(write_fd_, &c, 1);
    }
    errno = saved;
}

// ---------------------------------------------------------------------------
// Device

Device::~Device()
{
    // The session goes first, so the port is closed before the simulated processor behind it
    // stops.
    session_.reset();
    if (sim_)
        sim_->stop();
}

// Resolves the port text: "sim" starts the simulator and uses its device path; a network port is
// used as written; a bare name such as "ttyUSB0" becomes "/dev/ttyUSB0" when that exists. A local
// path must then be absolute and exist, else "no such port".
bool Device::open(const Common &common, QString *error)
{
    QString path = common.port;
    if (path == QLatin1String("sim")) {
        sim_ = std::make_unique<SimulatedProcessor>();
        if (!sim_->start()) {
            *error = QObject::tr("the simulated processor did not start");
            return false;
        }
        path = sim_->device_path();
    } else if (ProcessorSession::is_network_port(path)) {
        // A device server on the network: opened as written.
    } else if (!path.contains(QLatin1Char('/'))) {
        // A name as the port list shows it ("ttyUSB0").
        const QString dev = QStringLiteral("/dev/") + path;
        if (QFileInfo::exists(dev))
            path = dev;
    }
    if (!ProcessorSession::is_network_port(path) &&
        (!path.startsWith(QLatin1Char('/')) || !QFileInfo::exists(path))) {
        *error = QObject::tr("no such port: %1").arg(common.port);
        return false;
    }
    session_ = std::make_unique<ProcessorSession>();
    session_->set_baud_rate(common.baud);
    if (!session_->open_port(path)) {
        const QString why = session_->link_error();
        // Another program has it: say which, where the system can tell.
        const QString holder =
            ProcessorSession::is_network_port(path) ? QString() : port_holder::holder(path);
        if (!holder.isEmpty())
            *error = QObject::tr("port %1 is in use by %2").arg(common.port, holder);
        else if (why.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
                 why.contains(QLatin1String("busy"), Qt::CaseInsensitive))
            *error = QObject::tr("port %1 is in use by another program").arg(common.port);
        else
            *error = QObject::tr("port %1 cannot be opened%2")
                         .arg(common.port, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return false;
    }
    // These are set only on success; a zero time-out gives timeout_ms_ 0, which wait reads as no
    // deadline.
    port_ = common.port;
    path_ = path;
    timeout_ms_ = common.timeout_s * 1000;
    return true;
}

// Never reopens the simulator, nor a local path that is no longer there; otherwise opens path_,
// the resolved path from open.
bool Device::reopen()
{
    if (sim_ || (!ProcessorSession::is_network_port(path_) && !QFileInfo::exists(path_)))
        return false;
    return session_->open_port(path_);
}

// Tickets that already have an outcome count as done. answered_ lives on the Device, so a Lost
// outcome before any answer on this Device sets silent and ends the wait at once with "no answer",
// even while other tickets are pending. After one answer, Lost outcomes only count as finished
// tickets.
bool Device::wait(const QVector<quint64> &tickets, QHash<quint64, RequestOutcome> *outcomes,
                  QString *why)
{
    QSet<quint64> waiting(tickets.begin(), tickets.end());
    for (quint64 t : tickets)
        if (outcomes->contains(t))
            waiting.remove(t);
    if (waiting.isEmpty())
        return true;
    // A signal already received ends the wait before the loop starts.
    if (stopped()) {
        *why = QObject::tr("interrupted");
        return false;
    }
    QEventLoop loop;
    bool silent = false;
    bool expired = false;
    bool gone = false;
    QObject::connect(session_.get(), &ProcessorSession::requestFinished, &loop,
                     [&](int, quint64 ticket, RequestOutcome outcome) {
                         outcomes->insert(ticket, outcome);
                         // A reply the item cannot hold is no reading, but
                         // the line answered.
                         if (outcome == RequestOutcome::Answered || session_->invalid_count() > 0)
                             answered_ = true;
                         else if (!answered_ && outcome == RequestOutcome::Lost)
                             silent = true;
                         waiting.remove(ticket);
                         if (waiting.isEmpty() || silent)
                             loop.quit();
                     });
    // A port that went away takes no more requests: what still waits would
    // wait for good.
    QObject::connect(session_.get(), &ProcessorSession::linkStateChanged, &loop, [&] {
        if (session_->link_state() == LinkState::Lost) {
            gone = true;
            loop.quit();
        }
    });
    // With no StopSignals attached, only the session's signals and the deadline end the loop.
    if (stop_)
        QObject::connect(stop_, &StopSignals::signalled, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    if (timeout_ms_ > 0)
        deadline.start(timeout_ms_);
    if (!waiting.isEmpty())
        loop.exec();
    if (waiting.isEmpty() && !silent)
        return true;
    // Whatever is still queued is cancelled so no late reply lands after a failed wait. The reason
    // is chosen in order: lost line, silence, time-out, otherwise a stop signal.
    session_->cancel_queued(QStringLiteral("ended"));
    if (gone)
        *why = QObject::tr("the line to %1 is gone: %2").arg(port_, session_->link_error());
    else if (silent)
        *why = QObject::tr("no answer from the processor on %1").arg(port_);
    else if (expired)
        *why = QObject::tr("timed out after %1 s waiting for the processor on %2")
                   .arg(timeout_ms_ / 1000)
                   .arg(port_);
    else
        *why = QObject::tr("interrupted");
    return false;
}

// Queues one read per id with READ_RETRIES, then waits for all of them. progress is told after
// each finished request and once more with the full count, even on failure, so a progress line is
// cleared.
bool Device::read(const QVector<int> &ids, QVector<int> *failed, QString *why,
                  const std::function<void(int, int)> &progress)
{
    QVector<quint64> tickets;
    for (int id : ids)
        tickets << session_->read(id, READ_RETRIES);
    QHash<quint64, RequestOutcome> outcomes;
    QMetaObject::Connection told;
    if (progress)
        told = QObject::connect(session_.get(), &ProcessorSession::requestFinished, session_.get(),
                                [&] { progress(outcomes.size(), ids.size()); });
    const bool ok = wait(tickets, &outcomes, why);
    QObject::disconnect(told);
    if (progress)
        progress(ids.size(), ids.size());
    if (!ok)
        return false;
    // An id with no recorded outcome counts as Lost; anything but Answered lands in failed, in the
    // order of ids.
    for (int i = 0; i < ids.size(); ++i)
        if (outcomes.value(tickets[i], RequestOutcome::Lost) != RequestOutcome::Answered)
            failed->append(ids[i]);
    return true;
}

// Replaces whatever stands between "Usage: " (7 characters) and " [options]" on the first line
// with "varolux-cli COMMAND". A first line of any other shape leaves the text unchanged.
QString help_text(const QCommandLineParser &parser, const QString &command)
{
    // The parser names the program by its path; a user types its name.
    QString text = parser.helpText();
    const int end = text.indexOf(QLatin1Char('\n'));
    const QString first = text.left(end);
    const int options = first.indexOf(QLatin1String(" [options]"));
    if (first.startsWith(QLatin1String("Usage: ")) && options > 0)
        text.replace(7, options - 7, QStringLiteral("varolux-cli ") + command);
    return text;
}

// ---------------------------------------------------------------------------
// Command

int Command::parse(QCommandLineParser &parser, const QStringList &args, bool needs_port)
{
    // Returns -1 when the command should go on; OK after --help, USAGE with a message on any bad
    // option or value.
    if (!parser.parse(args))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        put(s.out, help_text(parser, name_));
        return OK;
    }
    common.json = parser.isSet(QStringLiteral("json"));
    common.quiet = parser.isSet(QStringLiteral("quiet"));
    // --quiet wins over --verbose.
    common.verbose = parser.isSet(QStringLiteral("verbose")) && !common.quiet;
    // An explicit --port wins over VAROLUX_PORT, even when given empty.
    common.port = parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port"))
                                                       : qEnvironmentVariable("VAROLUX_PORT");
    password_file_ = parser.value(QStringLiteral("password-file"));
    common.baud = parser.value(QStringLiteral("baud"));
    if (!BAUD_RATES.contains(common.baud))
        return usage(QObject::tr("unknown line rate %1 (one of %2)")
                         .arg(common.baud, BAUD_RATES.join(QStringLiteral(", "))));
    bool ok = false;
    // A whole number of seconds: "1.5" or "-3" exits USAGE.
    common.timeout_s = parser.value(QStringLiteral("timeout")).toInt(&ok);
    if (!ok || common.timeout_s < 0)
        return usage(QObject::tr("the time-out must be a whole number of seconds"));
    if (needs_port && common.port.isEmpty())
        return usage(QObject::tr("no port given (--port NAME, --port sim, or VAROLUX_PORT)"));
    return -1;
}

int Command::usage(const QString &text)
{
    line(s.err, escaped(QStringLiteral("varolux-cli %1: %2").arg(name_, text)));
    return USAGE;
}

// The progress line is cleared first, so the message starts at the beginning of the line.
int Command::fail(int code, const QString &text)
{
    progress(QString(), 0, 0);
    line(s.err, escaped(QStringLiteral("varolux-cli %1: %2").arg(name_, text)));
    return code;
}

void Command::say(const QString &text)
{
    if (!common.quiet)
        line(s.err, escaped(QStringLiteral("varolux-cli %1: %2").arg(name_, text)));
}

void Command::step(const QString &text)
{
    if (common.verbose)
        say(text);
}

// Shown only on a terminal stderr and without --quiet. "\r" returns to the start and ESC [K clears
// the rest, so "Reading the processor: 3 of 40" rewrites one line in place. done >= total or an
// empty label clears it.
void Command::progress(const QString &what, int done, int total)
{
    if (!s.err_is_terminal || common.quiet)
        return;
    if (done >= total || what.isEmpty()) {
        if (progress_shown_)
            put(s.err, QStringLiteral("\r\x1b[K"));
        progress_shown_ = false;
        return;
    }
    put(s.err, QStringLiteral("\r%1: %2 of %3\x1b[K").arg(what).arg(done).arg(total));
    progress_shown_ = true;
}

// Without a terminal on stdin the answer is no, so scripts never confirm by default. Only "y" or
// "yes", in any case and with surrounding spaces, count as yes.
bool Command::ask(const QString &question)
{
    if (!s.in_is_terminal || !s.in)
        return false;
    put(s.err, question + QStringLiteral(" [y/N] "));
    const QString answer = QString::fromUtf8(s.in->readLine(256)).trimmed();
    return answer.compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0 ||
           answer.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

// unread is a template whose %1 receives the names of the unanswered items. line_suffix is
// appended only to a failed wait's reason.
int Command::read_every(Device &device, const QVector<int> &ids, const QString &unread,
                        const QString &line_suffix)
{
    QVector<int> failed;
    QString why;
    QElapsedTimer clock;
    clock.start();
    const bool ok = device.read(ids, &failed, &why, [this](int done, int total) {
        progress(QObject::tr("Reading the processor"), done, total);
    });
    if (!ok)
        return fail(LINE, why + line_suffix);
    if (!failed.isEmpty())
        return fail(LINE, unread.arg(failed_names(failed)));
    // Elapsed milliseconds as seconds: 2345 ms prints as 2.345.
    step(QObject::tr("read %1 items in %2 s").arg(ids.size()).arg(clock.elapsed() / 1000.0));
    return -1;
}

int Command::open(Device &device)
{
    QString error;
    if (!device.open(common, &error))
        return fail(LINE, error);
    step(QObject::tr("opened %1 at %2 baud").arg(common.port, common.baud));
    return -1;
}

// ---------------------------------------------------------------------------
// Table

void Table::print(QIODevice *out, bool aligned) const
{
    // Headers print as given; cells go through escaped. Without alignment, rows are tab-separated.
    QVector<QStringList> all;
    if (!headers_.isEmpty())
        all.append(headers_);
    for (const QStringList &row : rows_) {
        QStringList cells;
        for (const QString &cell : row)
            cells << escaped(cell);
        all.append(cells);
    }
    if (!aligned) {
        for (const QStringList &row : all)
            line(out, row.join(QLatin1Char('\t')));
        return;
    }
    // Each column is as wide as its longest cell plus two spaces; the last column is not padded.
    // Headers "ID" and a cell "12,13" give a first column seven wide.
    QVector<int> widths;
    for (const QStringList &row : all)
        for (int c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], int(row[c].size()));
        }
    for (const QStringList &row : all) {
        QString text;
        for (int c = 0; c < row.size(); ++c)
            text += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        line(out, text);
    }
}

// ---------------------------------------------------------------------------
// Items, passwords and levels

bool resolve_items(Command &cmd, const QStringList &names, QVector<int> *ids)
{
    // An unknown name still appends -1, so ids stays parallel to names; every unknown name is
    // reported and the result is false.
    bool ok = true;
    for (const QString &name : names) {
        const int id = item_of_name(name);
        if (id < 0) {
            line(cmd.s.err, escaped(QObject::tr("varolux-cli: unknown item %1").arg(name)));
            ok = false;
        }
        ids->append(id);
    }
    return ok;
}

// Each id as its name with the number in parentheses, joined by ", ": "name (12), other (13)".
QString failed_names(const QVector<int> &ids)
{
    QStringList names;
    for (int id : ids)
        names << QStringLiteral("%1 (%2)").arg(item_name(id)).arg(id);
    return names.join(QStringLiteral(", "));
}

namespace {

// The terminal as it was before the password prompt, for a signal that
// ends the program while the prompt waits.
termios terminal_before;
// volatile sig_atomic_t so the handler reads the value the prompt last set.
volatile sig_atomic_t terminal_changed = 0;
const int PROMPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Restores echo only while the prompt has it off, then puts back the default action and raises the
// signal again, so the program ends as that signal would end it.
void restore_terminal(int signo)
{
    if (terminal_changed)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    terminal_changed = 0;
    // Ends as the signal would have: it is delivered again once this
    // returns, now with its default action.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

} // namespace

// Requires standard input itself to be a terminal, whatever streams.in is. The prompt is flushed
// before echo goes off, and the signal handlers are installed before the terminal changes, so an
// interrupt during the prompt restores echo.
QString read_password(const Streams &streams, const QString &prompt, bool *ok)
{
    *ok = false;
    if (!isatty(STDIN_FILENO))
        return QString();
    put(streams.err, prompt);
    streams.err->waitForBytesWritten(-1);
    termios old{};
    ::tcgetattr(STDIN_FILENO, &old);
    terminal_before = old;
    struct sigaction action {};
    action.sa_handler = &restore_terminal;
    sigemptyset(&action.sa_mask);
    struct sigaction before[4];
    for (int i = 0; i < 4; ++i)
        ::sigaction(PROMPT_SIGNALS[i], &action, &before[i]);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    terminal_changed = 1;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    QByteArray typed;
    char c = 0;
    // Reads a byte at a time up to a newline, end of input or 4096 bytes; the newline itself is
    // not kept.
    while (typed.size() < 4096 && ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        typed.append(c);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    terminal_changed = 0;
    for (int i = 0; i < 4; ++i)
        ::sigaction(PROMPT_SIGNALS[i], &before[i], nullptr);
    // The typed newline was not echoed, so one is written to end the prompt's line. ok is true
    // even when input ended before any newline.
    put(streams.err, QStringLiteral("\n"));
    *ok = true;
    return QString::fromUtf8(typed);
}

// Lower numbers are higher levels: a need at USER or above asks nothing and proves USER. Otherwise
// the password comes from the first line of --password-file, or from a prompt on a terminal.
int ask_level(Command &cmd, int needed, int *proved)
{
    *proved = USER;
    if (needed >= USER)
        return -1;
    QString typed;
    if (!cmd.password_file().isEmpty()) {
        const QString path = cmd.password_file();
        // A FIFO or a terminal would hold the command until someone writes.
        if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
            return cmd.usage(QObject::tr("the password file %1 cannot be read: not a regular "
                                         "file")
                                 .arg(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return cmd.usage(QObject::tr("the password file %1 cannot be read: %2")
                                 .arg(file.fileName(), file.errorString()));
        // The first line, at most 4096 bytes, with trailing CR and LF removed: "secret\r\n" gives
        // "secret".
        typed = QString::fromUtf8(file.readLine(4096));
        while (typed.endsWith(QLatin1Char('\n')) || typed.endsWith(QLatin1Char('\r')))
            typed.chop(1);
    } else {
        bool ok = false;
        typed =
            read_password(cmd.s, QObject::tr("Password (%1 level): ").arg(level_name(needed)), &ok);
        if (!ok)
            return cmd.fail(DIFFERENT, QObject::tr("the %1 level is needed: give "
                                                   "--password-file or run on a terminal")
                                           .arg(level_name(needed)));
    }
    // A level's password opens every level below it: whichever password
    // this is decides what may be written.
    QString refusal;
    const int level = access_password::proved_level(
        access_password::OverrideFile(), access_password::Administrator, typed, &refusal);
    // A negative level is a refusal; a non-empty refusal text means the level is locked rather
    // than the password wrong.
    if (level < 0)
        return cmd.fail(
            DIFFERENT,
            refusal.isEmpty()
                ? QObject::tr("wrong password for the %1 level; nothing written")
                      .arg(level_name(needed))
                : QObject::tr("the %1 level is locked: %2").arg(level_name(needed), refusal));
    *proved = level;
    return -1;
}

// Fails when the proved level is a larger number, a lower level, than the one needed; -1 means the
// write may go on.
int check_level(Command &cmd, int needed)
{
    int proved = USER;
    const int r = ask_level(cmd, needed, &proved);
    if (r >= 0)
        return r;
    if (proved > needed)
        return cmd.fail(
            DIFFERENT,
            QObject::tr("the %1 level is needed; nothing written").arg(level_name(needed)));
    return -1;
}

// Any outcome other than the three named ones, including an empty text, exits LINE.
int exit_of_outcome(const QString &outcome)
{
    if (outcome == QLatin1String("confirmed"))
        return OK;
    if (outcome == QLatin1String("not taken") || outcome == QLatin1String("refused"))
        return DIFFERENT;
    return LINE;
}

// ---------------------------------------------------------------------------
// Rounds of live reads

int run_rounds(Device &device, Rounds &rounds, QString *why)
{
    // Reads rounds.ids in rounds until the duration passes, a stop signal arrives, going_on
    // returns false, or the line fails without reconnect. Each round is bracketed by begins and
    // ends, with arrived for every item in between. A tick starts no round while the last one is
    // still waiting.
    ProcessorSession &session = device.session();
    // Local, so the stop handlers are in place only while the loop runs.
    StopSignals stop;
    QEventLoop loop;
    QSet<quint64> waiting;
    bool row_open = false;
    bool finished = false;
    bool gone = false;  // the port is lost: waiting for it to come back
    bool quiet = false; // the port is there, the processor does not answer
    // Counts Lost outcomes across rounds; any answer resets it.
    int lost_in_row = 0;
    int result = OK;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QTimer retry;
    retry.setInterval(1000);

    auto end_row = [&] {
        waiting.clear();
        if (row_open) {
            row_open = false;
            rounds.ends();
        }
    };
    // Runs once: stops both timers, closes an open row, cancels queued reads and quits the loop.
    auto finish = [&](int code) {
        if (finished)
            return;
        finished = true;
        result = code;
        ticks.stop();
        retry.stop();
        end_row();
        session.cancel_queued(QStringLiteral("stopped"));
        loop.quit();
    };
    auto check_going_on = [&] {
        if (rounds.going_on && !rounds.going_on())
            finish(OK);
    };
    // Closes the open row. Without reconnect it records the reason and finishes with LINE; with
    // reconnect it reports the loss and keeps the loop running.
    auto line_gone = [&](const QString &reason) {
        end_row();
        check_going_on();
        if (finished)
            return;
        if (!rounds.reconnect) {
            *why = reason;
            finish(LINE);
            return;
        }
        if (rounds.lost)
            rounds.lost(QDateTime::currentDateTime(), reason);
        check_going_on();
    };
    auto start_round = [&] {
        // Skipped while finished, while the port is gone, or while the previous round is still
        // waiting.
        if (finished || gone || !waiting.isEmpty())
            return; // waiting for the port, or the line is slower than the rate
        rounds.begins(QDateTime::currentDateTime());
        row_open = true;
        for (int id : rounds.ids)
            waiting.insert(session.read(id));
    };
    QObject::connect(&stop, &StopSignals::signalled, &loop, [&] { finish(OK); });
    QObject::connect(&session, &ProcessorSession::itemArrived, &loop, [&](int id) {
        if (row_open)
            rounds.arrived(id);
    });
    QObject::connect(&session, &ProcessorSession::requestFinished, &loop,
                     [&](int, quint64 ticket, RequestOutcome outcome) {
                         if (outcome == RequestOutcome::Answered) {
                             lost_in_row = 0;
                             if (quiet) {
                                 quiet = false;
                                 if (rounds.back)
                                     rounds.back(QDateTime::currentDateTime());
                             }
                         } else if (outcome == RequestOutcome::Lost) {
                             ++lost_in_row;
                         }
                         // Outcomes of requests outside the current round still move lost_in_row
                         // but end no row.
                         if (!waiting.remove(ticket))
                             return;
                         // Two requests in a row without a reply: five
                         // seconds of silence from a processor that answers
                         // within milliseconds.
                         if (lost_in_row >= 2 && !quiet && !gone) {
                             quiet = true;
                             line_gone(QObject::tr("no answer from the processor on %1 for %2 s")
                                           .arg(device.port())
                                           .arg(QUIET_LINE_MS / 1000));
                             return;
                         }
                         if (!waiting.isEmpty())
                             return;
                         end_row();
                         check_going_on();
                     });
    // Acts only on the first change to Lost; then a reopen is tried every second.
    QObject::connect(&session, &ProcessorSession::linkStateChanged, &loop, [&] {
        if (gone || finished || session.link_state() != LinkState::Lost)
            return;
        const QString reason =
            QObject::tr("the line to %1 is gone: %2").arg(device.port(), session.link_error());
        line_gone(reason);
        if (finished)
            return;
        gone = true;
        quiet = false;
        retry.start();
    });
    // A successful reopen clears the loss, reports the line back and starts a round at once
    // instead of waiting for the next tick.
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        if (!device.reopen())
            return;
        retry.stop();
        gone = false;
        lost_in_row = 0;
        if (rounds.back)
            rounds.back(QDateTime::currentDateTime());
        start_round();
    });
    QObject::connect(&ticks, &QTimer::timeout, &loop, start_round);
    // The duration is kept by the clock, whatever the line does; a timer
    // runs an hour at most.
    QElapsedTimer clock;
    clock.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    // QTimer takes an int, so each arming is capped at 3600000 ms. A 2.5 h duration fires at 1 h
    // and 2 h, rearming each time, and finishes at 2.5 h.
    auto arm = [&] {
        deadline.start(int(std::min<qint64>(rounds.duration_ms - clock.elapsed(), 3600000)));
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (clock.elapsed() >= rounds.duration_ms)
            finish(OK);
        else
            arm();
    });
    // A duration of zero or less runs until a stop signal, going_on or a failure ends it.
    if (rounds.duration_ms > 0)
        arm();
    ticks.start(rounds.rate_ms);
    // The first round starts as soon as the loop runs, not after a full rate_ms.
    QTimer::singleShot(0, &loop, start_round);
    loop.exec();
    return result;
}

} // namespace cli
