// A Display/Record run on a line that loses replies: a frame greys out only
// when its own item has gone without a reply for longer than two sample
// intervals or five seconds, whichever is longer, and "No data" shows only
// when no reply at all came for that long. Also the page's clock, which
// runs whenever the page shows, run or no run.
#include "live_items.h"
#include "live_rig.h"
#include "run_indicators.h"

#include <QLCDNumber>
#include <QLabel>
#include <QTabWidget>

namespace {

void set_up_frames(LiveRig &rig, const QStringList &frames)
{
    for (int f = 0; f < frames.size(); ++f) {
        const QStringList parts = frames[f].split('@');
        rig.show_in_frame(f + 1, parts[0]);
        if (parts.size() > 1)
            rig.w->live_page().frame(f).units->setCurrentText(parts[1]);
    }
}

} // namespace

class TestLossyRun : public QObject {
    Q_OBJECT

private slots:
    void marks_follow_each_items_own_replies_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<double>("drop");
        QTest::addColumn<uint>("seed");
        QTest::addColumn<int>("rounds");
        QTest::newRow("one row a second, 30% of replies lost") << "1" << 0.3 << 11u << 14;
        QTest::newRow("as fast as the line allows, 30% lost") << "0" << 0.3 << 23u << 30;
    }

    void marks_follow_each_items_own_replies()
    {
        QFETCH(QString, interval);
        QFETCH(double, drop);
        QFETCH(uint, seed);
        QFETCH(int, rounds);

        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        const QStringList frames{"Density", "Frequency", "Fluid Temp", "Case Temp"};
        set_up_frames(rig, frames);
        rig.ui()->DisplaySampleRate->setText(interval);

        rig.sim.set_random_seed(seed);
        SimulatedProcessor::Faults lossy;
        lossy.drop_share = drop;
        rig.sim.set_faults(lossy);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(w.live_page().live_session() && w.live_page().live_session()->running());

        // Looked at right after the window has marked its frames, on every
        // look of the run.
        QStringList faults;
        int looks = 0;
        ProcessorSession *link = w.line();
        const qint64 floor = LiveSession::STALE_FLOOR_MS;
        auto look = [&] {
            if (!w.live_page().live_session()->running())
                return;
            ++looks;
            const qint64 threshold = std::max(2 * w.live_page().live_session()->period_ms(), floor);
            qint64 least_quiet = -1;
            for (int f = 0; f < frames.size(); ++f) {
                const int id = live_item_id(w.live_page().frame(f).item->currentText());
                const qint64 quiet = w.live_page().live_session()->quiet_ms(id);
                least_quiet = least_quiet < 0 ? quiet : std::min(least_quiet, quiet);
                if (RunIndicators::is_marked(w.live_page().frame(f).lcd) && quiet <= threshold)
                    faults << QStringLiteral("%1 greyed with a reply %2 ms ago")
                                  .arg(frames[f])
                                  .arg(quiet);
                if (w.live_page().frame(f).label->text().contains("stale") &&
                    !RunIndicators::is_marked(w.live_page().frame(f).lcd))
                    faults << frames[f] + " called stale but not greyed";
            }
            QLabel *note = w.live_page().run_indicators()->note_label();
            if (!note->isHidden() && note->text() == "No data" && least_quiet <= threshold)
                faults << QStringLiteral("\"No data\" %1 ms after a reply").arg(least_quiet);
        };
        QSignalSpy lost(link, &ProcessorSession::requestLost);
        connect(w.live_page().live_session(), &LiveSession::watched, this, look);
        QVERIFY(rig.rounds_done(rounds, 300000));
        emit rig.ui()->displayRunStop->clicked();
        rig.sim.set_faults(SimulatedProcessor::Faults());
        QVERIFY(looks > 10);
        QVERIFY(lost.count() > 0); // the line did lose replies
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 10).join('\n')));
    }

    // No run, no processor: the clock on the page still runs while the page
    // shows.
    void clock_runs_whenever_the_page_shows()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.sim.stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTabWidget *tabs = rig.ui()->tabWidget;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Display/Record")
                tabs->setCurrentIndex(i);
        QVERIFY(rig.ui()->DisplayClockLcdValue->isVisible());
        QVERIFY(!w.live_page().running());

        QLCDNumber *clock = rig.ui()->DisplayClockLcdValue;
        clock->display(QStringLiteral("--:--:--"));
        rig.ui()->DisplayDateLabel->clear();
        const QImage stopped = clock->grab().toImage();
        QVERIFY(QTest::qWaitFor([&] { return clock->grab().toImage() != stopped; }, 30000));
        QCOMPARE(rig.ui()->DisplayDateLabel->text(), QDate::currentDate().toString("MM/dd/yyyy"));
        // And on to the next second.
        const QImage shown = clock->grab().toImage();
        QVERIFY(QTest::qWaitFor([&] { return clock->grab().toImage() != shown; }, 30000));
    }
};

QTEST_MAIN(TestLossyRun)
#include "test_lossy_run.moc"
