// What every subcommand of varolux-cli shares: the output helpers, the
// common options, the line to the processor, the signals that end a command,
// the access-level check and the rounds of live reads. Each subcommand is a
// function taking its arguments and the streams; run_cli() dispatches to
// them.
#pragma once

#include "change_recorder.h"
#include "cli.h"
#include "item_names.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QSocketNotifier;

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
// Live reads that get no reply for so long (two requests' time-outs) mean
// the processor is gone, although the port is still there.
constexpr int QUIET_LINE_MS = 5000;

void put(QIODevice *device, const QString &text);
void line(QIODevice *device, const QString &text);
void json_line(QIODevice *device, const QJsonObject &object);

// Text from outside (the processor, a file, a port name) as it goes to a
// terminal: control characters escaped (\x1b), so that neither the layout
// nor the terminal obeys it. With `keep_tabs`, tabs stay: they separate the
// fields of a line.
QString escaped(const QString &text, bool keep_tabs = false);
// A value for JSON: a number where `numeric` and the text is one, so that
// a reader gets 0.8123 and not "0.8123"; the text otherwise.
QJsonValue json_value(const QString &text, bool numeric);

extern const QStringList BAUD_RATES;

struct Common {
    QString port;
    QString baud = QStringLiteral("115200");
    int timeout_s = DEFAULT_TIMEOUT_S;
    bool json = false;
    bool quiet = false;   // nothing but errors
    bool verbose = false; // what the command does, step by step, on standard error
};

// SIGINT, SIGTERM and SIGHUP, turned into events of the loop while this
// lives; one at a time per program.
class StopSignals : public QObject {
    Q_OBJECT

public:
    StopSignals();
    ~StopSignals() override;
    int count() const { return count_; }
    int last_signal() const { return last_; }

signals:
    // The `count`th signal arrived.
    void signalled(int count);

private:
    static void handler(int signo);
    static int write_fd_;
    int fds_[2] = {-1, -1};
    int count_ = 0;
    int last_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The processor one command talks to: a port, or the built-in simulator.
class Device {
public:
    ~Device();

    // False with the reason when no line could be opened (a port in use is
    // named by the program holding it).
    bool open(const Common &common, QString *error);
    // Opens the port again after it was lost; false while it is not back.
    bool reopen();

    ProcessorSession &session() { return *session_; }
    SimulatedProcessor *sim() { return sim_.get(); }
    const QString &port() const { return port_; }
    // A signal ends the waits (reads) from now on.
    void set_stop(StopSignals *stop) { stop_ = stop; }
    bool stopped() const { return stop_ && stop_->count() > 0; }

    // Waits until every request of `tickets` has ended. False when the
    // line never answered (its first request lost before any reply of this
    // command), was lost, a signal came or the command's time-out ran out;
    // *why says which.
    bool wait(const QVector<quint64> &tickets, QHash<quint64, RequestOutcome> *outcomes,
              QString *why);
    // Reads `ids`; the ids not answered go to *failed. `progress` is told
    // how many have ended.
    bool read(const QVector<int> &ids, QVector<int> *failed, QString *why,
              const std::function<void(int done, int total)> &progress = {});

private:
    std::unique_ptr<SimulatedProcessor> sim_;
    std::unique_ptr<ProcessorSession> session_;
    QString port_;
    QString path_;
    QString baud_;
    int timeout_ms_ = DEFAULT_TIMEOUT_S * 1000;
    bool answered_ = false;
    StopSignals *stop_ = nullptr;
};

class Command {
public:
    Command(const Streams &streams, const QString &name) : s(streams), name_(name) {}

    // Parses; returns -1 to go on, else the exit code.
    int parse(QCommandLineParser &parser, const QStringList &args, bool needs_port);

    int usage(const QString &text);
    int fail(int code, const QString &text);
    // A message for the user on standard error, unless --quiet.
    void say(const QString &text);
    // A step of the command, with --verbose.
    void step(const QString &text);
    // How far a long read is, on standard error when that is a terminal
    // (done == total clears it).
    void progress(const QString &what, int done, int total);
    // Asks a yes/no question on the terminal; false without one.
    bool ask(const QString &question);

