// The proving arithmetic against cases computed by hand: the new factor is
// the present factor times the mean ratio, pycnometer densities typed in
// any of the program's density units, the pycnometer's volume corrected to
// the run's temperature and pressure, and repeatability at the tolerance's
// very edge. Bad input is refused with a reason that names it.
#include "proving.h"
#include "proving_math.h"

#include <QtTest>

using namespace proving;

// Pure arithmetic, checked without a processor or any window.
class TestProvingMath : public QObject {
    Q_OBJECT

private slots:
    void statistics_of_a_run();
    void new_factor_data();
    void new_factor();
    void pycnometer_density_units_data();
    void pycnometer_density_units();
    void pycnometer_masses_corrected_to_the_run_data();
    void pycnometer_masses_corrected_to_the_run();
    void bad_input_is_refused_data();
    void bad_input_is_refused();
    void the_factor_as_the_field_sends_it_data();
    void the_factor_as_the_field_sends_it();
};

void TestProvingMath::statistics_of_a_run()
{
    // Values that differ only far behind the point, where a sum of squares
    // would lose them.
    RunningStats s;
    // An empty set of samples has no mean: NaN, not 0.
    QVERIFY(std::isnan(s.mean()));
    // The deviations from the mean are −1, +1, 0, −2 and +2 in units of 1e-4. Their squares sum to
    // 1e-7, which is divided by n − 1 = 4.
    for (double x : {1000000.8764, 1000000.8766, 1000000.8765, 1000000.8763, 1000000.8767})
        s.add(x);
    QCOMPARE(s.count(), 5);
    QVERIFY(qAbs(s.mean() - 1000000.8765) < 1e-9);
    QVERIFY(qAbs(s.stddev() - 0.000158113883) < 1e-9); // sqrt(0.00000001 * 10 / 4)
    QCOMPARE(s.min(), 1000000.8763);
    QCOMPARE(s.max(), 1000000.8767);
    RunningStats one;
    one.add(0.8765);
    // One sample has a spread of 0, not a division by zero.
    QCOMPARE(one.stddev(), 0.0);
}

void TestProvingMath::new_factor_data()
{
    QTest::addColumn<double>("present");
    QTest::addColumn<QVector<double>>("factors");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("expected"); // all digits; 0: none
    QTest::addColumn<QString>("written"); // "" when refused
    QTest::addColumn<bool>("repeatable");
    QTest::addColumn<bool>("beyond_limit"); // at the default 0.5 %

    // 0.87800 / 0.87650 and 0.87810 / 0.87660 on a factor of 1.0020.
    QTest::newRow("present factor other than 1")
        << 1.0020 << QVector<double>{0.87800 / 0.87650, 0.87810 / 0.87660} << 0.05
        << 1.0037146768637162 << "1.0037" << true << false;
    // 0.9950 × 1.0042 = 0.999179, a change of about 0.42 %, which is under the 0.5 % limit.
    QTest::newRow("factor below 1, change under the limit")
        << 0.9950 << QVector<double>{1.0040, 1.0044} << 0.05 << 0.999179 << "0.9992" << true
        << false;
    // A change of 0.61 % from 1.0 is beyond the 0.5 % limit, yet still repeatable and writable.
    QTest::newRow("change beyond the limit")
        << 1.0 << QVector<double>{1.0060, 1.0062} << 0.05 << 1.0061 << "1.0061" << true << true;
    // 1.00025 is 1.000249999… as a double: the field's rounding goes down.
    QTest::newRow("spread exactly at the tolerance")
        << 1.0 << QVector<double>{1.0000, 1.0005} << 0.05 << 1.00025 << "1.0002" << true << false;
    // The edge itself passes: highest and lowest within the tolerance.
    QTest::newRow("tolerance equal to the spread")
        << 1.0 << QVector<double>{1.0000, 1.0005} << (1.0005 - 1.0000) / 1.0000 * 100 << 1.00025
        << "1.0002" << true << false;
    // A spread of 0.051 % exceeds 0.05 %, so the runs are refused. The factor is still computed
    // and checked.
    QTest::newRow("spread just beyond the tolerance")
        << 1.0 << QVector<double>{1.0000, 1.00051} << 0.05 << 1.000255 << "" << false << false;
    QTest::newRow("a wider tolerance takes the same runs")
        << 1.0 << QVector<double>{1.0000, 1.00051} << 0.06 << 1.000255 << "1.0003" << true << false;
    // The expected value is 0, meaning no factor, and the row is refused.
    QTest::newRow("a single run when two are required")
        << 1.0 << QVector<double>{1.0010} << 0.05 << 0.0 << "" << true << false;
}

