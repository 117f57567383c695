// One proving run: the processor's density, fluid temperature and pressure
// read in rounds, back to back, for as long as the run lasts, each value
// folded into its statistics. A read that ends without a reply is a gap;
// a line that is lost or reopened during the run spoils it, since what
// follows may come from another processor.
#pragma once

#include "proving_math.h"
#include "request_queue.h"

#include <QObject>
#include <QVector>
#include <deque>

class ProcessorSession;
class ReadBatch;

namespace proving {

// The items a run reads, in the processor's base units.
constexpr int DENSITY_ITEM = 70;     // g/cm³, the present factor applied
constexpr int TEMPERATURE_ITEM = 65; // °F
constexpr int PRESSURE_ITEM = 242;   // psi

struct RunStats {
    RunningStats density;
    RunningStats temperature_f;
    RunningStats pressure_psi;
    int rounds = 0;
    int gaps = 0;           // reads that ended without a value
    bool line_lost = false; // the line failed or changed during the run
    QVector<double> trend;  // density, thinned to at most TREND_POINTS
};

class RunSampler : public QObject {
    Q_OBJECT

public:
    static constexpr int TREND_POINTS = 240;

    explicit RunSampler(ProcessorSession *session, QObject *parent = nullptr);
    ~RunSampler() override;

    // Starts a new run (the statistics of the last one are dropped).
    void start();
    // Ends the run; replies still to come are no part of it.
    void stop();
    bool running() const { return running_; }
    const RunStats &stats() const { return stats_; }

signals:
    // The statistics changed (a value came, a gap, the run ended).
    void updated();
    // A round has ended.
    void roundEnded();

private:
    void queue_round();
    void read_ended(ReadBatch *batch, int id, RequestOutcome outcome);
    void batch_finished(ReadBatch *batch);
    void add_trend(double density);

    ProcessorSession *session_;
    bool running_ = false;
    quint64 epoch_ = 0;
    RunStats stats_;
    int thin_ = 1;                    // every thin_-th density goes to the trend
    int skipped_ = 0;                 // densities since the last trend point
    std::deque<ReadBatch *> batches_; // the open round first, at most one behind
};

} // namespace proving
