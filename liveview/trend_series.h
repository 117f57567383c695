// The points of one trend trace in bounded memory: the newest points as
// they came, older ones folded into time buckets that keep only their
// smallest and largest value. The buckets widen (two merge into one) when
// there are too many, so a run of any length fits the same space.
#pragma once

#include <QPointF>
#include <QVector>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class TrendSeries {
public:
    static constexpr int DEFAULT_RAW_CAPACITY = 8192;
    static constexpr int DEFAULT_BUCKET_CAPACITY = 4096;
    static constexpr double FIRST_BUCKET_WIDTH = 100.0; // in time units (ms)

    explicit TrendSeries(int raw_capacity = DEFAULT_RAW_CAPACITY,
                         int bucket_capacity = DEFAULT_BUCKET_CAPACITY);

    // Times must not go backwards; a point earlier than the last one is
    // taken at the last one's time.
    void append(double t, double y);
    // The next point starts a new segment: nothing joins it to the ones
    // before (a lost reply, a lost line, a new run).
    void mark_gap();
    bool gap_pending() const { return gap_pending_; }

    // Appends to *out the points from t0 to t1 in time order, with the
    // nearest point outside each end so that lines reach the edges. A gap is
    // a point whose y is NaN. Where more than two points fall within one
    // `step` of time, only their smallest and largest are given (step <= 0:
    // every point).
    void collect(double t0, double t1, double step, QVector<QPointF> *out) const;

    bool empty() const { return raw_.empty() && buckets_.empty(); }
    double first_time() const;
    double last_time() const { return last_t_; }
    double last_value() const { return last_y_; }
    qint64 appended() const { return appended_; }
    int raw_count() const { return int(raw_.size()); }
    int bucket_count() const { return int(buckets_.size()); }
    double bucket_width() const { return width_; }
    // Bytes held for the points (not counting the object itself).
    size_t memory_bytes() const;

private:
    struct Sample {
        double t;
        double y; // NaN: a gap lies here
    };
    struct Bucket {
        int64_t key; // covers [key * width, (key + 1) * width)
        double t_lo, y_lo, t_hi, y_hi;
        bool gap_before;
    };

    void fold(const Sample &s);
    void coarsen();

    size_t raw_capacity_;
    size_t bucket_capacity_;
    std::deque<Sample> raw_;
    std::vector<Bucket> buckets_;
    double width_ = FIRST_BUCKET_WIDTH;
    bool gap_pending_ = false;
    bool bucket_gap_pending_ = false; // a gap was folded; the next bucket starts anew
    double last_t_ = 0;
    double last_y_ = 0;
    qint64 appended_ = 0;
};
