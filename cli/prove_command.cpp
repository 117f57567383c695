// varolux-cli prove: the proving dialog's work from a terminal. Each run is
// started and stopped with Enter (or ends after --samples rounds), the
// pycnometer's density is typed after it, and the new factor is the
// present one times the mean ratio of the runs, written with --write and
// read back.
#include "cli_command.h"
#include "history_store.h"
#include "item_names.h"
#include "proving.h"
#include "units.h"
#include "write_drain.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <memory>

namespace cli {

namespace {

using namespace proving;

// A line typed at `in`; false at the end of the input.
bool next_line(QIODevice *in, QString *text)
{
    // A null device counts as input that has ended, so callers handle it like end of file.
    if (!in)
        return false;
    const QByteArray line = in->readLine();
    // readLine keeps the newline, so a bare Enter gives "\n" and returns true with empty text; an
    // empty array comes only when nothing could be read.
    if (line.isEmpty())
        return false;
    *text = QString::fromUtf8(line).trimmed();
    return true;
}

// Fixed decimals, or "-" for NaN or infinity; e.g. number(1.23456, 3) gives "1.235".
QString number(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("-");
}

// Samples until Enter, the round count, or a lost line ends the run.
void sample_run(Proving &p, QIODevice *in, int samples)
{
    // The handlers below are connected before start_run so that the run's signals reach them;
    // whichever quits the loop first ends the run.
    QEventLoop loop;
    RunSampler *sampler = p.sampler();
    // Only a QFile gives a handle to watch; with any other device enter stays null, and the run
    // ends on its first round (see the roundEnded handler).
    auto *file = qobject_cast<QFile *>(in);
    std::unique_ptr<QSocketNotifier> enter;
    // A line already read ahead (piped input) ends the run as scripted
    // input does; otherwise the terminal's next Enter ends it.
    const bool typed_ahead = in && in->canReadLine();
    // The notifier exists only without a round count, with nothing buffered and with a real
    // handle; e.g. --samples 5 skips it and the run ends on the fifth round.
    if (samples <= 0 && !typed_ahead && file && file->handle() >= 0) {
        enter = std::make_unique<QSocketNotifier>(file->handle(), QSocketNotifier::Read);
        QObject::connect(enter.get(), &QSocketNotifier::activated, &loop, [&] {
            // Disabled first so further input cannot fire the handler again while the loop winds
            // down.
            enter->setEnabled(false);
            QString ignored;
            // The ending Enter is consumed here, so the next prompt's read does not take it as the
            // start of the next run.
            next_line(in, &ignored);
            loop.quit();
        });
    }
    QObject::connect(sampler, &RunSampler::roundEnded, &loop, [&] {
        const RunStats &s = sampler->stats();
        // With --samples the run ends once the count is reached (3 ends it at the third
        // roundEnded); without a count and without a notifier it ends on the first round.
        if (samples > 0 ? s.rounds >= samples : !enter) {
            // Scripted input without --samples: its Enter is there at once.
            if (samples <= 0) {
                // That Enter is read and dropped, as the notifier drops its own, so it does not
                // start the next run.
                QString ignored;
                next_line(in, &ignored);
            }
            loop.quit();
        }
    });
    QObject::connect(sampler, &RunSampler::updated, &loop, [&] {
        // A lost line ends the run whatever else would have ended it; cmd_prove then fails with
        // LINE if the run is refused.
        if (sampler->stats().line_lost)
            loop.quit();
    });
    p.start_run();
    loop.exec();
    // The run is stopped only after the loop ends, whichever way it ended.
    p.stop_run();
}

} // namespace

// Reads the present factor, gathers the required runs with a typed pycnometer density for each,
// and evaluates them. It writes the new factor only with --write and only when the evaluation has
// no refusal. It exits with USAGE or LINE on bad input or a lost link, with DIFFERENT when nothing
// is written, and with OK for a dry run. Otherwise the exit code follows the history's outcome, or
// is 128 plus a signal.
int cmd_prove(const QStringList &args, const Streams &streams)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QObject::tr("Finds a new Density Meter Factor from pycnometer runs: each run averages "
                    "the processor's density, temperature and pressure from one Enter to the "
                    "next; the pycnometer's density is typed after it. New factor = present "
                    "factor x mean of pycnometer / densitometer."));
    add_common(parser);
    parser.addOption({QStringLiteral("runs"), QObject::tr("Runs required (default 2)."),
                      QStringLiteral("n"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("tolerance"),
                      QObject::tr("Largest spread of the run factors, highest against lowest, "
                                  "in percent (default 0.05)."),
                      QStringLiteral("percent"), QStringLiteral("0.05")});
    parser.addOption({QStringLiteral("limit"),
                      QObject::tr("A change of the factor beyond this many percent is asked "
                                  "about before it is written (default 0.5)."),
                      QStringLiteral("percent"), QStringLiteral("0.5")});
    parser.addOption({QStringLiteral("unit"),
                      QObject::tr("Unit of the typed pycnometer densities (default gr / cm^3)."),
                      QStringLiteral("unit"), pycnometer_density_units().first()});
    parser.addOption({QStringLiteral("samples"),
                      QObject::tr("Ends each run after this many rounds instead of on Enter."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("write"), QObject::tr("Writes the new factor.")});
    parser.addOption(
        {QStringLiteral("yes"), QObject::tr("Writes a change beyond --limit without asking.")});
    Command cmd(streams, QStringLiteral("prove"));
    // A non-negative value is an exit code to return at once; a negative one lets the command go
    // on.
    int r = cmd.parse(parser, args, true);
    if (r >= 0)
        return r;

    Limits limits;
    bool ok = false;
    limits.required_runs = parser.value(QStringLiteral("runs")).toInt(&ok);
    // 1 to 10 runs; e.g. --runs 0, or --runs 2.5 where toInt fails, is a usage error.
    if (!ok || limits.required_runs < 1 || limits.required_runs > 10)
        return cmd.usage(QObject::tr("--runs must be a whole number from 1 to 10"));
    limits.tolerance_percent = parser.value(QStringLiteral("tolerance")).toDouble(&ok);
    // !(x > 0) also refuses NaN, which a plain x <= 0 test would let through.
    if (!ok || !(limits.tolerance_percent > 0))
        return cmd.usage(QObject::tr("--tolerance must be a number of percent above 0"));
    limits.limit_percent = parser.value(QStringLiteral("limit")).toDouble(&ok);
    if (!ok || !(limits.limit_percent > 0))
        return cmd.usage(QObject::tr("--limit must be a number of percent above 0"));
    const QString unit = parser.value(QStringLiteral("unit"));
    if (!pycnometer_density_units().contains(unit))
        return cmd.usage(QObject::tr("unknown density unit %1 (one of %2)")
                             .arg(unit, pycnometer_density_units().join(QStringLiteral(", "))));
    const int samples = parser.value(QStringLiteral("samples")).toInt(&ok);
    // 0, the default, means each run ends on Enter; only negative counts are refused.
    if (!ok || samples < 0)
        return cmd.usage(QObject::tr("--samples must be a whole number"));
    const bool write = parser.isSet(QStringLiteral("write"));
    // The access level for the factor item is checked before the device is opened, so a missing
    // level costs no link.
    if (write && (r = check_level(cmd, write_level(FACTOR_ITEM))) >= 0)
        return r;

    Device device;
    if ((r = cmd.open(device)) >= 0)
        return r;
    // The factor's write, with the runs behind it, goes into the
    // processor's change history like every other write of the tool.
    std::unique_ptr<ChangeHistory> history;
    // Made only with --write; every later use of history lies on the write path, since the code
    // returns earlier without --write.
    if (write)
        history = std::make_unique<ChangeHistory>(cmd, device, write_level(FACTOR_ITEM));
    // Proving works through the device's session, and device is declared first, so it outlives p.
    Proving p(&device.session());
    p.limits = limits;
    {
        // Blocks until presentRead answers; known false means the factor was not read, and nothing
        // else is tried.
        QEventLoop loop;
        bool read = false;
        QObject::connect(&p, &Proving::presentRead, &loop, [&](bool known) {
            read = known;
            loop.quit();
        });
        p.read_present();
        loop.exec();
        if (!read)
            return cmd.fail(LINE, QObject::tr("the present factor (item 179) could not be read "
                                              "on %1")
                                      .arg(device.port()));
    }
    line(streams.err, QObject::tr("Present factor: %1 (the processor holds %2)")
                          .arg(factor_text(p.present_factor()), p.present_text()));

    // n comes from the accepted runs, so after a refusal the prompt repeats the same run number;
    // e.g. with the first run refused, "Run 1" is asked again.
    while (p.runs().size() < limits.required_runs) {
        const int n = p.runs().size() + 1;
        QString typed;
        if (samples > 0)
            line(streams.err, QObject::tr("Run %1: Enter starts it; it ends after %2 rounds.")
                                  .arg(n)
                                  .arg(samples));
        else
            line(streams.err, QObject::tr("Run %1: Enter starts it, Enter again ends it.").arg(n));
        // This first line is the Enter that starts the run; end of input here is a usage failure.
        if (!next_line(streams.in, &typed))
            return cmd.fail(USAGE, QObject::tr("the input ended before run %1").arg(n));
        sample_run(p, streams.in, samples);
        const RunStats &s = p.sampler()->stats();
        line(streams.err,
             QObject::tr("Run %1: %2 rounds, %3 density samples, mean %4 g/cm³, sd %5, "
                         "min %6, max %7; %8 °F, %9 psi")
                 .arg(n)
                 .arg(s.rounds)
                 .arg(s.density.count())
                 .arg(number(s.density.mean(), 6), number(s.density.stddev(), 6),
                      number(s.density.min(), 5), number(s.density.max(), 5),
                      number(s.temperature_f.mean(), 2), number(s.pressure_psi.mean(), 2)));
        if (s.gaps > 0)
            line(streams.err, QObject::tr("Run %1: %2 replies lost").arg(n).arg(s.gaps));
        // A refused run is asked for again, but a lost line is not retried: the command ends with
        // LINE.
        const QString refusal = p.run_refusal();
        if (!refusal.isEmpty()) {
            line(streams.err,
                 QObject::tr("Run %1 not accepted: %2; run it again").arg(n).arg(refusal));
            if (s.line_lost)
                return cmd.fail(LINE, refusal);
            continue;
        }
        // Asks until accept_run takes the typed density, showing each refusal's reason; only end
        // of input leaves the loop without a run.
        for (;;) {
            put(streams.err, QObject::tr("Pycnometer density of run %1 (%2): ").arg(n).arg(unit));
            if (!next_line(streams.in, &typed))
                return cmd.fail(USAGE,
                                QObject::tr("the input ended before run %1's density").arg(n));
            PycnometerInput in;
            in.density = typed;
            in.unit = unit;
            const QString why = p.accept_run(in);
            if (why.isEmpty())
                break;
            line(streams.err, QObject::tr("not accepted: %1").arg(why));
        }
        const Run &run = p.runs().last();
        line(streams.err, QObject::tr("Run %1: factor %2").arg(n).arg(number(run.factor(), 6)));
    }

    // record() feeds both the JSON result here and the history attachment made before the write.
    const Evaluation e = p.evaluation();
    QJsonObject result = p.record();
    const QDateTime now = QDateTime::currentDateTime();
    QString serial;
    // Matched against the translated caption; when no entry matches, serial stays empty.
    for (const auto &ident : p.identification())
        if (ident.first == QObject::tr("Serial number"))
            serial = ident.second;
    result[QStringLiteral("serial_number")] = serial;
    result[QStringLiteral("date")] = now.toString(Qt::ISODate);
    // The report pins the history as it stood: a copy kept with the report
    // lets verify-history --head find a history cut or written anew later.
    const history::Head head = history::HistoryStore().head(serial);
    // Without a valid head the key is left out of the JSON, and the text report says none.
    if (head.valid())
        result[QStringLiteral("history_head")] =
            QJsonObject{{QStringLiteral("seq"), head.seq},
                        {QStringLiteral("hash"), QString::fromLatin1(head.hash)}};
    // The tab-separated report goes to stdout only without --json and --quiet; prompts and
    // progress stay on stderr, so the report can be piped.
    const bool report = !cmd.common.json && !cmd.quiet();
    if (report) {
        for (const auto &ident : p.identification())
            line(streams.out,
                 QStringLiteral("%1\t%2").arg(ident.first.toLower(), escaped(ident.second)));
        line(streams.out, QStringLiteral("date\t%1").arg(now.toString(Qt::ISODate)));
        line(streams.out, QStringLiteral("history head\t%1")
                              .arg(head.valid() ? head.text() : QObject::tr("none")));
        Table runs({QObject::tr("RUN"), QObject::tr("DENSITY g/cm3"), QObject::tr("SD"),
                    QObject::tr("PYCNOMETER g/cm3"), QObject::tr("FACTOR"),
                    QObject::tr("INCLUDED")});
        for (int i = 0; i < p.runs().size(); ++i) {
            const Run &run = p.runs()[i];
            runs.add({QString::number(i + 1), number(run.stats.density.mean(), 6),
                      number(run.stats.density.stddev(), 6), number(run.pycnometer, 6),
                      number(run.factor(), 6),
                      run.included ? QObject::tr("yes") : QObject::tr("no")});
        }
        runs.print(streams.out, streams.out_is_terminal);
        line(streams.out, QStringLiteral("spread\t%1 %").arg(number(e.spread_percent, 4)));
        line(streams.out, QStringLiteral("tolerance\t%1 %").arg(limits.tolerance_percent));
        line(streams.out, QStringLiteral("present factor\t%1").arg(p.present_text()));
        // Only a positive new factor is printed; 'g' with 12 digits keeps more precision than the
        // six decimals of the run factors.
        if (e.new_factor > 0)
            line(streams.out,
                 QStringLiteral("new factor\t%1").arg(QString::number(e.new_factor, 'g', 12)));
    }
    // e.g. written 1.0012 with a change of 0.123 gives "1.0012\t+0.123 %"; a negative change
    // carries its own minus sign.
    const QString change =
        QStringLiteral("%1\t%2%3 %")
            .arg(e.written, e.change_percent >= 0 ? QStringLiteral("+") : QString(),
                 number(e.change_percent, 3));
    if (!e.refusal.isEmpty()) {
        // Nothing is written, and the report says why in so many words.
        const QString why = e.new_factor > 0 && !e.repeatable
                                ? QObject::tr("runs disagree (spread %1 %, more than the "
                                              "tolerance of %2 %)")
                                      .arg(number(e.spread_percent, 4))
                                      .arg(limits.tolerance_percent)
                                : e.refusal;
        result[QStringLiteral("result")] = QStringLiteral("not written");
        if (report)
            line(streams.out, QStringLiteral("result\tnot written: %1").arg(why));
        line(streams.err, QObject::tr("varolux-cli prove: not written: %1").arg(why));
        if (cmd.common.json)
            json_line(streams.out, result);
        // DIFFERENT tells a script that the runs were done but no factor was written.
        return DIFFERENT;
    }
    // Without --write this is a dry run that passed every check, so it ends OK.
    if (!write) {
        result[QStringLiteral("result")] = QStringLiteral("would write");
        if (report)
            line(streams.out, QStringLiteral("would write\t%1").arg(change));
        if (cmd.common.json)
            json_line(streams.out, result);
        return OK;
    }

    bool confirmed = parser.isSet(QStringLiteral("yes"));
    // Asked only when the change exceeds --limit and --yes was not given; anything but y or Y, or
    // end of input, counts as no.
    if (e.beyond_limit && !confirmed) {
        put(streams.err, QObject::tr("The factor changes by %1 %, more than %2 %. Write %3? "
                                     "[y/N] ")
                             .arg(number(e.change_percent, 3))
                             .arg(limits.limit_percent)
                             .arg(e.written));
        QString answer;
        confirmed = next_line(streams.in, &answer) &&
                    answer.compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0;
    }
    QString wire;
    // factor_refusal fills wire with the text sent for the factor item; its refusal takes
    // precedence over the limit's.
    QString refused = factor_refusal(e.written, &wire);
    // An unconfirmed change beyond the limit is refused here rather than sent.
    if (refused.isEmpty() && e.beyond_limit && !confirmed)
        refused = QObject::tr("the factor changes by %1 %, more than the limit of %2 %: confirm "
                              "the change")
                      .arg(number(e.change_percent, 3))
                      .arg(limits.limit_percent);
    if (refused.isEmpty()) {
        // The whole set's intent, with the runs behind it, is on disk
        // before the frame goes out; from here a signal waits for the write.
        history->describe(QObject::tr("Proving"));
        history->attach(QStringLiteral("proving"), p.record());
        history->declare(QObject::tr("Proving"), {{FACTOR_ITEM, wire}});
        refused = p.write(confirmed);
    }
    if (!refused.isEmpty()) {
        result[QStringLiteral("result")] = QStringLiteral("not written");
        if (report)
            line(streams.out, QStringLiteral("result\tnot written: %1").arg(refused));
        line(streams.err, QObject::tr("varolux-cli prove: not written: %1").arg(refused));
        if (cmd.common.json)
            json_line(streams.out, result);
        return DIFFERENT;
    }
    // From here a signal no longer abandons the write; the loop below decides how long to wait for
    // it.
    StopSignals stop;
    {
        ProcessorSession &session = device.session();
        QEventLoop loop;
        QTimer drain;
        drain.setSingleShot(true);
        // The loop ends on writeEnded, on the drain bound after a first signal, on writesDrained
        // once a signal has come, or on a second signal.
        QObject::connect(&p, &Proving::writeEnded, &loop, &QEventLoop::quit);
        QObject::connect(&drain, &QTimer::timeout, &loop, &QEventLoop::quit);
        // After a signal only the write itself is waited for, not its
        // read-back.
        QObject::connect(&session, &ProcessorSession::writesDrained, &loop, [&] {
            if (stop.count() > 0)
                loop.quit();
        });
        QObject::connect(&stop, &StopSignals::signalled, &loop, [&](int count) {
            // A second signal, or nothing left queued, ends the wait at once; otherwise the bound
            // is shown in whole seconds, e.g. 10500 ms reads as 10 s.
            if (count > 1 || session.queued_writes() == 0) {
                loop.quit();
                return;
            }
            const int bound = write_drain::bound_ms(session);
            cmd.say(QObject::tr("waiting up to %1 s for the factor's write to end; a second "
                                "signal stops waiting")
                        .arg(bound / 1000));
            drain.start(bound);
        });
        loop.exec();
        // After a signal whatever is still queued is cancelled, so the factor may end up not sent.
        if (stop.count() > 0)
            session.cancel_queued(QStringLiteral("interrupted"));
    }
    // The history's word for what became of the write, and the tool's.
    history->flush();
    // The last decided outcome wins; "unknown" stays when the history decided nothing.
    QString state = QStringLiteral("unknown");
    for (const ChangeHistory::Decided &d : history->decided())
        state = d.outcome;
    result[QStringLiteral("state")] = state;
    result[QStringLiteral("held")] = p.read_back();
    // A write the link dropped before it went out wrote nothing.
    const bool sent = state != QLatin1String("not sent");
    result[QStringLiteral("result")] =
        sent ? QStringLiteral("written") : QStringLiteral("not written");
    if (report) {
        line(streams.out, sent ? QStringLiteral("written as\t%1").arg(change)
                               : QStringLiteral("result\tnot written: %1").arg(state));
        // The "processor holds" note is added only when the state is "not taken".
        line(streams.out,
             QStringLiteral("%1\t%2\t%3%4")
                 .arg(item_name(FACTOR_ITEM), p.written(), state,
                      state == QLatin1String("not taken")
                          ? QObject::tr(" (processor holds %1)").arg(escaped(p.read_back()))
                          : QString()));
    }
    if (cmd.common.json)
        json_line(streams.out, result);
    // A signal overrides the outcome: 128 plus the signal number, e.g. 130 for SIGINT.
    if (stop.count() > 0)
        return 128 + stop.last_signal();
    // Otherwise the exit code follows the history's outcome.
    return exit_of_outcome(state);
}

} // namespace cli
