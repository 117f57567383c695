// The Meter Proving tab's "Prove…" in the real window against the simulated
// processor: the button follows the factor's level rule, bad pycnometer
// input is marked and nothing is written, and a proving writes its factor
// as one change set of the history with its runs attached and a report
// that names them.
#include "change_recorder.h"
#include "proving.h"
#include "proving_dialog.h"
#include "tab_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextDocument>

using history::ChangeRecorder;
using namespace proving;

// Each test starts from the same processor state. init opens the window at level 0 and shows the
// main tab. It sets item 179 to 1.0020 and the density item to 0.8765. cleanup deletes the dialog
// and the history data, so no test sees another's runs or change sets.
class TestProvingDialog : public QObject {
    Q_OBJECT
    QTemporaryDir data;
    TabFixture fx;
    // Null until open_dialog finds the dialog. After that the test owns it and cleanup deletes it.
    ProvingDialog *dialog = nullptr;

    // Looks a widget up by object name and only warns when it is missing. Callers use the result
    // at once, so the warning is what names the widget that was not found.
    template <class T> T *in_dialog(const char *name) const
    {
        T *widget = dialog->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning("no %s in the dialog", name);
        return widget;
    }
    // Returns false if the Prove button is missing or disabled, or if no dialog opens. Otherwise
    // it is true only once the present factor has been read and its label shows the value held for
    // 1.0020.
    bool open_dialog();
    // True only if accepting added exactly one run. Refused input therefore returns false without
    // the caller reading any message, which the bad-input test relies on.
    bool run_and_accept(const QString &density, const QString &unit = QString());
    // Counts the frames of kind 'W' that the fixture has seen, whatever item they are for.
    int writes() const { return fx.frames('W').size(); }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(data.isValid());
    }
    void init()
    {
        // Points the data location into the temporary directory, so what the program keeps there
        // (the history read below) is removed by cleanup before the next test.
        qputenv("XDG_DATA_HOME", data.filePath("share").toLocal8Bit());
        QVERIFY(fx.open());
        fx.set_level(0);
        // Level 0 is set before the tab is shown, so the first tab is laid out at that level.
        QVERIFY(fx.show_tab(MAIN)); // the serial number names the history
        // Item 179 is the factor the proving writes. The density is held fixed so every run's mean
        // is known: 0.8765.
        fx.sim->set_item_text(179, "1.0020");
        fx.sim->set_item_text(DENSITY_ITEM, "0.8765");
    }
    void cleanup()
    {
        // The dialog no longer deletes itself on close, so this is the only place it is freed.
        delete dialog;
        dialog = nullptr;
        fx.close();
        // Clears the history so that a_proving_is_one_change_set_with_its_runs can count exactly
        // one change set.
        QDir(data.filePath("share")).removeRecursively();
    }

    void the_button_follows_the_factor_level_data();
    void the_button_follows_the_factor_level();
    void bad_input_is_marked_and_not_written_data();
    void bad_input_is_marked_and_not_written();
    void a_proving_is_one_change_set_with_its_runs();
    void after_a_write_check_runs_never_take_it_back();
};

bool TestProvingDialog::open_dialog()
{
    auto *button = fx.widget<QPushButton>("prove_button");
    if (!button || !button->isEnabled())
        return false;
    button->click();
    // Searched for under the main window, since the click creates the dialog there.
    dialog = fx.w->findChild<ProvingDialog *>();
    if (!dialog)
        return false;
    // The tests read the dialog after Esc closes it and delete it themselves in cleanup. Deleting
    // on close would leave the pointer dangling.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto *present = in_dialog<QLabel>("proving_present_factor");
    // The processor holds single precision, so 1.0020 reads back as 1.00199997… and the label is
    // checked for "1.00199". Up to REPLY_MS is allowed for the read.
    return QTest::qWaitFor([&] { return dialog->proving()->present_known(); },
                           link_check::REPLY_MS) &&
           present->text().contains("1.00199");
}

bool TestProvingDialog::run_and_accept(const QString &density, const QString &unit)
{
    in_dialog<QPushButton>("proving_start_run")->click();
    // Waits for at least three sampling rounds, allowing four reply times.
    if (!QTest::qWaitFor([&] { return dialog->proving()->sampler()->stats().rounds >= 3; },
                         4 * link_check::REPLY_MS))
        return false;
    // The run is stopped before the pycnometer density is typed and the run accepted.
    in_dialog<QPushButton>("proving_stop_run")->click();
    in_dialog<QLineEdit>("proving_pycnometer_density")->setText(density);
    if (!unit.isEmpty())
        in_dialog<QComboBox>("proving_density_unit")->setCurrentText(unit);
    // Acceptance is judged by the number of runs growing by one, not by any message.
    const int before = dialog->proving()->runs().size();
    in_dialog<QPushButton>("proving_accept_run")->click();
    return dialog->proving()->runs().size() == before + 1;
}

