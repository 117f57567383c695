/*
 * Keeps a bounded history for one trace. The newest samples stay raw, and a NaN sample marks a
 * gap. Older samples fold into time buckets that keep each bucket's lowest and highest point; when
 * there are too many, the bucket width doubles and neighbours merge. collect walks the buckets,
 * then the raw samples, over a time window and passes the points through Thinner, which keeps a
 * minimum and maximum per column of width step.
 */
#include "trend_series.h"

#include <QtNumeric>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Thins points to the smallest and largest of each `step` of time, and
// keeps gaps (never two in a row, never one first).
class Thinner {
public:
    Thinner(QVector<QPointF> *out, double t0, double step) : out_(out), t0_(t0), step_(step) {}
    // Flushing on destruction emits the last column when collect returns.
    ~Thinner() { flush(); }

    void point(double t, double y)
    {
        if (step_ <= 0) {
            out_->append(QPointF(t, y));
            after_gap_ = false;
            return;
        }
        // Example: t0 0 and step 10 put t 3 and 7 in column 0, while t 12 starts column 1 and
        // flushes column 0.
        const auto column = int64_t(std::floor((t - t0_) / step_));
        if (have_ && column == column_) {
            if (y < lo_.y())
                lo_ = QPointF(t, y);
            if (y > hi_.y())
                hi_ = QPointF(t, y);
            return;
        }
        flush();
        have_ = true;
        column_ = column;
        lo_ = hi_ = QPointF(t, y);
    }

    void gap()
    {
        flush();
        if (after_gap_)
            return;
        // after_gap_ is false only once something has been appended, so out_ has a last point
        // here.
        out_->append(QPointF(out_->last().x(), NOT_A_NUMBER));
        after_gap_ = true;
    }

private:
    void flush()
    {
        if (!have_)
            return;
        have_ = false;
        after_gap_ = false;
        // The two extremes go out in time order, and once only if they are the same point.
        if (lo_ == hi_) {
            out_->append(lo_);
        } else if (lo_.x() <= hi_.x()) {
            out_->append(lo_);
            out_->append(hi_);
        } else {
            out_->append(hi_);
            out_->append(lo_);
        }
    }

    QVector<QPointF> *out_;
    double t0_, step_;
    bool have_ = false;
    // Starting true drops any gap that comes before the first point.
    bool after_gap_ = true;
    int64_t column_ = 0;
    QPointF lo_, hi_;
};

} // namespace

// Both capacities are at least 2.
TrendSeries::TrendSeries(int raw_capacity, int bucket_capacity)
    : raw_capacity_(size_t(std::max(2, raw_capacity))),
      bucket_capacity_(size_t(std::max(2, bucket_capacity)))
{
}

void TrendSeries::append(double t, double y)
{
    // Times are clamped to never decrease, which the binary searches in collect rely on.
    if (appended_ > 0 && t < last_t_)
        t = last_t_;
    // A pending gap becomes a NaN sample at the previous time, unless the series is empty.
    if (gap_pending_ && !empty())
        raw_.push_back(Sample{last_t_, NOT_A_NUMBER});
    gap_pending_ = false;
    raw_.push_back(Sample{t, y});
    last_t_ = t;
    last_y_ = y;
    ++appended_;
    // The oldest raw samples fold into buckets until the raw count is back within capacity.
    while (raw_.size() > raw_capacity_) {
        fold(raw_.front());
        raw_.pop_front();
    }
}

void TrendSeries::mark_gap()
{
    gap_pending_ = true;
}

