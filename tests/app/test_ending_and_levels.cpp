// Ending the program while the processor is still being written to never
// leaves it half configured without a word: closing the window asks, a
// signal waits for the queued writes up to a bound (a second one ends the
// wait). And a lower access level takes effect at once, whatever is queued.
#include "config_test_support.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_session.h"
#include "shutdown_signals.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace config_test;

namespace {

// Number of K1 writes queued by queue_writes and by the second-signal case. The wait cases compare
// the write frames the simulator received against it.
constexpr int WRITES = 20;

} // namespace

class TestEndingAndLevels : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    // Created together with w by start_on_simulator in init. cleanup stops it only after the
    // window is gone.
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    // Calls enter_level directly, with no password prompt, so a data row can start at Factory (0)
    // or Administrator (1).
    void set_level(int level) { w->enter_level(level); }

    // Writes of K1 the processor takes one by one on a slow line.
    void queue_writes(int reply_delay_ms)
    {
        // Each reply is held back by reply_delay_ms. With 20 writes at 50 ms taken one by one, the
        // queue stays busy for about a second after the call.
        SimulatedProcessor::Faults faults;
        faults.reply_delay_ms = reply_delay_ms;
        sim->set_faults(faults);
        // Drops the frames received so far, such as the start-up reads, so writes_received counts
        // only the writes queued below.
        sim->clear_received_frames();
        // Every write goes to id 155, with the values 0.5, 1.5, … 19.5.
        for (int i = 0; i < WRITES; ++i)
            w->line()->write(155, QString::number(0.5 + i));
    }

    int writes_received() const { return write_frames(sim->received_frames()); }