void TestProvingDialog::the_button_follows_the_factor_level_data()
{
    QTest::addColumn<int>("level");
    // One row per level; every level must leave the button enabled.
    QTest::newRow("Factory") << 0;
    QTest::newRow("Administrator") << 1;
    QTest::newRow("User") << 2;
}

void TestProvingDialog::the_button_follows_the_factor_level()
{
    QFETCH(int, level);
    fx.set_level(level);
    auto *button = fx.widget<QPushButton>("prove_button");
    QVERIFY(button);
    // The label ends in the single ellipsis character, not three dots.
    QCOMPARE(button->text(), QString("Prove…"));
    // The factor's field is open to every level, and so is proving.
    QCOMPARE(button->isEnabled(), !fx.widget<QLineEdit>("DMF_value")->isReadOnly());
    // Together with the line above, this also proves the factor's field is editable at every
    // level.
    QVERIFY(button->isEnabled());
    // Optional screenshot of the Meter Proving tab at User level; it does not affect the result.
    if (level == 2 && qEnvironmentVariableIsSet("VAROLUX_PROVING_TAB_SHOT")) {
        QVERIFY(fx.show_tab(METER_PROVING));
        fx.w->grab().save(qEnvironmentVariable("VAROLUX_PROVING_TAB_SHOT"));
    }
}

void TestProvingDialog::bad_input_is_marked_and_not_written_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("not a number") << "dense"
                                  << "not a number";
    // Zero and negative input are refused for the same reason.
    QTest::newRow("zero") << "0"
                          << "greater than 0";
    QTest::newRow("negative") << "-0.8780"
                              << "greater than 0";
}

void TestProvingDialog::bad_input_is_marked_and_not_written()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    QVERIFY(open_dialog());
    // The refused input leaves the run count unchanged, so run_and_accept returns false.
    QVERIFY(!run_and_accept(typed));
    auto *state = in_dialog<QLabel>("proving_accept_state");
    // On failure, the label's text is printed.
    QVERIFY2(state->text().startsWith("Not accepted") && state->text().contains(reason),
             qPrintable(state->text()));
    // Marked by a colour in its style sheet.
    QVERIFY(state->styleSheet().contains("color"));
    QCOMPARE(in_dialog<QTableWidget>("proving_runs")->rowCount(), 0);
    auto *write = in_dialog<QPushButton>("proving_write");
    QVERIFY(!write->isEnabled());
    QVERIFY(in_dialog<QLabel>("proving_write_result")->text().contains("Nothing to write"));
    // A click on a disabled button does nothing. settle then lets any frame go out before the
    // write count is checked.
    write->click();
    QVERIFY(fx.settle());
    QCOMPARE(writes(), 0);
}

void TestProvingDialog::a_proving_is_one_change_set_with_its_runs()
{
    QVERIFY(open_dialog());
    // First run: a pycnometer density of 0.8780 against the meter's 0.8765 gives a ratio of
    // 1.0017114.
    QVERIFY(run_and_accept("0.8780"));
    // One run of two: nothing to write yet.
    QVERIFY(!in_dialog<QPushButton>("proving_write")->isEnabled());
    // 878.1 kg/m³ is 0.8781 g/cm³, a ratio of 1.0018254. The mean is 1.0017684; times 1.0020 that
    // gives 1.0037719, which is written with four decimals as 1.0038.
    QVERIFY(run_and_accept("878.1", "kg / m^3"));
    QCOMPARE(in_dialog<QTableWidget>("proving_runs")->rowCount(), 2);
    QVERIFY(in_dialog<QLineEdit>("proving_new_factor")->text().startsWith("1.00377"));
    QVERIFY2(in_dialog<QLabel>("proving_written")->text().startsWith("1.0038"),
             qPrintable(in_dialog<QLabel>("proving_written")->text()));

    if (qEnvironmentVariableIsSet("VAROLUX_PROVING_SHOT")) {
        // As the user sees it: the size it opened at, and where on the screen.
        dialog->grab().save(qEnvironmentVariable("VAROLUX_PROVING_SHOT"));
        if (QScreen *screen = dialog->screen())
            screen->grabWindow(0).save(qEnvironmentVariable("VAROLUX_PROVING_SHOT") +
                                       ".screen.png");
    }

    ChangeRecorder *recorder = ChangeRecorder::of(fx.w->session());
    QVERIFY(recorder);
    // The spies are made before the click so neither signal can be missed.
    QSignalSpy recorded(recorder, &ChangeRecorder::setRecorded);
    QSignalSpy ended(dialog->proving(), &Proving::writeEnded);
    in_dialog<QPushButton>("proving_write")->click();
    QVERIFY(ended.wait(2 * link_check::REPLY_MS));
    QVERIFY2(in_dialog<QLabel>("proving_write_result")->text().contains("confirmed"),
             qPrintable(in_dialog<QLabel>("proving_write_result")->text()));
    // The set may already be recorded when the write ends. Otherwise it waits up to a minute.
    QVERIFY(!recorded.isEmpty() || recorded.wait(60000));
    // Exactly one write, and it is for item 179.
    QCOMPARE(fx.ids('W'), QList<int>{179});
    // Compared as float because the processor holds single precision.
    QCOMPARE(float(fx.sim->item_text(179).trimmed().toDouble()), 1.0038f);

    const history::Log log = recorder->store().read(recorder->serial());
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    // Counts the "set" records and keeps the data of the last one, which must be the only one.
    int sets = 0;
    QJsonObject header;
    for (const history::Record &r : log.records)
        if (r.type() == "set") {
            ++sets;
            header = r.data;
        }
    QCOMPARE(sets, 1);
    // The set is of kind Proving, with both runs and the written text attached.
    QCOMPARE(header.value("kind").toString(), QString("Proving"));
    const QJsonObject attached = header.value("proving").toObject();
    QCOMPARE(attached.value("runs").toArray().size(), 2);
    QCOMPARE(attached.value("written").toString(), QString("1.0038"));

    const auto report = dialog->report();
    const QString text = report->toPlainText();
    QVERIFY(text.contains("1.00199997")); // the old factor stays the old one
    // The report must name both signers, the written factor, item 6 as the processor holds it, and
    // the write's state.
    for (const QString &part : {QString("Technician"), QString("Witness"), QString("1.0038"),
                                fx.sim->item_text(6).trimmed(), QString("confirmed")})
        QVERIFY2(text.contains(part), qPrintable(part));
    const QString pdf = qEnvironmentVariable("VAROLUX_PROVING_PDF", data.filePath("proving.pdf"));
    // The file dialog is replaced by the chosen path, so the test does not wait on a dialog.
    dialog->pdf_file_dialog = [&] { return pdf; };
    dialog->findChild<QPushButton *>("proving_pdf")->click();
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file begins with "%PDF-".
    QVERIFY(file.read(5) == "%PDF-");
}

