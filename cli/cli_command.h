// What every subcommand of varolux-cli shares: the output helpers, the
// common options, the line to the processor, the access-level check and
// the rounds of live reads. Each subcommand is a function taking its
// arguments and the streams; run_cli() dispatches to them.
#pragma once

#include "cli.h"
#include "item_names.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonObject>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace history {
class ChangeRecorder;
}

namespace cli {

// The items by name and the levels, as every face knows them.
using fields::ADMINISTRATOR;
using fields::FACTORY;
using fields::item_name;
using fields::item_of_name;
using fields::level_name;
using fields::processor_unit_of;
using fields::USER;
using fields::write_level;

// A read without a reply is asked again so often before it counts as lost,
// as the window's reads are.
constexpr int READ_RETRIES = 2;
constexpr int DEFAULT_TIMEOUT_S = 60;

void put(QIODevice *device, const QString &text);
void line(QIODevice *device, const QString &text);
void json_line(QIODevice *device, const QJsonObject &object);

extern const QStringList BAUD_RATES;

struct Common {
    QString port;
    QString baud = QStringLiteral("115200");
    int timeout_s = DEFAULT_TIMEOUT_S;
    bool json = false;
};

// The processor one command talks to: a port, or the built-in simulator.
class Device {
public:
    ~Device()
    {
        session_.reset();
        if (sim_)
            sim_->stop();
    }

    // False with the reason when no line could be opened.
    bool open(const Common &common, QString *error)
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
            *error = QObject::tr("port %1 cannot be opened%2")
                         .arg(common.port, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            return false;
        }
        port_ = common.port;
        timeout_ms_ = common.timeout_s * 1000;
        return true;
    }

    ProcessorSession &session() { return *session_; }
    SimulatedProcessor *sim() { return sim_.get(); }
    const QString &port() const { return port_; }

    // Waits until every request of `tickets` has ended. False when the
    // line never answered (its first request lost before any reply of this
    // command) or the command's time-out ran out; *why says which.
    bool wait(const QVector<quint64> &tickets, QHash<quint64, RequestOutcome> *outcomes,
              QString *why)
    {
        QSet<quint64> waiting(tickets.begin(), tickets.end());
        for (quint64 t : tickets)
            if (outcomes->contains(t))
                waiting.remove(t);
        if (waiting.isEmpty())
            return true;
        QEventLoop loop;
        bool silent = false;
        bool expired = false;
        auto conn = QObject::connect(session_.get(), &ProcessorSession::requestFinished, &loop,
                                     [&](int, quint64 ticket, RequestOutcome outcome) {
                                         outcomes->insert(ticket, outcome);
                                         // A reply the item cannot hold is no
                                         // reading, but the line answered.
                                         if (outcome == RequestOutcome::Answered ||
                                             session_->invalid_count() > 0)
                                             answered_ = true;
                                         else if (!answered_ && outcome == RequestOutcome::Lost)
                                             silent = true;
                                         waiting.remove(ticket);
                                         if (waiting.isEmpty() || silent)
                                             loop.quit();
                                     });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            expired = true;
            loop.quit();
        });
        if (timeout_ms_ > 0)
            deadline.start(timeout_ms_);
        loop.exec();
        QObject::disconnect(conn);
        if (silent) {
            session_->cancel_queued(QStringLiteral("no answer"));
            *why = QObject::tr("no answer from the processor on %1").arg(port_);
            return false;
        }
        if (expired) {
            session_->cancel_queued(QStringLiteral("timed out"));
            *why = QObject::tr("timed out after %1 s waiting for the processor on %2")
                       .arg(timeout_ms_ / 1000)
                       .arg(port_);
            return false;
        }
        return true;
    }

    // Reads `ids`; the ids not answered go to *failed.
    bool read(const QVector<int> &ids, QVector<int> *failed, QString *why)
    {
        QVector<quint64> tickets;
        for (int id : ids)
            tickets << session_->read(id, READ_RETRIES);
        QHash<quint64, RequestOutcome> outcomes;
        if (!wait(tickets, &outcomes, why))
            return false;
        for (int i = 0; i < ids.size(); ++i)
            if (outcomes.value(tickets[i], RequestOutcome::Lost) != RequestOutcome::Answered)
                failed->append(ids[i]);
        return true;
    }

private:
    std::unique_ptr<SimulatedProcessor> sim_;
    std::unique_ptr<ProcessorSession> session_;
    QString port_;
    int timeout_ms_ = DEFAULT_TIMEOUT_S * 1000;
    bool answered_ = false;
};

class Command {
public:
    Command(const Streams &streams, const QString &name) : s(streams), name_(name) {}