    // Reads `ids`; -1 to go on when every one was answered, else the exit
    // code, told as `unread` (with the items' names for %1) or as the line's
    // reason followed by `line_suffix`.
    int read_every(Device &device, const QVector<int> &ids,
                   const QString &unread = QObject::tr("not read: %1"),
                   const QString &line_suffix = QString());
    int open(Device &device);

    const QString &name() const { return name_; }
    QString password_file() const { return password_file_; }
    bool quiet() const { return common.quiet; }

    Streams s;
    Common common;

private:
    QString name_;
    QString password_file_;
    bool progress_shown_ = false;
};

// A table of results: under its column headers, aligned for the eye on a
// terminal and separated by tabs for a script elsewhere.
class Table {
public:
    explicit Table(const QStringList &headers = {}) : headers_(headers) {}
    void add(const QStringList &cells) { rows_.append(cells); }
    bool isEmpty() const { return rows_.isEmpty(); }
    // Prints to `out`, each cell escaped.
    void print(QIODevice *out, bool aligned) const;

private:
    QStringList headers_;
    QVector<QStringList> rows_;
};

struct Rounds {
    QVector<int> ids;
    int rate_ms = 1000;
    qint64 duration_ms = 0; // 0: until stopped
    bool reconnect = false; // wait for a lost port and go on
    std::function<void(const QDateTime &)> begins;
    std::function<void(int id)> arrived;
    std::function<void()> ends;
    // The line went away (`at`), or came back after a gap.
    std::function<void(const QDateTime &at, const QString &why)> lost;
    std::function<void(const QDateTime &at)> back;
    // False ends the rounds (a file that can take no more).
    std::function<bool()> going_on;
};

// --port, --baud, --timeout, --json, --password-file, --quiet, --verbose
// and --help.
void add_common(QCommandLineParser &parser);
// The parser's help, the usage line naming `command` as a user types it.
QString help_text(const QCommandLineParser &parser, const QString &command);

// Items named on the command line; -1 entries are reported.
bool resolve_items(Command &cmd, const QStringList &names, QVector<int> *ids);
// "name (id), ..." of `ids`.
QString failed_names(const QVector<int> &ids);

// Reads a password without echo from the terminal; *ok false when there is
// no terminal. A signal while it waits gives the terminal its echo back
// before the program ends.
QString read_password(const Streams &streams, const QString &prompt, bool *ok);
// Asks for a password when level `needed` is above User (--password-file or
// the terminal) and sets *proved to the level it opens, which may be below
// `needed`; -1 to go on, else the exit code (a wrong password).
int ask_level(Command &cmd, int needed, int *proved);
// The same, refusing unless the password opens `needed`.
int check_level(Command &cmd, int needed);

// Runs the rounds until the duration is over, a signal comes or the line is
// gone; returns the exit code (LINE and *why when the line is gone).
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
    void attach(const QString &key, const QJsonValue &value);
    // A value the checks refused: recorded as refused, never sent.
    void refused(const QString &name, const QString &reason);
    // The whole set's intent, on disk before the first of its frames goes
    // out: `writes` as they are handed to the session next.
    void declare(const QString &kind, const QVector<history::ChangeRecorder::Intended> &writes);
    // Decides every write still open as it stands, and records it.
    void flush();

    // What became of a write, in the history's word.
    struct Decided {
        QString outcome;
        QString read_back;
    };
    // By ticket, once decided.
    const QHash<quint64, Decided> &decided() const { return decided_; }

private:
    Command &cmd_;
    Device &device_;
    history::ChangeRecorder *recorder_; // a child of the device's session
    QHash<quint64, Decided> decided_;
};

// The exit code a write's outcome gives.
int exit_of_outcome(const QString &outcome);

// The subcommands defined in files of their own.
int cmd_write(const QStringList &args, const Streams &streams);
int cmd_backup(const QStringList &args, const Streams &streams);
int cmd_compare(const QStringList &args, const Streams &streams);
int cmd_restore(const QStringList &args, const Streams &streams);
int cmd_history(const QStringList &args, const Streams &streams);
int cmd_verify_history(const QStringList &args, const Streams &streams);
int cmd_prove(const QStringList &args, const Streams &streams);
int cmd_record(const QStringList &args, const Streams &streams);
int cmd_monitor(const QStringList &args, const Streams &streams);

} // namespace cli