QTEST_MAIN(TestProvingDialog)
// Once a factor is written, the dialog works from the factor the processor
// now holds: check runs that agree with the meter propose no change, so
// nothing is sent over the new factor; and runs are never closed away by
// Esc without a question.
void TestProvingDialog::after_a_write_check_runs_never_take_it_back()
{
    QStringList questions;
    bool answer = true;
    QVERIFY(open_dialog());
    // Records every question the dialog asks and answers with the current value of answer.
    dialog->confirm = [&](const QString &question) {
        questions << question;
        return answer;
    };
    QVERIFY(run_and_accept("0.8780"));
    // The same densities as in the previous test, so the proving writes 1.0038.
    QVERIFY(run_and_accept("0.8781"));
    QSignalSpy ended(dialog->proving(), &Proving::writeEnded);
    in_dialog<QPushButton>("proving_write")->click();
    QVERIFY(ended.wait(2 * link_check::REPLY_MS));
    QCOMPARE(fx.ids('W'), QList<int>{179});
    // Waits until the factor read back after the write is shown as the present one.
    QVERIFY(QTest::qWaitFor(
        [&] { return in_dialog<QLabel>("proving_present_factor")->text().contains("1.0038"); },
        link_check::REPLY_MS));
    // From here on, accepted runs check the new factor instead of proving it.
    QVERIFY(dialog->proving()->checking());

    // Two check runs in which the pycnometer agrees with the meter.
    QVERIFY(run_and_accept("0.8765"));
    // Ratio 1 on both runs, so the proposed factor is the present 1.0038 itself.
    QVERIFY(run_and_accept("0.8765"));
    QVERIFY2(in_dialog<QLineEdit>("proving_new_factor")->text().startsWith("1.0038"),
             qPrintable(in_dialog<QLineEdit>("proving_new_factor")->text()));
    answer = false; // whatever the dialog asks now, the user says no
    auto *write = in_dialog<QPushButton>("proving_write");
    // The write button may already be disabled. Either way, no second write may reach the
    // processor.
    if (write->isEnabled())
        write->click();
    QVERIFY(fx.settle());
    QCOMPARE(fx.ids('W'), QList<int>{179}); // still only the proving's write
    QCOMPARE(float(fx.sim->item_text(179).trimmed().toDouble()), 1.0038f);
    // The report now carries a section for the check runs.
    QVERIFY(dialog->report()->toPlainText().contains("Check runs against"));

    // Esc with runs on record asks; "no" keeps the dialog and its runs.
    dialog->show();
    // Cleared so that only the question asked by Esc is counted.
    questions.clear();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(questions.size(), 1);
    QVERIFY(dialog->isVisible());
    // The two check runs. The proving's own runs were moved into its stage at the write.
    QCOMPARE(dialog->proving()->runs().size(), 2);
    answer = true;
    // With "yes" the dialog closes. It is hidden, not deleted, since it no longer deletes itself
    // on close.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

#include "tst_proving_dialog.moc"
