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
                if (ticket == write_ticket_ && write_ticket_ != 0)
                    write_ended(ticket, outcome);
            });
}

Proving::~Proving() = default;

void Proving::read_present()
{
    if (present_batch_) {
        present_batch_->cancel();
        present_batch_->deleteLater();
    }
    present_ = 0;
    present_text_.clear();
    auto *batch = new ReadBatch(session_, this);
    present_batch_ = batch;
    connect(batch, &ReadBatch::finished, this, [this, batch] {
        if (batch != present_batch_)
            return;
        present_batch_ = nullptr;
        batch->deleteLater();
        ident_.clear();
        for (int id : IDENT_ITEMS)
            if (const char *caption = ident_caption(id))
                ident_.append({QObject::tr(caption), batch->answered().contains(id)
                                                         ? session_->text(id).trimmed()
                                                         : QString()});
        bool ok = batch->answered().contains(FACTOR_ITEM);
        if (ok) {
            present_text_ = session_->text(FACTOR_ITEM).trimmed();
            present_ = present_text_.toDouble(&ok);
            ok = ok && std::isfinite(present_) && present_ > 0;
            if (!ok)
                present_ = 0;
        }
        emit presentRead(ok);
        emit runsChanged();
    });
    QVector<int> ids{FACTOR_ITEM};
    for (int id : IDENT_ITEMS)
        ids << id;
    batch->read(ids, 2);
}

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

QString Proving::run_refusal() const
{
    const RunStats &s = sampler_.stats();
    if (sampler_.running())
        return tr("the run is still on: stop it first");
    if (taken_)
        return tr("this run has been accepted: start the next one");
    if (s.line_lost)
        return tr("the line was lost during the run");
    if (s.density.count() == 0)
        return tr("the run has no density samples");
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
    QVector<double> factors;
    for (const Run &r : runs_)
        if (r.included)
            factors << r.factor();
    return evaluate(present_, factors, limits);
}

QString Proving::write(bool confirmed)
{
    if (write_state_ == WriteState::Waiting)
        return tr("the last write has not ended yet");
    const Evaluation e = evaluation();
    if (!e.refusal.isEmpty())
        return e.refusal;
    if (e.beyond_limit && !confirmed)
        return tr("the factor changes by %1 %, more than the limit of %2 %: confirm the change")
            .arg(QString::number(e.change_percent, 'f', 3))
            .arg(limits.limit_percent);
    QString wire;
    const QString refused = factor_refusal(e.written, &wire);
    if (!refused.isEmpty())
        return refused;
    if (!session_->port_open())
        return tr("no port is open");

    if (auto *recorder = history::ChangeRecorder::of(session_)) {
        recorder->describe(tr("Proving"));
        recorder->attach(QStringLiteral("proving"), record());
    }
    written_ = wire;
    read_back_.clear();
    written_at_ = QDateTime::currentDateTime();
    write_state_ = WriteState::Waiting;
    write_ticket_ = session_->write(FACTOR_ITEM, wire);
    return QString();
}

void Proving::write_ended(quint64, RequestOutcome outcome)
{
    write_ticket_ = 0;
    if (outcome == RequestOutcome::Cancelled || outcome == RequestOutcome::Refused) {
        write_state_ = WriteState::NotSent;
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
        const bool same =
            encode_item_value(type, written_, &wire) && wire == session_->wire_value(FACTOR_ITEM);
        // The present factor stays the one the runs were made under: it is
        // the report's old factor, and the runs' ratios correct it alone.
        write_state_ = same ? WriteState::Confirmed : WriteState::NotTaken;
    } else {
        write_state_ = WriteState::Lost;
    }
    emit writeEnded();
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
    return {{QStringLiteral("runs"), runs},
            {QStringLiteral("required_runs"), limits.required_runs},
            {QStringLiteral("tolerance_percent"), limits.tolerance_percent},
            {QStringLiteral("limit_percent"), limits.limit_percent},
            {QStringLiteral("spread_percent"), number(e.spread_percent)},
            {QStringLiteral("present_factor"), present_text_},
            {QStringLiteral("new_factor"), number(e.new_factor)},
            {QStringLiteral("written"), e.written},
            {QStringLiteral("fluid"), fluid}};
}

} // namespace proving
