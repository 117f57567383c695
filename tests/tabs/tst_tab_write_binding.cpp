// Every write reaches the processor it was made for, whole, and the user is
// told in plain words what became of a Save: a pulled cable, a port switched
// in the middle of a slow Save, a refused member of a group, a reconnect to
// the same or to another processor, Esc during a Save, and a Save that
// simply works. Each against simulated processors on a symbolic link that
// stands for the cable, so that "unplug" is one simulator ending and
// another starting on the same path.
#include "item_validators.h"
#include "processor_identity.h"
#include "save_messages.h"
#include "settings_page.h"
#include "tab_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

namespace {

// A few seconds beyond the link's 2.5 s time-out, and beyond the one-second
// look at the ports that notices a processor is back.
constexpr int WAIT_MS = 20000;

enum Case {
    SAVE_WHILE_PORT_LOST,
    PORT_SWITCH_DURING_SLOW_SAVE,
    FIXED_VALUE_REFUSED,
    DECIMAL_COMMA_AND_TOO_LARGE,
    MARK_GOES_WITH_READ_BACK,
    RECONNECT_SAME_PROCESSOR,
    RECONNECT_OTHER_PROCESSOR,
    ESCAPE_DURING_SAVE,
    SAVE_COMPLETES,
};

int count_writes(const SimulatedProcessor &sim)
{
    int n = 0;
    for (const QByteArray &raw : sim.received_frames())
        n += parse_frame(raw).command == 'W' ? 1 : 0;
    return n;
}

QList<SentFrame> parsed(const SimulatedProcessor &sim)
{
    QList<SentFrame> out;
    for (const QByteArray &raw : sim.received_frames())
        out << parse_frame(raw);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TabWriteBinding : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString old_cwd_;
    QString link_;
    std::unique_ptr<SimulatedProcessor> sim_;  // the processor on the cable
    std::unique_ptr<SimulatedProcessor> next_; // the one plugged in after it
    std::unique_ptr<MainWindow> w_;
    QLocale locale_before_;

    bool idle() const
    {
        return w_->line()->queue_length() == 0 && w_->line()->pending_count() == 0;
    }
    bool settle()
    {
        QElapsedTimer t;
        t.start();
        while (!idle()) {
            if (t.elapsed() > WAIT_MS)
                return false;
            QTest::qWait(10);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }
    QString status() const { return w_->statusBar()->currentMessage(); }
    QString details() const { return SaveMessages::of(&w_->settings())->details(); }
    bool show_tab(int index)
    {
        if (w_->ui()->tabWidget->currentIndex() != index)
            w_->ui()->tabWidget->setCurrentIndex(index);
        else
            w_->settings().show_processor_values(index);
        return settle();
    }
    // Ends the processor on the cable and waits until the window has seen
    // its port go.
    bool unplug()
    {
        sim_->close_line();
        QElapsedTimer t;
        t.start();
        while (w_->line()->link_state() != LinkState::Lost) {
            if (t.elapsed() > WAIT_MS)
                return false;
            QTest::qWait(10);
        }
        sim_.reset();
        return true;
    }
    // Plugs in a processor with serial number `serial` on the same cable
    // and waits until the window has asked who it is and acted on it.
    bool plug_in(const QString &serial)
    {
        next_ = std::make_unique<SimulatedProcessor>();
        if (!next_->start(link_))
            return false;
        next_->set_item_text(6, serial);
        QElapsedTimer t;
        t.start();
        ProcessorIdentity *identity = ProcessorIdentity::of(w_.get());
        while (!w_->line()->port_open() || next_->received_frames().isEmpty() ||
               identity->identifying()) {
            if (t.elapsed() > WAIT_MS)
                return false;
            QTest::qWait(10);
        }
        return settle();
    }

private slots:
    void init()
    {
        locale_before_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        old_cwd_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(QDir::setCurrent(dir_->path()));
        link_ = dir_->filePath("ttyCABLE");
        sim_ = std::make_unique<SimulatedProcessor>();
        QVERIFY(sim_->start(link_));
        sim_->set_item_text(6, "SN-FIRST");
        QVERIFY(write_port_preference(link_));
        w_ = std::make_unique<MainWindow>();
        QCOMPARE(w_->line()->port_name(), link_);
        QVERIFY(settle());
        w_->enter_level(0);
    }
    void cleanup()
    {
        w_.reset();
        sim_.reset();
        next_.reset();
        QDir::setCurrent(old_cwd_);
        dir_.reset();
        QLocale::setDefault(locale_before_);
    }

    void writes_reach_the_processor_they_were_made_for_data();
    void writes_reach_the_processor_they_were_made_for();
};

// Each row: what the user and the line do, and the status the user then
// reads (a pattern); the checks particular to a row follow in the test.
void TabWriteBinding::writes_reach_the_processor_they_were_made_for_data()
{
    QTest::addColumn<Case>("scenario");
    QTest::addColumn<QString>("said");

    QTest::newRow("1 Save while the port is lost, another processor plugged in")
        << SAVE_WHILE_PORT_LOST
        << "^Another processor is on the line \\(serial SN-OTHER, was SN-FIRST\\): tabs read again"
           "; 1 unsaved edit\\(s\\) dropped$";
    QTest::newRow("2 port switched during a slow Save")
        << PORT_SWITCH_DURING_SLOW_SAVE
        << "^Input Save not completed: ([1-9][0-9]?) of 13 writes not sent — port changed"
           "(, 1 sent without an answer)?$";
    QTest::newRow("3 refused fixed value holds back the fixed-mode switch")
        << FIXED_VALUE_REFUSED
        << "^Output Save: [0-9]+ written, confirmed; 2 fields left out"
           " — see details$";
    QTest::newRow("7 decimal comma taken, a number too large for the item refused")
        << DECIMAL_COMMA_AND_TOO_LARGE
        << "^Input Save: 11 written, confirmed; 2 fields left out — see details$";
    QTest::newRow("8 a refused field's mark goes when the processor's value replaces it")
        << MARK_GOES_WITH_READ_BACK
        << "^Input Save: 11 written, confirmed; 2 fields left out — see details$";
    QTest::newRow("9 reconnect to the same processor keeps unsaved edits")
        << RECONNECT_SAME_PROCESSOR
        << "^Reconnected to the same processor \\(serial SN-FIRST\\); 1 unsaved edit\\(s\\) kept$";
    QTest::newRow("9 reconnect to another processor drops unsaved edits")
        << RECONNECT_OTHER_PROCESSOR
        << "^Another processor is on the line \\(serial SN-OTHER, was SN-FIRST\\): tabs read again"
           "; 1 unsaved edit\\(s\\) dropped$";
    QTest::newRow("9 Esc during a Save says how many writes went out")
        << ESCAPE_DURING_SAVE
        << "^Input Save cancelled: ([0-9]+) of 13 writes went out, ([0-9]+) not sent$";
    QTest::newRow("9 a Save that completes says so")
        << SAVE_COMPLETES << "^Input Save: 13 written, confirmed$";
}

void TabWriteBinding::writes_reach_the_processor_they_were_made_for()
{
    QFETCH(Case, scenario);
    QFETCH(QString, said);
    Ui::MainWindowClass *ui = w_->ui();

    switch (scenario) {
    case SAVE_WHILE_PORT_LOST: {
        QVERIFY(show_tab(INPUT));
        QVERIFY(unplug());
        user_types(ui->fluid_temp_min, "12.5");
        ui->input_save->click();
        QVERIFY2(QRegularExpression("^Input Save not completed: 13 of 13 writes not sent — port "
                                    "lost$")
                     .match(status())
                     .hasMatch(),
                 qPrintable(status()));
        QCOMPARE(w_->line()->queue_length(), 0);
        QVERIFY(plug_in("SN-OTHER"));
        // Who is on the line is asked first, and nothing of the old tab is
        // ever written to it.
        const QList<SentFrame> got = parsed(*next_);
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first().command, 'A');
        QCOMPARE(got.first().id, 6);
        QCOMPARE(count_writes(*next_), 0);
        QCOMPARE(ui->serial_number->text(), QString("SN-OTHER"));
        break;
    }
    case PORT_SWITCH_DURING_SLOW_SAVE: {
        SimulatedProcessor::Faults slow;
        slow.baud = 1200;
        sim_->set_faults(slow);
        QVERIFY(show_tab(INPUT));
        user_types(ui->fluid_temp_min, "12.5");
        sim_->clear_received_frames();
        ui->input_save->click();
        QTRY_VERIFY_WITH_TIMEOUT(count_writes(*sim_) >= 3, WAIT_MS);
        next_ = std::make_unique<SimulatedProcessor>();
        QVERIFY(next_->start());
        const int index = w_->add_device_port(next_->device_path());
        QVERIFY(index >= 0);
        ui->serialportList->setCurrentIndex(index);
        QVERIFY(settle());
        QCOMPARE(count_writes(*next_), 0);
        break;
    }
    case FIXED_VALUE_REFUSED: {
        QVERIFY(show_tab(OUTPUT));
        if (!ui->output_fixed_1_enable->isChecked())
            ui->output_fixed_1_enable->click();
        user_types(ui->output_fixed_1, "25");
        sim_->clear_received_frames();
        ui->output_save->click();
        QVERIFY(settle());
        for (const SentFrame &f : parsed(*sim_))
            QVERIFY2(f.command != 'W' || (f.id != 123 && f.id != 126),
                     qPrintable(QString("item %1 written").arg(f.id)));
        QVERIFY2(details().contains("Output 1"), qPrintable(details()));
        QVERIFY2(details().contains("\"25\" is outside 4 to 20 mA"), qPrintable(details()));
        break;
    }
    case DECIMAL_COMMA_AND_TOO_LARGE: {
        QVERIFY(show_tab(INPUT));
        user_types(ui->aux1_slope_corr, "1,25");
        user_types(ui->fluid_temp_max, "1e40");
        sim_->clear_received_frames();
        ui->input_save->click();
        QVERIFY(settle());
        QCOMPARE(sim_->store().get_float(249), 1.25f);
        QVERIFY2(details().contains("\"1e40\" is too large for the item"), qPrintable(details()));
        // The whole reason is there to read, never cut.
        QVERIFY2(details().contains(field_caption(&w_->settings(), "fluid_temp_max")),
                 qPrintable(details()));
        break;
    }
    case MARK_GOES_WITH_READ_BACK: {
        QVERIFY(show_tab(INPUT));
        const QString held = ui->aux2_offset_corr->text();
        user_types(ui->aux2_offset_corr, "abc");
        ui->input_save->click();
        QVERIFY(settle());
        QCOMPARE(ui->aux2_offset_corr->text(), held);
        QVERIFY(!is_marked_refused(ui->aux2_offset_corr));
        QVERIFY2(details().contains("\"abc\" is not a number"), qPrintable(details()));
        break;
    }
    case RECONNECT_SAME_PROCESSOR:
    case RECONNECT_OTHER_PROCESSOR: {
        QVERIFY(show_tab(SAMPLING));
        user_types(ui->tube_freq_damping, "7");
        QVERIFY(unplug());
        const bool same = scenario == RECONNECT_SAME_PROCESSOR;
        QVERIFY(plug_in(same ? "SN-FIRST" : "SN-OTHER"));
        QCOMPARE(count_writes(*next_), 0);
        if (same) {
            QCOMPARE(ui->tube_freq_damping->text(), QString("7"));
            // Kept as the status says: opening the tab again leaves it.
            QVERIFY(show_tab(MAIN));
            ui->tabWidget->setCurrentIndex(SAMPLING);
            QVERIFY(settle());
            QCOMPARE(ui->tube_freq_damping->text(), QString("7"));
            QVERIFY(is_marked_edited(ui->tube_freq_damping));
            QCOMPARE(count_writes(*next_), 0);
        } else {
            QCOMPARE(ui->tube_freq_damping->text(), next_->item_text(64));
            QVERIFY(!is_marked_edited(ui->tube_freq_damping));
        }
        break;
    }
    case ESCAPE_DURING_SAVE: {
        SimulatedProcessor::Faults slow;
        slow.baud = 1200;
        sim_->set_faults(slow);
        QVERIFY(show_tab(INPUT));
        sim_->clear_received_frames();
        ui->input_save->click();
        QTRY_VERIFY_WITH_TIMEOUT(count_writes(*sim_) >= 3, WAIT_MS);
        w_->cancel_queue(); // what Esc does
        // The write on the line is waited for; then the Save's account.
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(said).match(status()).hasMatch(), WAIT_MS);
        const QRegularExpressionMatch m = QRegularExpression(said).match(status());
        QCOMPARE(m.captured(1).toInt() + m.captured(2).toInt(), 13);
        QVERIFY(m.captured(2).toInt() > 0);
        QVERIFY(settle());
        // The tab is read again, not left half blank.
        QVERIFY(!ui->fluid_temp_min->text().isEmpty());
        QVERIFY(!ui->aux2_offset_corr->text().isEmpty());
        return;
    }
    case SAVE_COMPLETES:
        QVERIFY(show_tab(INPUT));
        sim_->clear_received_frames();
        ui->input_save->click();
        QVERIFY(settle());
        QCOMPARE(count_writes(*sim_), 13);
        break;
    }
    QVERIFY2(QRegularExpression(said).match(status()).hasMatch(), qPrintable(status()));
}

QTEST_MAIN(TabWriteBinding)
#include "tst_tab_write_binding.moc"
