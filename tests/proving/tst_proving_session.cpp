// A proving against the simulated processor on a pseudo-terminal: two runs
// with known pycnometer densities give the factor computed by hand, its
// write is the one frame for item 179 and the read-back confirms it; a run
// whose replies are lost says so; and nothing is written while the runs
// cannot give a factor.
#include "frames.h"
#include "link_check.h"
#include "processor_session.h"
#include "proving.h"
#include "serial_command.h"
#include "simulated_processor.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace proving;
using Faults = SimulatedProcessor::Faults;

namespace {

constexpr int WAIT_MS = link_check::REPLY_MS;

int writes_in(const QList<QByteArray> &frames)
{
    int n = 0;
    for (const QByteArray &f : frames) {
        bool read = false;
        for (int id = 0; id <= frames::HIGHEST_ITEM_ID && !read; ++id)
            read = f == frames::read_request(id);
        n += !read;
    }
    return n;
}

} // namespace

class TestProvingSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init();
    void cleanup();

    void two_runs_give_the_factor_and_its_write_is_confirmed();
    void lost_replies_are_told();
    void nothing_is_written_without_a_factor();

private:
    // Runs until `rounds` rounds are in, then stops.
    bool run(int rounds);
    PycnometerInput density(const QString &text, const QString &unit = QString())
    {
        PycnometerInput in;
        in.density = text;
        in.unit = unit;
        return in;
    }

    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<ProcessorSession> session;
    std::unique_ptr<Proving> proving;
};

void TestProvingSession::init()
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    sim->set_item_text(179, "1.0020");
    sim->set_item_text(DENSITY_ITEM, "0.8765"); // held for the runs
    session.reset(new ProcessorSession);
    QVERIFY(session->open_port(sim->device_path()));
    proving.reset(new Proving(session.get()));
    QSignalSpy read(proving.get(), &Proving::presentRead);
    proving->read_present();
    QVERIFY(read.wait(WAIT_MS));
    QCOMPARE(read.first().first().toBool(), true);
    // The processor holds single precision: 1.0020 is 1.00199997….
    QVERIFY(qAbs(proving->present_factor() - 1.0020) < 1e-6);
}

void TestProvingSession::cleanup()
{
    proving.reset();
    session.reset();
    sim.reset();
}

bool TestProvingSession::run(int rounds)
{
    proving->start_run();
    const bool ok =
        QTest::qWaitFor([&] { return proving->sampler()->stats().rounds >= rounds; }, 4 * WAIT_MS);
    proving->stop_run();
    return ok;
}

void TestProvingSession::two_runs_give_the_factor_and_its_write_is_confirmed()
{
    QVERIFY(run(5));
    const RunStats first = proving->sampler()->stats();
    QVERIFY(first.density.count() >= 5);
    QCOMPARE(first.gaps, 0);
    QVERIFY(!first.line_lost);
    QVERIFY(first.temperature_f.count() >= 5 && first.pressure_psi.count() >= 5);
    QVERIFY(qAbs(first.density.mean() - 0.8765) < 1e-6);
    QCOMPARE(first.density.stddev(), 0.0);
    QCOMPARE(proving->accept_run(density("0.8780")), QString());
    // The same run is not taken twice.
    QVERIFY(!proving->accept_run(density("0.8780")).isEmpty());

    QVERIFY(run(5));
    QCOMPARE(proving->accept_run(density("878.1", "kg / m^3")), QString()); // not the first unit
    proving->limits.limit_percent = 0.5;

    const Evaluation e = proving->evaluation();
    const double expected = 1.0020 * (0.8780 / 0.8765 + 0.8781 / 0.8765) / 2;
    QVERIFY2(qAbs(e.new_factor - expected) < 1e-6,
             qPrintable(QString::number(e.new_factor, 'g', 12)));
    QCOMPARE(e.written, QString("1.0038"));
    QVERIFY2(e.refusal.isEmpty(), qPrintable(e.refusal));

    sim->clear_received_frames();
    QSignalSpy ended(proving.get(), &Proving::writeEnded);
    QCOMPARE(proving->write(false), QString());
    QVERIFY(ended.wait(2 * WAIT_MS));
    QCOMPARE(proving->write_state(), Proving::WriteState::Confirmed);
    QCOMPARE(Proving::state_text(proving->write_state()), QString("confirmed"));
    const QList<QByteArray> frames = sim->received_frames();
    QByteArray write;
    QVERIFY(frames::write_request(FACTOR_ITEM, "1.0038", &write));
    QCOMPARE(frames.count(write), 1);
    QCOMPARE(writes_in(frames), 1);
    QVERIFY(frames.contains(frames::read_request(FACTOR_ITEM))); // the read-back
    QCOMPARE(float(sim->item_text(FACTOR_ITEM).trimmed().toDouble()), 1.0038f);
    // The factor read back is the present one now; the runs made under the
    // old one are closed as the proving, and the runs to come check it.
    QVERIFY(qAbs(proving->present_factor() - 1.0038) < 1e-6);
    QCOMPARE(proving->stages().size(), 1);
    const Proving::Stage &proved = proving->stages().first();
    QVERIFY(proved.factor_text.startsWith("1.00199"));
    QCOMPARE(proved.runs.size(), 2);
    QCOMPARE(proved.written, QString("1.0038"));
    QCOMPARE(proved.state, Proving::WriteState::Confirmed);
    QVERIFY(proved.held_after.startsWith("1.0038"));
    QVERIFY(proving->runs().isEmpty());
    QVERIFY(proving->checking());
    QVERIFY(proving->evaluation().refusal.contains("0 of 2"));
}

