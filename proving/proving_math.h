// The arithmetic of proving a densitometer against a pycnometer: run
// statistics, the pycnometer's density from its masses and volume, the run
// factors, their repeatability and the new Density Meter Factor.
//
// The processor's live density already includes the factor in force, so a
// run's ratio pycnometer / densitometer corrects that factor: the new factor
// is the present one times the mean ratio, never the ratio alone.
#pragma once

#include <QString>
#include <QVector>
#include <limits>

namespace proving {

// Count, mean, sample standard deviation and extremes of a series, one
// value at a time (Welford's method: no loss of digits on long runs of
// nearly equal values).
class RunningStats {
public:
    void add(double x);
    int count() const { return n_; }
    double mean() const { return n_ ? mean_ : std::numeric_limits<double>::quiet_NaN(); }
    // Sample standard deviation (n - 1); 0 for a single value, NaN for none.
    double stddev() const;
    double min() const { return n_ ? min_ : std::numeric_limits<double>::quiet_NaN(); }
    double max() const { return n_ ? max_ : std::numeric_limits<double>::quiet_NaN(); }

private:
    int n_ = 0;
    double mean_ = 0;
    double m2_ = 0;
    double min_ = 0;
    double max_ = 0;
};

// Reads a density, mass, volume or other quantity the user typed. Returns
// why it cannot be used (empty: *value holds it). `positive` refuses zero
// and negative values; `what` names the quantity in the reason.
QString read_quantity(const QString &text, const QString &what, bool positive, double *value);

// The density units a pycnometer density may be typed in: the program's own
// list, the processor's base unit (g/cm³) first.
const QStringList &pycnometer_density_units();
// `value` in `unit` (one of those) as g/cm³, through the program's own
// conversions; NaN for an unknown unit.
double density_to_base(double value, const QString &unit);

// A pycnometer's certificate: its volume at base conditions and how that
// volume grows with temperature and pressure.
struct Pycnometer {
    double volume_cm3 = 0;        // calibrated volume at the base conditions
    double gamma_t_per_c = 0;     // cubical thermal expansion coefficient, 1/°C
    double gamma_p_per_bar = 0;   // volume's pressure expansion coefficient, 1/bar
    double base_temp_c = 15;      // base temperature of the certificate, °C
    double base_pressure_bar = 0; // base gauge pressure of the certificate, bar
};

// The volume at temperature `t_c` (°C) and gauge pressure `p_bar` (bar):
// V = V0 · (1 + γT · (t − t0)) · (1 + γP · (p − p0)).
double pycnometer_volume(const Pycnometer &p, double t_c, double p_bar);
// The fluid's density in g/cm³: (filled − empty) / V(t, p), masses in g.
double pycnometer_density(const Pycnometer &p, double filled_g, double empty_g, double t_c,
                          double p_bar);

// The processor's base units of a run's means, and the units the
// pycnometer's corrections use.
double fahrenheit_to_celsius(double f);
double psi_to_bar(double psi);

// Percent by which `b` differs from `a`: (b − a) / a · 100.
double change_percent(double a, double b);

// Repeatability of the run factors: (highest − lowest) / lowest · 100.
double spread_percent(const QVector<double> &factors);

// What a set of runs gives.
struct Evaluation {
    QVector<bool> agrees; // per factor: within the tolerance of every other one
    double spread_percent = 0;
    bool repeatable = false; // spread within the tolerance
    double mean_ratio = 0;
    double new_factor = 0;     // present × mean ratio (all digits)
    QString written;           // as the factor's field holds it: 4 decimals
    double change_percent = 0; // of `written` against the present factor
    bool beyond_limit = false; // |change| above the limit: needs a confirmation
    // `written` is the present factor at the field's 4 decimals: the change
    // does not show, and writing it needs a confirmation.
    bool below_resolution = false;
    QString refusal; // why no factor can be written; empty when one can
};

struct Limits {
    int required_runs = 2;
    double tolerance_percent = 0.05; // highest against lowest run factor
    double limit_percent = 0.5;      // change of the factor needing a confirmation
};

// `factors`: the accepted runs' pycnometer / densitometer ratios.
Evaluation evaluate(double present_factor, const QVector<double> &factors, const Limits &limits);

// The text the factor's field would send for `factor`, and why it cannot
// be written (the Meter Proving Save's rule: a finite number above 0 that
// the field's six characters hold).
QString factor_text(double factor);
QString factor_refusal(const QString &text, QString *wire);

} // namespace proving
