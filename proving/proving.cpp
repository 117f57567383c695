/*
 * Runs a density-factor proving against one processor session. It reads the present factor and
 * identification, accepts sampled runs with a pycnometer reference density, evaluates the included
 * runs, then writes a new factor and reads it back to learn whether it took. Runs belong to the
 * factor they were made under; when the held factor changes, factor_held closes them into a Stage
 * in stages_. A write goes Waiting, then Confirmed, NotTaken, Lost or NotSent. A Lost write sets
 * unsettled_, which blocks accepting and writing until read_present reads a usable factor.
 */
#include "proving.h"

#include "change_recorder.h"
#include "field_table.h"
#include "item_codec.h"
#include "processor_session.h"
#include "read_batch.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <cmath>

namespace proving {

namespace {

// The identification a report names: model, serial numbers, tag, firmware.
const int IDENT_ITEMS[] = {3, 6, 5, 223, 20};

// Items whose main-tab field has no caption are left out of ident_.
const char *ident_caption(int item)
{
    for (const fields::Field &f : fields::field_table())
        if (f.tab == fields::MAIN && f.item == item && f.caption)
            return f.caption;
    return nullptr;
}

// A number with its digits for the record: up to 9 significant.
QJsonValue number(double v)
{
    // A value that is not finite becomes JSON null. A mean of 0.812345678912 is stored as
    // 0.812345679.
    return std::isfinite(v) ? QJsonValue(QString::number(v, 'g', 9).toDouble()) : QJsonValue();
}

QJsonObject stats_json(const RunningStats &s)
{
    return {{QStringLiteral("count"), s.count()},
            {QStringLiteral("mean"), number(s.mean())},
            {QStringLiteral("sd"), number(s.stddev())},
            {QStringLiteral("min"), number(s.min())},
            {QStringLiteral("max"), number(s.max())}};
}

} // namespace

Proving::Proving(ProcessorSession *session, QObject *parent)
    : QObject(parent), session_(session), sampler_(session)
{
    connect(session_, &ProcessorSession::requestFinished, this,
            [this](int, quint64 ticket, RequestOutcome outcome) {
                // Only the reply to the pending factor write is handled. write_ticket_ is 0 when
                // none is pending, so no other request can match it.
                if (ticket == write_ticket_ && write_ticket_ != 0)
                    write_ended(ticket, outcome);
            });
}

Proving::~Proving() = default;

void Proving::read_present()
{
    // The read-back of the write on its way tells the factor held.
    if (write_state_ == WriteState::Waiting)
        return;
    // A finished signal from the replaced batch is dropped by the batch check in the handler
    // below.
    if (present_batch_) {
        present_batch_->cancel();
        present_batch_->deleteLater();
    }
    // Until this read ends, the factor shows as 0 with empty text.
    present_ = 0;
    present_text_.clear();
    auto *batch = new ReadBatch(session_, this);
    present_batch_ = batch;
    emit presentChanged();
    connect(batch, &ReadBatch::finished, this, [this, batch] {
        if (batch != present_batch_)
            return;
        present_batch_ = nullptr;
        batch->deleteLater();
        ident_.clear();
        // An item that went unanswered keeps its caption with an empty value.
        for (int id : IDENT_ITEMS)
            if (const char *caption = ident_caption(id))
                ident_.append({QObject::tr(caption), batch->answered().contains(id)
                                                         ? session_->text(id).trimmed()
                                                         : QString()});
        // The factor counts only if it was answered and parses as a finite number above 0.
        // Otherwise present_ stays 0 and unsettled_ stays set.
        bool ok = batch->answered().contains(FACTOR_ITEM);
        double value = 0;
        const QString text = ok ? session_->text(FACTOR_ITEM).trimmed() : QString();
        if (ok) {
            value = text.toDouble(&ok);
            ok = ok && std::isfinite(value) && value > 0;
        }
        if (ok && unsettled_) {
            // Settles the write whose read-back never came.
            factor_held(text, value, &writing_);
            // writing_ is reset only after factor_held has copied it into a stage.
            writing_ = Stage();
        } else if (ok) {
            factor_held(text, value, nullptr);
        }
        emit presentChanged();
        emit presentRead(ok);
        emit runsChanged();
    });
    QVector<int> ids{FACTOR_ITEM};
    for (int id : IDENT_ITEMS)
        ids << id;
    batch->read(ids, 2);
}

// Returns the first reason to refuse, leaving *gcc and *source untouched, or an empty string once
// both are set. A typed density goes through density_to_base in its unit, with an empty unit
// taking the first offered one. Mass inputs are read field by field, so the first bad one is
// named.
QString Proving::pycnometer_density(const PycnometerInput &in, const RunStats &stats, double *gcc,
                                    QString *source)
{
    if (!in.from_masses) {
        const QString unit = in.unit.isEmpty() ? pycnometer_density_units().first() : in.unit;
        double v = 0;
        const QString why = read_quantity(in.density, tr("pycnometer density"), true, &v);
        if (!why.isEmpty())
            return why;
        const double base = density_to_base(v, unit);
        if (!std::isfinite(base) || !(base > 0))
            return tr("pycnometer density: unknown unit %1").arg(unit);
        *gcc = base;
        *source = tr("%1 %2").arg(in.density.trimmed(), unit);
        return QString();
    }
    double filled = 0, empty = 0;
    Pycnometer p;
    QString why = read_quantity(in.filled_g, tr("filled mass"), true, &filled);
    if (why.isEmpty())
        why = read_quantity(in.empty_g, tr("empty mass"), true, &empty);
    if (why.isEmpty())
        why = read_quantity(in.volume_cm3, tr("volume"), true, &p.volume_cm3);
    if (why.isEmpty())
        why =
            read_quantity(in.gamma_t_per_c, tr("temperature coefficient"), false, &p.gamma_t_per_c);
    if (why.isEmpty())
        why = read_quantity(in.gamma_p_per_bar, tr("pressure coefficient"), false,
                            &p.gamma_p_per_bar);
    if (why.isEmpty())
        why = read_quantity(in.base_temp_c, tr("base temperature"), false, &p.base_temp_c);
    if (why.isEmpty())
        why = read_quantity(in.base_pressure_bar, tr("base pressure"), false, &p.base_pressure_bar);
    if (!why.isEmpty())
        return why;
    if (!(filled > empty))
        return tr("filled mass: must be greater than the empty mass");
    // The run's mean temperature and pressure, converted from °F to °C and from psi to bar, are
    // the conditions the pycnometer volume is corrected to.
    if (stats.temperature_f.count() == 0 || stats.pressure_psi.count() == 0)
        return tr("the run has no temperature or pressure to correct the volume to");
    const double t = fahrenheit_to_celsius(stats.temperature_f.mean());
    const double bar = psi_to_bar(stats.pressure_psi.mean());
    const double d = proving::pycnometer_density(p, filled, empty, t, bar);
    if (!std::isfinite(d) || !(d > 0))
        return tr("the pycnometer's volume at the run's conditions is not positive");
    *gcc = d;
    *source = tr("(%1 g - %2 g) / V(%3 °C, %4 bar); V0 %5 cm³ at %6 °C, %7 bar; "
                 "γT %8 /°C, γP %9 /bar")
                  .arg(in.filled_g.trimmed(), in.empty_g.trimmed(), QString::number(t, 'f', 2),
                       QString::number(bar, 'f', 3), in.volume_cm3.trimmed(),
                       in.base_temp_c.trimmed(), in.base_pressure_bar.trimmed(),
                       in.gamma_t_per_c.trimmed(), in.gamma_p_per_bar.trimmed());
    return QString();
}

// The first failing test is the reason returned, and an empty string means the run may be
// accepted.
QString Proving::run_refusal() const
{
    const RunStats &s = sampler_.stats();
    if (sampler_.running())
        return tr("the run is still on: stop it first");
    if (taken_)
        return tr("this run has been accepted: start the next one");
    if (unsettled_)
        return tr("whether the last write took is not known: read the factor again first");
    // factor_held increments base_changes_ on each change of the held factor, so any count other
    // than run_base_ means the factor moved.
    if (run_base_ != base_changes_)
        return tr("the factor changed during this run: start a new one");
    if (s.line_lost)
        return tr("the line was lost during the run");
    if (s.density.count() == 0)
        return tr("the run has no density samples");
    // Written as !(x > 0) so that a NaN mean is refused too.
    if (!(s.density.mean() > 0))
        return tr("the run's mean density is not positive");
    return QString();
}

QString Proving::accept_run(const PycnometerInput &in)
{
    QString why = run_refusal();
    if (!why.isEmpty())
        return why;
    Run run;
    // Nothing is appended until the reference density succeeds, so a refused pycnometer input
    // leaves runs_ as it was.
    run.stats = sampler_.stats();
    why = pycnometer_density(in, run.stats, &run.pycnometer, &run.pycnometer_source);
    if (!why.isEmpty())
        return why;
    runs_.append(run);
    taken_ = true; // the same run is not accepted twice
    emit runsChanged();
    return QString();
}

void Proving::set_included(int run, bool included)
{
    if (run < 0 || run >= runs_.size())
        return;
    runs_[run].included = included;
    emit runsChanged();
}

void Proving::remove_run(int run)
{
    if (run < 0 || run >= runs_.size())
        return;
    runs_.removeAt(run);
    emit runsChanged();
}

Evaluation Proving::evaluation() const
{
    // Excluded runs stay in runs_ and in record(), but give no factor here.
    QVector<double> factors;
    for (const Run &r : runs_)
        if (r.included)
            factors << r.factor();
    return evaluate(present_, factors, limits);
}

QStringList Proving::write_questions(const Evaluation &e) const
{
    QStringList questions;
    if (!e.refusal.isEmpty() || e.written.isEmpty())
        return questions;
    const QString change = QStringLiteral("%1%2").arg(e.change_percent >= 0 ? "+" : "",
                                                      QString::number(e.change_percent, 'f', 3));
    if (e.beyond_limit)
        questions << tr("The factor changes from %1 to %2 (%3 %), more than the limit of %4 %.")
                         .arg(present_text_, e.written, change)
                         .arg(limits.limit_percent);
    if (e.below_resolution)
        questions << tr("%1 is the factor the processor holds (%2) at the field's 4 decimals: "
                        "the change of %3 % does not show.")
                         .arg(e.written, present_text_, change);
    // The last write that changed the factor: a new one nearer the factor
    // before it than the one it put in place would take it back.
    for (int i = stages_.size() - 1; i >= 0; --i) {
        // Only the newest stage whose write changed the factor is checked, and then the loop
        // stops. For example, if before was 1.0000 and the write put 1.0100 in place, a proposed
        // 1.0020 is 0.002 from before and 0.008 from present, so it is questioned.
        const Stage &last = stages_[i];
        if (last.written.isEmpty() || last.held_after == last.factor_text)
            continue;
        const double before = last.factor;
        const double proposed = e.written.toDouble();
        if (std::fabs(proposed - before) < std::fabs(proposed - present_))
            questions << tr("%1 takes back the last write (%2 → %3): it is nearer the factor "
                            "before it than the one it put in place.")
                             .arg(e.written, last.factor_text, last.held_after);
        break;
    }
    return questions;
}

// Checks are ordered from pending or unsettled writes, to the evaluation, to unconfirmed
// questions, to the wire form and the port. An empty return means the write was sent. When the
// limit is exceeded, the shorter limit message is given first.
QString Proving::write(bool confirmed)
{
    if (write_state_ == WriteState::Waiting)
        return tr("the last write has not ended yet");
    if (unsettled_)
        return tr("whether the last write took is not known: read the factor again first");
    const Evaluation e = evaluation();
    if (!e.refusal.isEmpty())
        return e.refusal;
    const QStringList questions = write_questions(e);
    if (!questions.isEmpty() && !confirmed) {
        if (e.beyond_limit)
            return tr("the factor changes by %1 %, more than the limit of %2 %: confirm the "
                      "change")
                .arg(QString::number(e.change_percent, 'f', 3))
                .arg(limits.limit_percent);
        return questions.first() + tr(" Confirm the change to write it.");
    }
    QString wire;
    const QString refused = factor_refusal(e.written, &wire);
    if (!refused.isEmpty())
        return refused;
    if (!session_->port_open())
        return tr("no port is open");

    // record() is taken before writing_ and the write, so it holds the runs and factor that the
    // write rests on.
    if (auto *recorder = history::ChangeRecorder::of(session_)) {
        recorder->describe(tr("Proving"));
        recorder->attach(QStringLiteral("proving"), record());
    }
    written_ = wire;
    read_back_.clear();
    written_at_ = QDateTime::currentDateTime();
    write_state_ = WriteState::Waiting;
    // writing_ snapshots everything a stage needs, in case the read-back shows a new factor.
    writing_ = Stage();
    writing_.factor = present_;
    writing_.factor_text = present_text_;
    writing_.runs = runs_;
    writing_.limits = limits;
    writing_.evaluation = e;
    writing_.written = wire;
    writing_.written_at = written_at_;
    write_ticket_ = session_->write(FACTOR_ITEM, wire);
    return QString();
}

void Proving::write_ended(quint64, RequestOutcome outcome)
{
    write_ticket_ = 0;
    // These two outcomes end the write as NotSent with no read-back, and every other outcome reads
    // the factor back.
    if (outcome == RequestOutcome::Cancelled || outcome == RequestOutcome::Refused) {
        write_state_ = WriteState::NotSent;
        writing_ = Stage();
        emit writeEnded();
        return;
    }
    // Read back also when the acknowledgement was lost: the value may have
    // arrived all the same.
    auto *batch = new ReadBatch(session_, this);
    read_back_batch_ = batch;
    connect(batch, &ReadBatch::finished, this, &Proving::read_back_ended);
    batch->read(FACTOR_ITEM, 2);
}

void Proving::read_back_ended()
{
    // The pointer is cleared before anything else, so a repeated finished call finds null and
    // returns.
    ReadBatch *batch = read_back_batch_;
    read_back_batch_ = nullptr;
    if (!batch)
        return;
    batch->deleteLater();
    if (batch->answered().contains(FACTOR_ITEM)) {
        read_back_ = session_->text(FACTOR_ITEM).trimmed();
        uint8_t type = 0;
        session_->store().storage(FACTOR_ITEM, &type);
        QByteArray wire;
        // The written text and the read-back are compared as the item's encoded wire bytes, not as
        // text.
        const bool same =
            encode_item_value(type, written_, &wire) && wire == session_->wire_value(FACTOR_ITEM);
        write_state_ = same ? WriteState::Confirmed : WriteState::NotTaken;
        writing_.state = write_state_;
        writing_.read_back = read_back_;
        bool number = false;
        const double held = read_back_.toDouble(&number);
        // The factor now held is the present one from here on; the runs
        // made under the old one are the stage this write closes.
        factor_held(read_back_, number && std::isfinite(held) && held > 0 ? held : 0, &writing_);
        writing_ = Stage();
        emit presentChanged();
    } else {
        // Whether it took is not known: the factor must be read again
        // before anything is computed from it.
        write_state_ = WriteState::Lost;
        writing_.state = write_state_;
        unsettled_ = true;
        present_ = 0;
        present_text_.clear();
        emit presentChanged();
    }
    emit writeEnded();
    emit runsChanged();
}

void Proving::factor_held(const QString &text, double value, const Stage *write)
{
    // Change is judged by text, and an empty base_text_ (no factor known yet) never counts as a
    // change. For example, with base "1.0000", two runs and a read of "1.0100" without a write, a
    // stage holding factor 1.0000 and two runs is appended with held_after "1.0100", and runs_ is
    // cleared. A write that left the text the same adds no stage and keeps the runs.
    const bool changed = !base_text_.isEmpty() && text != base_text_;
    if (changed) {
        ++base_changes_;
        // With neither a write nor runs, nothing is kept and only the counter moves.
        if (write || !runs_.isEmpty()) {
            Stage stage = write ? *write : Stage();
            if (!write) {
                stage.factor = base_;
                stage.factor_text = base_text_;
                stage.runs = runs_;
                stage.limits = limits;
            }
            stage.held_after = text;
            stages_.append(stage);
            runs_.clear();
        }
    }
    // A lost write is settled either way: it took (and closed the stage
    // above) or the factor is the one it was.
    unsettled_ = false;
    base_ = value;
    // A value of 0 or less leaves the texts empty, so the next usable read does not count as a
    // change.
    base_text_ = value > 0 ? text : QString();
    present_ = value;
    present_text_ = value > 0 ? text : QString();
}

QString Proving::state_text(WriteState state)
{
    switch (state) {
    case WriteState::None:
        return QString();
    case WriteState::Waiting:
        return tr("waiting");
    case WriteState::Confirmed:
        return tr("confirmed");
    case WriteState::NotTaken:
        return tr("not taken");
    case WriteState::Lost:
        return tr("lost");
    case WriteState::NotSent:
        return tr("not sent");
    }
    return QString();
}

QJsonObject Proving::record() const
{
    const Evaluation e = evaluation();
    QJsonArray runs;
    // Runs are numbered from 1 and include excluded ones, marked by "included".
    for (int i = 0; i < runs_.size(); ++i) {
        const Run &r = runs_[i];
        runs.append(
            QJsonObject{{QStringLiteral("run"), i + 1},
                        {QStringLiteral("included"), r.included},
                        {QStringLiteral("density_gcc"), stats_json(r.stats.density)},
                        {QStringLiteral("temperature_f"), stats_json(r.stats.temperature_f)},
                        {QStringLiteral("pressure_psi"), stats_json(r.stats.pressure_psi)},
                        {QStringLiteral("rounds"), r.stats.rounds},
                        {QStringLiteral("gaps"), r.stats.gaps},
                        {QStringLiteral("pycnometer_gcc"), number(r.pycnometer)},
                        {QStringLiteral("pycnometer"), r.pycnometer_source},
                        {QStringLiteral("factor"), number(r.factor())}});
    }
    QJsonArray earlier;
    for (const Stage &st : stages_)
        earlier.append(QJsonObject{{QStringLiteral("factor"), st.factor_text},
                                   {QStringLiteral("runs"), st.runs.size()},
                                   {QStringLiteral("written"), st.written},
                                   {QStringLiteral("state"), state_text(st.state)},
                                   {QStringLiteral("held_after"), st.held_after}});
    QJsonObject o{{QStringLiteral("runs"), runs},
                  {QStringLiteral("required_runs"), limits.required_runs},
                  {QStringLiteral("tolerance_percent"), limits.tolerance_percent},
                  {QStringLiteral("limit_percent"), limits.limit_percent},
                  {QStringLiteral("spread_percent"), number(e.spread_percent)},
                  // The factor held when the set is written: the one the
                  // runs were made under.
                  {QStringLiteral("present_factor"), present_text_},
                  {QStringLiteral("new_factor"), number(e.new_factor)},
                  {QStringLiteral("written"), e.written},
                  {QStringLiteral("fluid"), fluid}};
    // Earlier stages go into the record only when checking() holds.
    if (checking()) {
        o.insert(QStringLiteral("check_runs"), true);
        o.insert(QStringLiteral("earlier"), earlier);
    }
    return o;
}

} // namespace proving