void TestProvingSession::lost_replies_are_told()
{
    // Half the replies never come: the run counts its gaps.
    Faults faults;
    faults.drop_share = 0.5;
    sim->set_random_seed(7);
    sim->set_faults(faults);
    QVERIFY(run(4));
    const RunStats stats = proving->sampler()->stats();
    QVERIFY(stats.gaps > 0);
    QCOMPARE(stats.density.count() + stats.temperature_f.count() + stats.pressure_psi.count() +
                 stats.gaps,
             3 * stats.rounds);

    // The factor's read-back never comes: the write is told lost.
    sim->set_faults(Faults());
    QVERIFY(run(2));
    QCOMPARE(proving->accept_run(density("0.8780")), QString());
    QVERIFY(run(2));
    QCOMPARE(proving->accept_run(density("0.8780")), QString());
    faults = Faults();
    faults.unanswered = {FACTOR_ITEM};
    sim->set_faults(faults);
    QSignalSpy ended(proving.get(), &Proving::writeEnded);
    QCOMPARE(proving->write(false), QString());
    QVERIFY(ended.wait(6 * WAIT_MS));
    QCOMPARE(proving->write_state(), Proving::WriteState::Lost);
    // Whether it took is not known: nothing is computed from a factor
    // until it is read again.
    QVERIFY(!proving->present_known());
    QVERIFY(proving->write(true).contains("read the factor again"));
    QVERIFY(run(2));
    QVERIFY(proving->accept_run(density("0.8780")).contains("read the factor again"));

    // It did not take (the processor never saw it): the runs stay the
    // proving's, under the factor they were made under.
    sim->set_faults(Faults());
    QSignalSpy read(proving.get(), &Proving::presentRead);
    proving->read_present();
    QVERIFY(read.wait(WAIT_MS));
    // The processor holds single precision: 1.0020 is 1.00199997….
    QVERIFY(qAbs(proving->present_factor() - 1.0020) < 1e-6);
    QCOMPARE(proving->runs().size(), 2);
    QVERIFY(proving->stages().isEmpty());
    QVERIFY(proving->evaluation().refusal.isEmpty());

    // A factor found changed (by another program, or a lost write that did
    // take) closes the runs: they were made under the one before.
    sim->set_item_text(FACTOR_ITEM, "1.0028");
    proving->read_present();
    QVERIFY(read.wait(WAIT_MS));
    QVERIFY(qAbs(proving->present_factor() - 1.0028) < 1e-6);
    QVERIFY(proving->runs().isEmpty());
    QCOMPARE(proving->stages().size(), 1);
    QCOMPARE(proving->stages().first().runs.size(), 2);
    QVERIFY(proving->stages().first().written.isEmpty());
    QVERIFY(qAbs(proving->stages().first().held_after.toDouble() - 1.0028) < 1e-6);
}

void TestProvingSession::nothing_is_written_without_a_factor()
{
    sim->clear_received_frames();
    // A run with no samples: the processor never answers the density.
    Faults faults;
    faults.unanswered = {DENSITY_ITEM};
    sim->set_faults(faults);
    proving->start_run();
    QVERIFY(QTest::qWaitFor([&] { return proving->sampler()->stats().gaps > 0; }, 2 * WAIT_MS));
    proving->stop_run();
    QVERIFY(proving->sampler()->stats().density.count() == 0);
    QVERIFY(proving->accept_run(density("0.8780")).contains("no density samples"));
    sim->set_faults(Faults());

    // A single run when two are required.
    QVERIFY(run(2));
    QCOMPARE(proving->accept_run(density("0.8780")), QString());
    QVERIFY(proving->write(true).contains("1 of 2 runs"));
    // A second run that disagrees.
    QVERIFY(run(2));
    QCOMPARE(proving->accept_run(density("0.8800")), QString());
    QVERIFY(proving->write(true).contains("tolerance"));
    // Dropped, and replaced with one that agrees, beyond the limit unless
    // confirmed.
    proving->remove_run(1);
    QVERIFY(run(2));
    QCOMPARE(proving->accept_run(density("0.8781")), QString());
    proving->limits.limit_percent = 0.1;
    QVERIFY(proving->write(false).contains("confirm"));
    QCOMPARE(writes_in(sim->received_frames()), 0);
}

QTEST_GUILESS_MAIN(TestProvingSession)
#include "tst_proving_session.moc"