    // Parses; returns -1 to go on, else the exit code.
    int parse(QCommandLineParser &parser, const QStringList &args, bool needs_port)
    {
        if (!parser.parse(args)) {
            return usage(parser.errorText());
        }
        if (parser.isSet(QStringLiteral("help"))) {
            put(s.out, parser.helpText());
            return OK;
        }
        common.json = parser.isSet(QStringLiteral("json"));
        common.port = parser.value(QStringLiteral("port"));
        common.baud = parser.value(QStringLiteral("baud"));
        if (!BAUD_RATES.contains(common.baud))
            return usage(QObject::tr("unknown line rate %1 (one of %2)")
                             .arg(common.baud, BAUD_RATES.join(QStringLiteral(", "))));
        bool ok = false;
        common.timeout_s = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || common.timeout_s < 0)
            return usage(QObject::tr("the time-out must be a whole number of seconds"));
        if (needs_port && common.port.isEmpty())
            return usage(QObject::tr("no port given (--port NAME, or --port sim)"));
        return -1;
    }

    int usage(const QString &text)
    {
        line(s.err, QStringLiteral("varolux-cli %1: %2").arg(name_, text));
        return USAGE;
    }
    int fail(int code, const QString &text)
    {
        line(s.err, QStringLiteral("varolux-cli %1: %2").arg(name_, text));
        return code;
    }
    // Reads `ids`; -1 to go on when every one was answered, else the exit
    // code, told as `unread` (with the items' names for %1) or as the line's
    // reason followed by `line_suffix`.
    int read_every(Device &device, const QVector<int> &ids,
                   const QString &unread = QObject::tr("not read: %1"),
                   const QString &line_suffix = QString());

    int open(Device &device)
    {
        QString error;
        if (!device.open(common, &error))
            return fail(LINE, error);
        return -1;
    }

    const QString &name() const { return name_; }

    Streams s;
    Common common;

private:
    QString name_;
};

// SIGINT and SIGTERM, turned into an event of the loop.
class StopSignals {
public:
    StopSignals()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
            return;
        write_fd_ = fds_[0];
        struct sigaction action {};
        action.sa_handler = &StopSignals::handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_int_);
        ::sigaction(SIGTERM, &action, &old_term_);
        notifier_ = std::make_unique<QSocketNotifier>(fds_[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char c = 0;
            while (::read(fds_[1], &c, 1) < 0 && errno == EINTR) {
            }
            stopped = true;
            if (on_stop)
                on_stop();
        });
    }
    ~StopSignals()
    {
        if (write_fd_ < 0)
            return;
        ::sigaction(SIGINT, &old_int_, nullptr);
        ::sigaction(SIGTERM, &old_term_, nullptr);
        notifier_.reset();
        write_fd_ = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    bool stopped = false;
    std::function<void()> on_stop;

private:
    static void handler(int)
    {
        const int saved = errno;
        if (write_fd_ >= 0) {
            const char c = 1;
            (void)!::write(write_fd_, &c, 1);
        }
        errno = saved;
    }
    static int write_fd_;
    int fds_[2] = {-1, -1};
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

struct Rounds {
    QVector<int> ids;
    int rate_ms = 1000;
    qint64 duration_ms = 0; // 0: until stopped
    std::function<void(const QDateTime &)> begins;
    std::function<void(int id)> arrived;
    std::function<void()> ends;
};

// --port, --baud, --timeout, --json and --help.
void add_common(QCommandLineParser &parser);

// Items named on the command line; -1 entries are reported.
bool resolve_items(Command &cmd, const QStringList &names, QVector<int> *ids);
// "name (id), ..." of `ids`.
QString failed_names(const QVector<int> &ids);

// Reads a password without echo from the terminal; *ok false when there is
// no terminal.
QString read_password(const Streams &streams, const QString &prompt, bool *ok);
// Whether the processor's value read back is the one written.
bool holds_written(int id, const QString &held, const QString &wire);
// Asks for a password when level `needed` is above User (--password-file or
// the terminal) and sets *proved to the level it opens, which may be below
// `needed`; -1 to go on, else the exit code (a wrong password).
int ask_level(Command &cmd, QCommandLineParser &parser, int needed, int *proved);
// The same, refusing unless the password opens `needed`.
int check_level(Command &cmd, QCommandLineParser &parser, int needed);

// Runs the rounds; returns the exit code.
int run_rounds(Device &device, Rounds &rounds, QString *why);

// The change history of the writes a command sends: each command's writes
// form one change set in the processor's history, appended at the latest
// when this goes (before the Device it records). A history that cannot be
// written is told once on the error stream and changes nothing else.
class ChangeHistory {
public:
    // `level`: the access level the user proved for the writes.
    ChangeHistory(Command &cmd, Device &device, int level);
    ~ChangeHistory();
    ChangeHistory(const ChangeHistory &) = delete;
    ChangeHistory &operator=(const ChangeHistory &) = delete;

    void set_level(int level);
    // Reads the serial number, processor serial number and tag where the
    // command has not read them yet, so that the set names its processor.
    // False (*why set) only when the line does not answer.
    bool identify(QString *why);
    // Names the change set of the writes queued next (and the file they
    // come from, with its SHA-256).
    void describe(const QString &kind, const QString &file = QString());
    // A value the checks refused: recorded as refused, never sent.
    void refused(const QString &name, const QString &reason);

private:
    Command &cmd_;
    Device &device_;
    history::ChangeRecorder *recorder_; // a child of the device's session
};

// The subcommands defined in files of their own.
int cmd_write(const QStringList &args, const Streams &streams);
int cmd_backup(const QStringList &args, const Streams &streams);
int cmd_compare(const QStringList &args, const Streams &streams);
int cmd_restore(const QStringList &args, const Streams &streams);
int cmd_history(const QStringList &args, const Streams &streams);
int cmd_verify_history(const QStringList &args, const Streams &streams);
int cmd_prove(const QStringList &args, const Streams &streams);

} // namespace cli
