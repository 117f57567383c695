#include "cli_command.h"

#include "access_password.h"
#include "item_checks.h"
#include "item_table.h"
#include "item_names.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace cli {

void put(QIODevice *device, const QString &text)
{
    if (device)
        device->write(text.toUtf8());
}

void line(QIODevice *device, const QString &text)
{
    put(device, text + QLatin1Char('\n'));
}

void json_line(QIODevice *device, const QJsonObject &object)
{
    if (device)
        device->write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void add_common(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("port"),
                      QObject::tr("Port: a name, a device path, a by-id path, or sim for the "
                                  "built-in simulated processor."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("baud"), QObject::tr("Line rate (default 115200)."),
                      QStringLiteral("rate"), QStringLiteral("115200")});
    parser.addOption({QStringLiteral("timeout"),
                      QObject::tr("Seconds to wait for the processor in all (default 60)."),
                      QStringLiteral("seconds"), QString::number(DEFAULT_TIMEOUT_S)});
    parser.addOption({QStringLiteral("json"), QObject::tr("Results as JSON.")});
    parser.addHelpOption();
}

const QStringList BAUD_RATES = ProcessorSession::baud_rates();

int Command::read_every(Device &device, const QVector<int> &ids, const QString &unread,
                        const QString &line_suffix)
{
    QVector<int> failed;
    QString why;
    if (!device.read(ids, &failed, &why))
        return fail(LINE, why + line_suffix);
    if (!failed.isEmpty())
        return fail(LINE, unread.arg(failed_names(failed)));
    return -1;
}

// Items named on the command line; -1 entries are reported.
bool resolve_items(Command &cmd, const QStringList &names, QVector<int> *ids)
{
    bool ok = true;
    for (const QString &name : names) {
        const int id = item_of_name(name);
        if (id < 0) {
            line(cmd.s.err, QObject::tr("varolux-cli: unknown item %1").arg(name));
            ok = false;
        }
        ids->append(id);
    }
    return ok;
}

QString failed_names(const QVector<int> &ids)
{
    QStringList names;
    for (int id : ids)
        names << QStringLiteral("%1 (%2)").arg(item_name(id)).arg(id);
    return names.join(QStringLiteral(", "));
}

// Reads a password without echo from the terminal, or a line of `in`.
QString read_password(const Streams &streams, const QString &prompt, bool *ok)
{
    *ok = false;
    if (isatty(STDIN_FILENO)) {
        put(streams.err, prompt);
        streams.err->waitForBytesWritten(-1);
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        QByteArray typed;
        char c = 0;
        while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
            typed.append(c);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        put(streams.err, QStringLiteral("\n"));
        *ok = true;
        return QString::fromUtf8(typed);
    }
    return QString();
}

// Whether the processor's value read back is the one written.
bool holds_written(int id, const QString &held, const QString &wire)
{
    const item_checks::ItemRule rule = item_checks::rule_for_item(id);
    switch (rule.kind) {
    case item_checks::Kind::Integer: {
        bool a = false, b = false;
        const qlonglong x = held.toLongLong(&a);
        const qlonglong y = wire.toLongLong(&b);
        return a && b && uint32_t(x) == uint32_t(y);
    }
    case item_checks::Kind::Real: {
        bool a = false, b = false;
        const float x = held.toFloat(&a);
        const float y = wire.toFloat(&b);
        return a && b &&
               (x == y || std::fabs(double(x) - double(y)) <=
                              1e-6 * std::max(std::fabs(double(x)), std::fabs(double(y))));
    }
    default:
        return held == wire;
    }
}

int ask_level(Command &cmd, QCommandLineParser &parser, int needed, int *proved)
{
    *proved = USER;
    if (needed >= USER)
        return -1;
    QString typed;
    if (parser.isSet(QStringLiteral("password-file"))) {
        QFile file(parser.value(QStringLiteral("password-file")));
        if (!file.open(QIODevice::ReadOnly))
            return cmd.usage(QObject::tr("the password file %1 cannot be read: %2")
                                 .arg(file.fileName(), file.errorString()));
        typed = QString::fromUtf8(file.readLine(4096));
        while (typed.endsWith(QLatin1Char('\n')) || typed.endsWith(QLatin1Char('\r')))
            typed.chop(1);
    } else {
        bool ok = false;
        typed = read_password(
            cmd.s, QObject::tr("Password (%1 level): ").arg(level_name(needed)), &ok);
        if (!ok)
            return cmd.fail(DIFFERENT, QObject::tr("the %1 level is needed: give "
                                                   "--password-file or run on a terminal")
                                           .arg(level_name(needed)));
    }
    // A level's password opens every level below it: whichever password
    // this is decides what may be written.
    QString refusal;
    const int level = access_password::proved_level(access_password::OverrideFile(),
                                                    access_password::Administrator, typed,
                                                    &refusal);
    if (level < 0)
        return cmd.fail(DIFFERENT,
                        refusal.isEmpty()
                            ? QObject::tr("wrong password for the %1 level; nothing written")
                                  .arg(level_name(needed))
                            : QObject::tr("the %1 level is locked: %2")
                                  .arg(level_name(needed), refusal));
    *proved = level;
    return -1;
}

int check_level(Command &cmd, QCommandLineParser &parser, int needed)
{
    int proved = USER;
    const int r = ask_level(cmd, parser, needed, &proved);
    if (r >= 0)
        return r;
    if (proved > needed)
        return cmd.fail(DIFFERENT, QObject::tr("the %1 level is needed; nothing written")
                                       .arg(level_name(needed)));
    return -1;
}

int StopSignals::write_fd_ = -1;

// Runs the rounds; returns the exit code.
int run_rounds(Device &device, Rounds &rounds, QString *why)
{
    ProcessorSession &session = device.session();
    StopSignals stop;
    QEventLoop loop;
    QSet<quint64> waiting;
    bool stopping = false;
    int result = OK;
    QElapsedTimer clock;
    clock.start();
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);

    auto finish = [&] {
        ticks.stop();
        loop.quit();
    };
    auto start_round = [&] {
        if (!waiting.isEmpty())
            return; // the line is slower than the rate: this round is skipped
        if (stopping || (rounds.duration_ms > 0 && clock.elapsed() >= rounds.duration_ms)) {
            finish();
            return;
        }
        rounds.begins(QDateTime::currentDateTime());
        for (int id : rounds.ids)
            waiting.insert(session.read(id));
    };
    stop.on_stop = [&] {
        stopping = true;
        if (waiting.isEmpty())
            finish();
    };
    QObject::connect(&session, &ProcessorSession::itemArrived, &loop, [&](int id) {
        if (!waiting.isEmpty())
            rounds.arrived(id);
    });
    QObject::connect(&session, &ProcessorSession::requestFinished, &loop,
                     [&](int, quint64 ticket, RequestOutcome) {
                         if (!waiting.remove(ticket) || !waiting.isEmpty())
                             return;
                         rounds.ends();
                         if (session.link_state() == LinkState::Lost) {
                             *why = QObject::tr("the line to %1 is gone: %2")
                                        .arg(device.port(), session.link_error());
                             result = LINE;
                             finish();
                         } else if (stopping || (rounds.duration_ms > 0 &&
                                                 clock.elapsed() >= rounds.duration_ms)) {
                             finish();
                         }
                     });
    QObject::connect(&ticks, &QTimer::timeout, &loop, start_round);
    ticks.start(rounds.rate_ms);
    QTimer::singleShot(0, &loop, start_round);
    loop.exec();
    return result;
}

} // namespace cli