void TrendSeries::fold(const Sample &s)
{
    if (qIsNaN(s.y)) {
        bucket_gap_pending_ = true;
        return;
    }
    // Example: width_ 1 puts t 2.5 in bucket 2.
    const auto key = int64_t(std::floor(s.t / width_));
    if (!buckets_.empty() && buckets_.back().key == key) {
        // A gap narrower than a bucket cannot be seen at this resolution.
        Bucket &b = buckets_.back();
        if (s.y < b.y_lo) {
            b.y_lo = s.y;
            b.t_lo = s.t;
        }
        if (s.y > b.y_hi) {
            b.y_hi = s.y;
            b.t_hi = s.t;
        }
    } else {
        // Room for one more than capacity, since a bucket is added before coarsen runs.
        if (buckets_.empty())
            buckets_.reserve(bucket_capacity_ + 1);
        buckets_.push_back(Bucket{key, s.t, s.y, s.t, s.y, bucket_gap_pending_});
    }
    bucket_gap_pending_ = false;
    if (buckets_.size() > bucket_capacity_)
        coarsen();
}

void TrendSeries::coarsen()
{
    while (buckets_.size() > bucket_capacity_ / 2) {
        width_ *= 2;
        size_t kept = 0;
        for (size_t i = 0; i < buckets_.size(); ++i) {
            Bucket b = buckets_[i];
            // Halving with floor keeps negative keys in order: -1 and -2 both become -1, and 3
            // becomes 1. A merged bucket keeps the earlier bucket's gap flag.
            b.key = int64_t(std::floor(b.key / 2.0));
            if (kept > 0 && buckets_[kept - 1].key == b.key) {
                Bucket &into = buckets_[kept - 1];
                if (b.y_lo < into.y_lo) {
                    into.y_lo = b.y_lo;
                    into.t_lo = b.t_lo;
                }
                if (b.y_hi > into.y_hi) {
                    into.y_hi = b.y_hi;
                    into.t_hi = b.t_hi;
                }
            } else {
                buckets_[kept++] = b;
            }
        }
        buckets_.resize(kept);
    }
}

double TrendSeries::first_time() const
{
    if (!buckets_.empty())
        return std::min(buckets_.front().t_lo, buckets_.front().t_hi);
    for (const Sample &s : raw_)
        if (!qIsNaN(s.y))
            return s.t;
    return last_t_;
}

void TrendSeries::collect(double t0, double t1, double step, QVector<QPointF> *out) const
{
    Thinner thin(out, t0, step);

    // Buckets are used only when the window starts at or before the oldest raw sample, or when no
    // raw samples remain.
    if (!buckets_.empty() && (raw_.empty() || t0 <= raw_.front().t)) {
        const double w = width_;
        auto it = std::lower_bound(buckets_.begin(), buckets_.end(), t0,
                                   [w](const Bucket &b, double t) { return (b.key + 1) * w < t; });
        if (it != buckets_.begin())
            --it; // the one before, so that the line enters from the edge
        for (; it != buckets_.end(); ++it) {
            if (it->gap_before)
                thin.gap();
            if (it->t_lo <= it->t_hi) {
                thin.point(it->t_lo, it->y_lo);
                // A bucket whose low and high are the same point is emitted once.
                if (it->t_hi != it->t_lo || it->y_hi != it->y_lo)
                    thin.point(it->t_hi, it->y_hi);
            } else {
                thin.point(it->t_hi, it->y_hi);
                thin.point(it->t_lo, it->y_lo);
            }
            if (it->key * w > t1)
                return; // the one after
        }
        if (bucket_gap_pending_)
            thin.gap();
        // Otherwise control falls through to the raw loop, which then starts at the oldest raw
        // sample, since t0 is at or before it.
        if (!raw_.empty() && raw_.front().t > t1) {
            // The first point as it came is the one after.
            if (!qIsNaN(raw_.front().y))
                thin.point(raw_.front().t, raw_.front().y);
            return;
        }
    }

    auto it = std::lower_bound(raw_.begin(), raw_.end(), t0,
                               [](const Sample &s, double t) { return s.t < t; });
    if (it != raw_.begin())
        --it; // the one before
    for (; it != raw_.end(); ++it) {
        if (qIsNaN(it->y))
            thin.gap();
        else
            thin.point(it->t, it->y);
        if (it->t > t1)
            return;
    }
}

size_t TrendSeries::memory_bytes() const
{
    // Buckets are counted by capacity because reserve has already claimed that space.
    return raw_.size() * sizeof(Sample) + buckets_.capacity() * sizeof(Bucket);
}
