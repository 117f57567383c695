/*
 * Reads a run in rounds of density, temperature and pressure, with at most two batches in flight:
 * the open round and one queued behind it. When the open round has one read still pending and none
 * is queued, the next round is started so the line never idles. A finished round is removed and a
 * new one queued if none remain. Each reply is checked against the session epoch taken at start.
 * Once the run is marked as lost, values stop being folded in, while unanswered reads are still
 * counted as gaps.
 */
#include "run_sampler.h"

#include "processor_session.h"
#include "read_batch.h"

#include <cmath>

namespace proving {

RunSampler::RunSampler(ProcessorSession *session, QObject *parent)
    : QObject(parent), session_(session)
{
    connect(session_, &ProcessorSession::linkStateChanged, this, [this] {
        // `updated` is emitted only on the first loss, not on every later link-state change.
        if (running_ && session_->link_state() == LinkState::Lost && !stats_.line_lost) {
            stats_.line_lost = true;
            emit updated();
        }
    });
}

RunSampler::~RunSampler()
{
    stop();
}

void RunSampler::start()
{
    // Stopping first cancels any earlier run's batches, so their late replies cannot land in the
    // fresh statistics.
    stop();
    stats_ = RunStats();
    thin_ = 1;
    skipped_ = 0;
    epoch_ = session_->epoch();
    running_ = true;
    // A closed port marks the run spoiled from the outset, yet a round is still queued.
    if (!session_->port_open())
        stats_.line_lost = true;
    queue_round();
    emit updated();
}

void RunSampler::stop()
{
    for (ReadBatch *batch : batches_) {
        batch->cancel();
        // The batch may be emitting the very signal that led here, so it must not be deleted at
        // once.
        batch->deleteLater(); // it may be telling us right now
    }
    batches_.clear();
    if (running_) {
        running_ = false;
        emit updated();
    }
}

void RunSampler::queue_round()
{
    if (!running_ || batches_.size() >= 2)
        return;
    auto *batch = new ReadBatch(session_, this);
    connect(batch, &ReadBatch::ended, this,
            [this, batch](int id, RequestOutcome outcome) { read_ended(batch, id, outcome); });
    connect(batch, &ReadBatch::finished, this, [this, batch] { batch_finished(batch); });
    batches_.push_back(batch);
    batch->read({DENSITY_ITEM, TEMPERATURE_ITEM, PRESSURE_ITEM});
}

void RunSampler::read_ended(ReadBatch *batch, int id, RequestOutcome outcome)
{
    if (!running_)
        return;
    // A changed epoch means the line was reopened, so what follows may come from another
    // processor.
    if (session_->epoch() != epoch_)
        stats_.line_lost = true;
    if (outcome != RequestOutcome::Answered) {
        ++stats_.gaps;
    } else if (!stats_.line_lost) {
        bool ok = false;
        const double v = session_->text(id).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            ++stats_.gaps;
        } else if (id == DENSITY_ITEM) {
            stats_.density.add(v);
            add_trend(v);
        } else if (id == TEMPERATURE_ITEM) {
            stats_.temperature_f.add(v);
        } else if (id == PRESSURE_ITEM) {
            stats_.pressure_psi.add(v);
        }
    }
    emit updated();
    // Its last read is on its way: the next round keeps the line busy
    // while that reply comes.
    if (running_ && batch->pending() == 1 && batches_.size() == 1)
        queue_round();
}

void RunSampler::batch_finished(ReadBatch *batch)
{
    if (!running_)
        return;
    for (auto it = batches_.begin(); it != batches_.end(); ++it)
        if (*it == batch) {
            batches_.erase(it);
            break;
        }
    batch->deleteLater();
    ++stats_.rounds;
    emit roundEnded();
    // No new round is queued after a lost link; the run only ends when stop() is called.
    if (running_ && session_->link_state() == LinkState::Lost) {
        // Nothing more will come: the run stays open for the user to stop.
        stats_.line_lost = true;
        emit updated();
        return;
    }
    if (batches_.empty())
        queue_round();
}

void RunSampler::add_trend(double density)
{
    // Thinning example with 240 points: on reaching 240, indices 0, 2, …, 238 are kept (120
    // points) and thin_ becomes 2. From then on, every second density is appended until 240 are
    // reached again and thin_ becomes 4. The trend thus spans the whole run at falling resolution.
    if (++skipped_ < thin_)
        return;
    skipped_ = 0;
    stats_.trend.append(density);
    if (stats_.trend.size() >= TREND_POINTS) {
        // Halve the points and take every other one from now on.
        QVector<double> half;
        for (int i = 0; i < stats_.trend.size(); i += 2)
            half.append(stats_.trend[i]);
        stats_.trend = half;
        thin_ *= 2;
    }
}

} // namespace proving
