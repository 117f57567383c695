// A proving of the densitometer against a pycnometer, without widgets: the
// window's proving dialog and `varolux-cli prove` both drive it. It reads
// the factor in force, runs the sampler, takes the pycnometer's result for
// each run, evaluates the runs and writes the new factor through the same
// check as the Meter Proving Save, reading it back to tell whether the
// processor took it.
//
// Runs belong to the factor they were made under: the processor's density
// already includes it, so a run's ratio corrects that factor and no other.
// Once the factor held changes (a write read back, or a read that finds
// another factor), the runs made before are closed into a stage of their
// own (the first one is the proving) and the factor now held becomes the
// present factor; the runs made after it are check runs against it, whose
// ratios should be near 1, and are never evaluated with the earlier ones.
#pragma once

#include "proving_math.h"
#include "request_queue.h"
#include "run_sampler.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class ProcessorSession;
class ReadBatch;

namespace proving {

constexpr int FACTOR_ITEM = 179;

// The pycnometer's result for a run as the user gave it: its density, or
// its masses and certificate.
struct PycnometerInput {
    bool from_masses = false;
    QString density; // in `unit`
    QString unit;    // one of pycnometer_density_units(); empty: g/cm³
    QString filled_g, empty_g, volume_cm3;
    QString gamma_t_per_c = QStringLiteral("0"), gamma_p_per_bar = QStringLiteral("0");
    QString base_temp_c = QStringLiteral("15"), base_pressure_bar = QStringLiteral("0");
};

struct Run {
    RunStats stats;
    double pycnometer = 0;     // g/cm³
    QString pycnometer_source; // how it was found, for the report
    bool included = true;
    double factor() const { return pycnometer / stats.density.mean(); }
    // How far the meter read from the pycnometer under the factor of the
    // run, in percent of the pycnometer's density: (factor − 1) · 100.
    double deviation_percent() const { return (factor() - 1) * 100; }
};

class Proving : public QObject {
    Q_OBJECT

public:
    enum class WriteState { None, Waiting, Confirmed, NotTaken, Lost, NotSent };

    // Runs made under one factor and the write they led to; closed once the
    // factor held is no longer the one they were made under.
    struct Stage {
        double factor = 0;   // in force during the runs
        QString factor_text; // as the processor held it
        QVector<Run> runs;
        Limits limits;
        Evaluation evaluation; // as when the factor was written
        QString written;       // "" when the factor changed without a write of ours
        WriteState state = WriteState::None;
        QString read_back;
        QDateTime written_at;
        QString held_after; // the factor the processor held afterwards
    };

    explicit Proving(ProcessorSession *session, QObject *parent = nullptr);
    ~Proving() override;

    ProcessorSession *session() const { return session_; }

    // Reads the factor in force and the processor's identification;
    // presentRead() tells when they are in.
    void read_present();
    bool present_known() const { return present_ > 0; }
    bool present_reading() const { return present_batch_ != nullptr; }
    double present_factor() const { return present_; }
    QString present_text() const { return present_text_; }
    // The stages closed so far, oldest first; the first is the proving.
    const QVector<Stage> &stages() const { return stages_; }
    // The runs now taken are check runs against a factor this proving (or
    // someone else) put in place of the one the proving began with.
    bool checking() const { return !stages_.isEmpty(); }
    // Caption and value of the processor's identification, as read.
    const QVector<QPair<QString, QString>> &identification() const { return ident_; }

    RunSampler *sampler() { return &sampler_; }
    void start_run()
    {
        taken_ = false;
        run_base_ = base_changes_;
        sampler_.start();
    }
    void stop_run() { sampler_.stop(); }

    // The pycnometer's density in g/cm³ for the run `stats`; empty, or why
    // the input cannot give one.
    static QString pycnometer_density(const PycnometerInput &in, const RunStats &stats, double *gcc,
                                      QString *source);
    // Why the last run (stopped) cannot be accepted; empty when it can.
    QString run_refusal() const;
    // Adds the last run with the pycnometer's result; returns why it was
    // not added (empty when it was).
    QString accept_run(const PycnometerInput &in);
    const QVector<Run> &runs() const { return runs_; }
    void set_included(int run, bool included);
    void remove_run(int run);

    Limits limits;
    QString fluid; // named in the report
    Evaluation evaluation() const;

    // What the user must confirm before `e` is written, one sentence each:
    // a change beyond the limit, one below what the factor's field shows,
    // or one that takes back the last write. Empty: nothing to ask.
    QStringList write_questions(const Evaluation &e) const;
    // Writes the new factor; `confirmed` stands for the user's yes to every
    // write question. Returns why nothing was written (empty: the write is
    // on its way, writeEnded() follows).
    QString write(bool confirmed);
    WriteState write_state() const { return write_state_; }
    // "confirmed", "not taken", "lost", "not sent", "" before a write.
    static QString state_text(WriteState state);
    QString written() const { return written_; }
    QString read_back() const { return read_back_; }
    QDateTime written_at() const { return written_at_; }

    // The runs, limits and factors, as the change history and --json keep
    // them.
    QJsonObject record() const;

signals:
    void presentRead(bool ok);
    // The present factor changed (read, read back, or unknown again).
    void presentChanged();
    void runsChanged();
    void writeEnded();

private:
    void write_ended(quint64 ticket, RequestOutcome outcome);
    void read_back_ended();
    // The factor held is now `text` (parsed `value`, 0 when unknown), as
    // read back after `write` (null: as read).
    void factor_held(const QString &text, double value, const Stage *write);

    ProcessorSession *session_;
    RunSampler sampler_;
    double present_ = 0;
    QString present_text_;
    QVector<QPair<QString, QString>> ident_;
    QVector<Run> runs_;
    bool taken_ = false; // the sampler's run is in runs_ already
    QVector<Stage> stages_;
    // The factor runs_ were made under (0: no run yet or not known).
    double base_ = 0;
    QString base_text_;
    int base_changes_ = 0; // counts changes of the factor held
    int run_base_ = 0;     // base_changes_ when the sampler's run began
    // The write on its way or whose read-back never came.
    Stage writing_;
    bool unsettled_ = false; // a lost write: whether it took is not known
    ReadBatch *present_batch_ = nullptr;
    quint64 write_ticket_ = 0;
    ReadBatch *read_back_batch_ = nullptr;
    WriteState write_state_ = WriteState::None;
    QString written_;
    QString read_back_;
    QDateTime written_at_;
};

} // namespace proving