private slots:
    // Moves into a temporary directory so that files the window writes, such as Settings.xml, land
    // there.
    void initTestCase()
    {
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    void init()
    {
        start_on_simulator(sim, w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        // Empties the queue before the window is destroyed. The check on w covers an init that
        // failed before the window existed.
        if (w && w->line())
            w->line()->cancel_queued();
        w.reset();
        sim->stop();
        sim.reset();
    }

    // ---- access levels ----

    void loweringTheLevelTakesEffectAtOnce_data()
    {
        // 0 is Factory and 1 is Administrator; the target User is 2, as checked below.
        QTest::addColumn<int>("from");
        QTest::newRow("Factory to User, requests queued") << 0;
        QTest::newRow("Administrator to User, requests queued") << 1;
    }

    void loweringTheLevelTakesEffectAtOnce()
    {
        QFETCH(int, from);
        set_level(from);
        // A silent simulator answers nothing, so the five reads stay queued through the level
        // change.
        SimulatedProcessor::Faults silent;
        silent.silent = true;
        sim->set_faults(silent);
        for (int id : {5, 6, 90, 91, 155})
            w->line()->read(id);
        QVERIFY(w->line()->queue_length() > 0);

        // Lowering the level needs no password, so the click switches at once.
        w->ui()->access_user->click();
        // Before any status tick, with the queue still full.
        QVERIFY(w->line()->queue_length() > 0);
        QCOMPARE(int(w->access_level()), 2);
        // At User the debug tab is gone, loading a configuration and both saves are off, and the
        // Factory and Administrator fields are read-only.
        QVERIFY(w->ui()->tabWidget->indexOf(w->debug_tab_page()) < 0);
        QVERIFY(!w->ui()->actionLoad_Configuration->isEnabled());
        QVERIFY(!w->ui()->main_save->isEnabled());
        QVERIFY(!w->ui()->input_save->isEnabled());
        QVERIFY(w->ui()->kt0_edit->isReadOnly());
        QVERIFY(w->ui()->fluid_temp_min->isReadOnly());
        QVERIFY(w->ui()->tag_number->isReadOnly());
    }

    // ---- closing the window ----

    void closingWithWritesQueuedAsks_data()
    {
        // Each value is the exact text of the message-box button the driver clicks.
        QTest::addColumn<QString>("choice");
        QTest::newRow("wait, then quit") << "Wait, then Quit";
        QTest::newRow("cancel the writes and quit") << "Cancel Writes and Quit";
        QTest::newRow("cancel: the window stays") << "Cancel";
    }

    void closingWithWritesQueuedAsks()
    {
        QFETCH(QString, choice);
        queue_writes(50);
        QString asked;
        // Returns false for a modal that is not a QMessageBox or has no button with the chosen
        // text. Otherwise it records the question and clicks that button.
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == choice) {
                    button->click();
                    return true;
                }
            return false;
        });
        w->close();
        QVERIFY2(driver.done(), "closing asked nothing");
        // The question must give the count, e.g. "20 writes to the processor"; the pattern accepts
        // "write" or "writes".
        QVERIFY2(asked.contains(QRegularExpression("\\d+ writes? to the processor")),
                 qPrintable(asked));

        if (choice == "Wait, then Quit") {
            // Waiting means the window hides only after every one of the 20 writes has reached the
            // simulator.
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
            QCOMPARE(w->outstanding_writes(), 0);
            QCOMPARE(writes_received(), WRITES);
        } else if (choice == "Cancel Writes and Quit") {
            // Cancelling the writes empties the queue and leaves the link idle, so fewer than 20
            // arrive.
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
            QCOMPARE(w->line()->queue_length(), 0);
            QVERIFY(link_idle(*w));
            QVERIFY(writes_received() < WRITES);
        } else {
            // Plain Cancel keeps the window open and drops nothing: all 20 writes are counted.
            QTest::qWait(100);
            QVERIFY(w->isVisible());
            QVERIFY(link_idle(*w));
            QCOMPARE(writes_received(), WRITES);
        }
    }

    // Nothing left to write: the window closes without a question.
    void closingWhenIdleAsksNothing()
    {
        bool asked = false;
        // Any modal at all is recorded and closed. The 100 ms wait below gives a late prompt time
        // to appear.
        ModalDriver driver([&asked](QWidget *modal) {
            asked = true;
            modal->close();
            return true;
        });
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QTest::qWait(100);
        QVERIFY(!asked);
    }

    // ---- signals (last: the ending ends the application's loops) ----

    void signalWaitsForQueuedWrites_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::addColumn<bool>("second");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("second SIGTERM ends the wait") << int(SIGTERM) << true;
    }

    void signalWaitsForQueuedWrites()
    {
        QFETCH(int, signal_number);
        QFETCH(bool, second);
        // The handlers are process-wide. set_window and set_drain tell this instance which window
        // to close and how long to wait for its writes.
        QVERIFY(ShutdownSignals::install());
        ShutdownSignals termination;
        termination.set_window(w.get());
        MainWindow *window = w.get();
        // With a second signal the bound is out of reach: only the signal
        // can end the wait.
        ShutdownSignals::Drain drain = window->shutdown_drain();
        if (second)
            drain.bound_ms = [] { return 3600000; };
        termination.set_drain(drain);
        if (second) {
            // A silent simulator never completes the writes, so they remain outstanding until the
            // second signal.
            SimulatedProcessor::Faults silent;
            silent.silent = true;
            sim->set_faults(silent);
            for (int i = 0; i < WRITES; ++i)
                w->line()->write(155, QString::number(0.5 + i));
        } else {
            queue_writes(50);
        }
        // raise sends the signal to this process.
        QCOMPARE(::raise(signal_number), 0);
        if (second) {
            // After 300 ms the window must still be up with writes outstanding, which shows the
            // first signal is waiting rather than quitting.
            QTest::qWait(300);
            QVERIFY2(w->isVisible(), "the first signal did not wait for the writes");
            QVERIFY(w->outstanding_writes() > 0);
            // The second signal ends the wait. The window closes with the queue emptied, not
            // drained.
            QCOMPARE(::raise(signal_number), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
            QCOMPARE(w->line()->queue_length(), 0); // dropped, not sent
        } else {
            // A single signal closes the window only after all 20 writes have been received.
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
            QCOMPARE(w->outstanding_writes(), 0);
            QCOMPARE(writes_received(), WRITES);
        }
    }
};

QTEST_MAIN(TestEndingAndLevels)
#include "test_ending_and_levels.moc"
