/*
 * Carries out the proving arithmetic declared alongside it: running statistics, parsing of typed
 * quantities, density and unit conversions through the program's own conversion routines, the
 * pycnometer's volume and density, and the evaluation of run factors. evaluate() first fills the
 * figures that describe the runs (agreement, spread, mean ratio), then works through its refusals
 * in a fixed order. From the run-count check onward, every figure an early refusal does not stop
 * is left filled, so a caller can show the would-be factor even when it cannot be written.
 */
#include "proving_math.h"

#include "item_checks.h"
#include "tab_tables.h"
#include "units.h"
#include "value_rules.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace proving {

namespace {

// The factor's field holds six characters ("1.0023").
constexpr int FACTOR_FIELD_CHARS = 6;

QString tr(const char *text)
{
    return QCoreApplication::translate("proving", text);
}

} // namespace

// Welford's step: `delta` uses the old mean and the second factor uses the new one, so m2_ holds
// the sum of squared deviations. Example: add 2, then 4 gives mean 2, m2 0; then delta 2, mean 3,
// m2 2·(4−3) = 2, stddev √(2/1) ≈ 1.414.
void RunningStats::add(double x)
{
    if (n_ == 0) {
        min_ = max_ = x;
    } else {
        min_ = std::min(min_, x);
        max_ = std::max(max_, x);
    }
    ++n_;
    const double delta = x - mean_;
    mean_ += delta / n_;
    m2_ += delta * (x - mean_);
}

double RunningStats::stddev() const
{
    if (n_ == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (n_ == 1)
        return 0;
    return std::sqrt(m2_ / (n_ - 1));
}

// The checks run in order: empty, not a finite number, then not positive. `*value` is written only
// when all of them pass, so on a refusal the caller's variable keeps what it held.
QString read_quantity(const QString &text, const QString &what, bool positive, double *value)
{
    if (text.trimmed().isEmpty())
        return tr("%1: empty").arg(what);
    double v = 0;
    if (!read_typed_number(text, &v) || !std::isfinite(v))
        return tr("%1: \"%2\" is not a number").arg(what, text.trimmed());
    if (positive && !(v > 0))
        return tr("%1: must be greater than 0").arg(what);
    *value = v;
    return QString();
}

const QStringList &pycnometer_density_units()
{
    return density_unit_list(); // the base unit, g/cm³, stands first
}

// The unit is checked before converting, so an unknown unit yields NaN rather than whatever the
// conversion would make of it. The value goes through text with 17 significant digits, so the
// round trip keeps every bit of the double.
double density_to_base(double value, const QString &unit)
{
    if (!density_unit_list().contains(unit))
        return std::numeric_limits<double>::quiet_NaN();
    return convert_to_base_units(QString::number(value, 'g', 17), unit).toDouble();
}

double pycnometer_volume(const Pycnometer &p, double t_c, double p_bar)
{
    return p.volume_cm3 * (1 + p.gamma_t_per_c * (t_c - p.base_temp_c)) *
           (1 + p.gamma_p_per_bar * (p_bar - p.base_pressure_bar));
}

double pycnometer_density(const Pycnometer &p, double filled_g, double empty_g, double t_c,
                          double p_bar)
{
    return (filled_g - empty_g) / pycnometer_volume(p, t_c, p_bar);
}

double fahrenheit_to_celsius(double f)
{
    return convert_to_display_units(QString::number(f, 'g', 17), QStringLiteral("Celcius"))
        .toDouble();
}

double psi_to_bar(double psi)
{
    return convert_to_display_units(QString::number(psi, 'g', 17), QStringLiteral("bar"))
        .toDouble();
}

// `a` is the divisor: an `a` of 0 gives an infinite or NaN result.
double change_percent(double a, double b)
{
    return (b - a) / a * 100;
}

double spread_percent(const QVector<double> &factors)
{
    if (factors.isEmpty())
        return 0;
    const auto [lo, hi] = std::minmax_element(factors.begin(), factors.end());
    return (*hi - *lo) / *lo * 100;
}

QString factor_text(double factor)
{
    return QString::number(factor, 'f', 4);
}

// Length is refused before the field's rule runs. When no meter-factor field is found, only the
// length check applies and the result is empty.
QString factor_refusal(const QString &text, QString *wire)
{
    if (text.size() > FACTOR_FIELD_CHARS)
        return tr("%1 does not fit the factor's field (%2 characters)")
            .arg(text)
            .arg(FACTOR_FIELD_CHARS);
    // The rule every write of the factor passes.
    const fields::Field *factor = fields::field(QString::fromLatin1(fields::METER_FACTOR));
    return factor ? guard::check(*factor, text, wire) : QString();
}

Evaluation evaluate(double present_factor, const QVector<double> &factors, const Limits &limits)
{
    Evaluation e;
    // A tolerance a hair under the spread of two printed factors would
    // otherwise decide on the last bit of a double.
    constexpr double SLACK = 1e-9;
    e.agrees.resize(factors.size());
    // Each factor is paired with every other one through the same spread measure, so `agrees`
    // marks which runs keep the set from being repeatable.
    for (int i = 0; i < factors.size(); ++i) {
        bool ok = true;
        for (int k = 0; k < factors.size(); ++k)
            if (k != i &&
                spread_percent({factors[i], factors[k]}) > limits.tolerance_percent + SLACK)
                ok = false;
        e.agrees[i] = ok;
    }
    e.spread_percent = spread_percent(factors);
    e.repeatable = e.spread_percent <= limits.tolerance_percent + SLACK;
    double sum = 0;
    for (double f : factors)
        sum += f;
    e.mean_ratio = factors.isEmpty() ? 0 : sum / factors.size();

    if (!(present_factor > 0) || !std::isfinite(present_factor)) {
        e.refusal = tr("the present factor is not known");
        return e;
    }
    if (factors.size() < limits.required_runs) {
        e.refusal = tr("%1 of %2 runs accepted").arg(factors.size()).arg(limits.required_runs);
        return e;
    }
    for (double f : factors)
        if (!(f > 0) || !std::isfinite(f)) {
            e.refusal = tr("a run's factor is not a positive number");
            return e;
        }
    // Example: present 1.0000 with ratios 1.0010 and 1.0016 gives mean 1.0013, new factor 1.0013,
    // written "1.0013". The change is then 0.13 %, under the 0.5 % limit.
    e.new_factor = present_factor * e.mean_ratio;
    e.written = factor_text(e.new_factor);
    // The change is taken from the rounded text, so it is the change the field will actually
    // receive, not the unrounded product.
    e.change_percent = change_percent(present_factor, e.written.toDouble());
    e.beyond_limit = std::fabs(e.change_percent) > limits.limit_percent + SLACK;
    // Example: present 1.0000 and mean ratio 1.00003 give 1.00003, which prints as "1.0000", the
    // same as the present factor.
    e.below_resolution = e.written == factor_text(present_factor);
    if (!e.repeatable) {
        e.refusal = tr("the runs disagree by %1 %, more than the tolerance of %2 %")
                        .arg(QString::number(e.spread_percent, 'f', 4))
                        .arg(limits.tolerance_percent);
        return e;
    }
    QString wire;
    const QString refused = factor_refusal(e.written, &wire);
    if (!refused.isEmpty())
        e.refusal = refused;
    return e;
}

} // namespace proving