void TestProvingMath::new_factor()
{
    QFETCH(double, present);
    QFETCH(QVector<double>, factors);
    QFETCH(double, tolerance);
    QFETCH(double, expected);
    QFETCH(QString, written);
    QFETCH(bool, repeatable);
    QFETCH(bool, beyond_limit);
    Limits limits;
    limits.tolerance_percent = tolerance;
    const Evaluation e = evaluate(present, factors, limits);
    // Agreement to 1e-12; on failure, the factor is printed with 17 digits.
    QVERIFY2(qAbs(e.new_factor - expected) < 1e-12,
             qPrintable(QString::number(e.new_factor, 'g', 17)));
    QCOMPARE(e.repeatable, repeatable);
    // A refusal is given exactly when nothing would be written.
    QCOMPARE(e.refusal.isEmpty(), !written.isEmpty());
    if (!written.isEmpty()) {
        QCOMPARE(e.written, written);
        QCOMPARE(e.beyond_limit, beyond_limit);
    }
    // An unrepeatable evaluation marks at least one run as not agreeing.
    if (!repeatable)
        QVERIFY(e.agrees.contains(false));
}

void TestProvingMath::pycnometer_density_units_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("gcc");
    QTest::newRow("g/cm³") << "0.8765"
                           << "gr / cm^3" << 0.8765;
    QTest::newRow("kg/m³") << "876.5"
                           << "kg / m^3" << 0.8765;
    // 54.72 / 62.43 = 0.876502 g/cm³.
    QTest::newRow("lb/ft³ (62.43 lb/ft³ per g/cm³)") << "54.72"
                                                     << "lb / ft^3" << 0.876502;
    // 0.03155 / 0.036 = 0.876389 g/cm³.
    QTest::newRow("lb/in³ (0.036 lb/in³ per g/cm³)") << "0.03155"
                                                     << "lb / in^3" << 0.876389;
    // A comma is taken as the decimal point.
    QTest::newRow("decimal comma") << "0,8765"
                                   << "gr / cm^3" << 0.8765;
}

void TestProvingMath::pycnometer_density_units()
{
    QFETCH(QString, typed);
    QFETCH(QString, unit);
    QFETCH(double, gcc);
    // g/cm³ is the first unit in the list.
    QCOMPARE(proving::pycnometer_density_units().first(), QString("gr / cm^3"));
    QVERIFY(proving::pycnometer_density_units().contains(unit));
    PycnometerInput in;
    in.density = typed;
    in.unit = unit;
    double d = 0;
    QString source;
    // The run is empty: a typed density does not depend on the run's conditions.
    const QString why = Proving::pycnometer_density(in, RunStats(), &d, &source);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(qAbs(d - gcc) < 1e-7, qPrintable(QString::number(d, 'g', 10)));
}

void TestProvingMath::pycnometer_masses_corrected_to_the_run_data()
{
    QTest::addColumn<double>("temp_f");
    QTest::addColumn<double>("pressure_psi");
    QTest::addColumn<QString>("gamma_t");
    QTest::addColumn<QString>("gamma_p");
    QTest::addColumn<double>("gcc");
    // (187.654 g - 100 g) / V, V0 = 100 cm³ at 15 °C and 0 bar.
    QTest::newRow("at base conditions") << 59.0 << 0.0 << "3e-5"
                                        << "1e-5" << 0.87654;
    // V = 100 · (1 + 3e-5 · 5) · (1 + 1e-5 · 10) = 100.0250015 cm³.
    QTest::newRow("20 °C, 10 bar") << 68.0 << 145.0377 << "3e-5"
                                   << "1e-5" << 0.8763209066;
    // V = 100 · (1 + 4.8e-5 · -10) = 99.952 cm³.
    QTest::newRow("5 °C, no pressure term") << 41.0 << 145.0377 << "4.8e-5"
                                            << "0" << 0.8769609412;
}

void TestProvingMath::pycnometer_masses_corrected_to_the_run()
{
    QFETCH(double, temp_f);
    QFETCH(double, pressure_psi);
    QFETCH(QString, gamma_t);
    QFETCH(QString, gamma_p);
    QFETCH(double, gcc);
    RunStats run;
    // One sample each, so the run's mean temperature and pressure are exactly these values.
    run.temperature_f.add(temp_f);
    run.pressure_psi.add(pressure_psi);
    PycnometerInput in;
    in.from_masses = true;
    in.filled_g = "187.654";
    in.empty_g = "100";
    in.volume_cm3 = "100";
    in.gamma_t_per_c = gamma_t;
    in.gamma_p_per_bar = gamma_p;
    // The base conditions are 15 °C and 0 bar, matching the comments on the data rows.
    in.base_temp_c = "15";
    in.base_pressure_bar = "0";
    double d = 0;
    QString source;
    const QString why = Proving::pycnometer_density(in, run, &d, &source);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(qAbs(d - gcc) < 1e-9, qPrintable(QString::number(d, 'g', 12)));
}

void TestProvingMath::bad_input_is_refused_data()
{
    QTest::addColumn<bool>("masses");
    QTest::addColumn<QString>("density");
    QTest::addColumn<QString>("filled");
    QTest::addColumn<QString>("empty");
    QTest::addColumn<QString>("volume");
    // Each reason must contain this text, so it names the field at fault.
    QTest::addColumn<QString>("named"); // in the reason
    QTest::newRow("empty density") << false << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "empty";
    QTest::newRow("non-numeric density") << false << "0.87x"
                                         << ""
                                         << ""
                                         << ""
                                         << "not a number";
    QTest::newRow("zero density") << false << "0"
                                  << ""
                                  << ""
                                  << ""
                                  << "greater than 0";
    QTest::newRow("negative density") << false << "-0.8765"
                                      << ""
                                      << ""
                                      << ""
                                      << "greater than 0";
    QTest::newRow("empty filled mass") << true << ""
                                       << ""
                                       << "100"
                                       << "100"
                                       << "filled mass";
    QTest::newRow("non-numeric empty mass") << true << ""
                                            << "187"
                                            << "abc"
                                            << "100"
                                            << "empty mass";
    QTest::newRow("zero volume") << true << ""
                                 << "187"
                                 << "100"
                                 << "0"
                                 << "volume";
    QTest::newRow("negative mass") << true << ""
                                   << "-187"
                                   << "100"
                                   << "100"
                                   << "filled mass";
    QTest::newRow("filled lighter than empty") << true << ""
                                               << "99"
                                               << "100"
                                               << "100"
                                               << "greater than the empty mass";
}

void TestProvingMath::bad_input_is_refused()
{
    QFETCH(bool, masses);
    QFETCH(QString, density);
    QFETCH(QString, filled);
    QFETCH(QString, empty);
    QFETCH(QString, volume);
    QFETCH(QString, named);
    RunStats run;
    // One temperature and pressure sample, so the refusal in each row is about the typed fields.
    run.temperature_f.add(60);
    run.pressure_psi.add(0);
    PycnometerInput in;
    in.from_masses = masses;
    in.density = density;
    in.filled_g = filled;
    in.empty_g = empty;
    in.volume_cm3 = volume;
    // Any value other than -1 afterwards would show the output was touched despite the refusal.
    double d = -1;
    QString source;
    const QString why = Proving::pycnometer_density(in, run, &d, &source);
    QVERIFY2(why.contains(named), qPrintable(why));
    QCOMPARE(d, -1.0);
}

void TestProvingMath::the_factor_as_the_field_sends_it_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("writable");
    // 1.0022871 rounds to 1.0023 with four decimals.
    QTest::newRow("rounded to 4 decimals") << 1.0022871 << "1.0023" << true;
    // 0.99914999 is below the halfway point and rounds down.
    QTest::newRow("rounded down") << 0.99914999 << "0.9991" << true;
    QTest::newRow("zero") << 0.0 << "0.0000" << false;
    // Rendered as text, but refused because it is too wide for the field.
    QTest::newRow("too wide for the field") << 12.5 << "12.5000" << false;
}

void TestProvingMath::the_factor_as_the_field_sends_it()
{
    QFETCH(double, factor);
    QFETCH(QString, text);
    QFETCH(bool, writable);
    QCOMPARE(factor_text(factor), text);
    QString wire;
    // A writable text is accepted with no reason and sent on the wire exactly as shown.
    QCOMPARE(factor_refusal(text, &wire).isEmpty(), writable);
    if (writable)
        QCOMPARE(wire, text);
}

QTEST_GUILESS_MAIN(TestProvingMath)
#include "tst_proving_math.moc"
