// The live side of the main window without a run of real samples: the
// sample-rate fields, the sample list, the sample tick, the display frames
// and the trace colours.
#include "frames.h"
#include "link_check.h"
#include "live_rig.h"
#include "live_session.h"
#include "modal_driver.h"

#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

namespace {

// Reads the colour a picker button shows by rendering its icon at 12 by 12 pixels and sampling the
// centre pixel at (6, 6). A button with no icon gives an invalid QColor, which is what the output
// pickers are expected to give before anything is picked.
QColor icon_color(const QAbstractButton *button)
{
    const QIcon icon = button->icon();
    if (icon.isNull())
        return QColor();
    return icon.pixmap(12, 12).toImage().pixelColor(6, 6);
}

// What a display shows, compared by rendering it beside a display of the
// same make that is given `text`.
bool lcd_shows(QLCDNumber *lcd, const QString &text)
{
    // A sibling inherits the same palette and style.
    QLCDNumber ref(lcd->parentWidget());
    // Every appearance setting is copied, so the two renderings can differ only in the digits they
    // show and equal images mean equal text.
    ref.setDigitCount(lcd->digitCount());
    ref.setSegmentStyle(lcd->segmentStyle());
    ref.setFrameStyle(lcd->frameStyle());
    ref.setLineWidth(lcd->lineWidth());
    ref.setPalette(lcd->palette());
    ref.setEnabled(lcd->isEnabled());

    // A QLCDNumber given text shows only the characters its segments can draw, so the comparison
    // is made on the rendering and not on a stored string.
    ref.display(text);
    // Grabbing a hidden widget lays its window out first, and a page in a
    // scroll area may then be resized once more: the second picture is
    // taken at the size that holds.
    lcd->grab();
    // Delivers the layout and resize events that the first grab posted, so that the grab on the
    // next line sees the widget at its settled size.
    QCoreApplication::sendPostedEvents();
    const QImage shown = lcd->grab().toImage();
    // Pins the reference to the settled size of the real display, because QImage equality also
    // compares dimensions and two sizes would never match.
    ref.setMinimumSize(lcd->size());
    ref.setMaximumSize(lcd->size());
    return shown == ref.grab().toImage();
}

// Copies the ids held by the session's sample list into a QList<int>, so that QCOMPARE can check
// them against a data column in order, duplicates included.
QList<int> sample_list(const MainWindow &w)
{
    QList<int> ids;
    for (int id : w.live_page().live_session()->sample_list().ids)
        ids << id;
    return ids;
}

} // namespace

// Each test builds its own LiveRig, drives the window by setting widgets and emitting their
// signals, and replaces the file and colour dialogs with lambdas. The checks then read state back
// through live_page() and its session.
class TestLiveWindow : public QObject {
    Q_OBJECT

private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    // Each row gives the object name of the field, the text typed, the text the field must show
    // once editing finishes, and the tick interval in milliseconds expected once Run starts. The
    // row named "0.7 truncates" expects 699 and not 700, so the conversion to milliseconds cuts
    // the fraction off instead of rounding it.
    void sampleRateFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("interval");
        QTest::newRow("one second") << "DisplaySampleRate"
                                    << "1.0"
                                    << "1.0" << 1000;
        QTest::newRow("half") << "DisplaySampleRate"
                              << "0.5"
                              << "0.5" << 500;
        QTest::newRow("0.7 truncates") << "DisplaySampleRate"
                                       << "0.7"
                                       << "0.7" << 699;
        // 0 asks for rounds as fast as the line allows; the tick that
        // drives them never comes more often than the fastest round.
        QTest::newRow("negative") << "DisplaySampleRate"
                                  << "-2"
                                  << "0.0" << int(LiveSession::FASTEST_ROUND_MS);
        // Text that needs no clamping is left as typed ("0" stays "0"), while a clamped value is
        // rewritten with one decimal ("-2" becomes "0.0").
        QTest::newRow("zero") << "DisplaySampleRate"
                              << "0"
                              << "0" << int(LiveSession::FASTEST_ROUND_MS);
        // Rates above 60 seconds are clamped to 60, and the tick then follows the clamped value:
        // 60 × 1000 = 60000 ms.
        QTest::newRow("above limit") << "DisplaySampleRate"
                                     << "75"
                                     << "60.0" << 60000;
        QTest::newRow("at limit") << "DisplaySampleRate"
                                  << "60"
                                  << "60" << 60000;
        // The plot tab's own rate field is clamped the same way, but the tick still follows
        // DisplaySampleRate, which keeps its default of 1.0 and so gives 1000 ms.
        QTest::newRow("plot tab negative") << "sample_rate"
                                           << "-0.5"
                                           << "0.0" << 1000;
        QTest::newRow("plot tab above limit") << "sample_rate"
                                              << "61"
                                              << "60.0" << 1000;
    }

    void sampleRateFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, interval);

        LiveRig rig;
        // The default rate of 1.0 is checked first, because every row that edits the plot tab
        // field expects the 1000 ms tick that this default gives.
        QCOMPARE(rig.ui()->DisplaySampleRate->text(), QString("1.0"));
        // Fields are looked up by object name, so one test body can cover both the display tab
        // field and the plot tab field.
        auto *edit = rig.w->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(typed);
        // Leaving the field is simulated by emitting editingFinished; the check that follows shows
        // that clamping happens on this signal.
        emit edit->editingFinished();
        QCOMPARE(edit->text(), shown);

        // Shown but not recorded: the run starts without a file dialog.
        rig.plot_box("DensityDisplay")->setChecked(true);
        // The dialog hook records whether it was called; with nothing set to record, starting the
        // run must never call it.
        bool asked = false;
        rig.w->live_page().record_file_dialog = [&] {
            asked = true;
            return QString();
        };
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rig.w->live_page().running());
        QVERIFY(!asked);
        QCOMPARE(rig.w->live_page().live_session()->tick_interval_ms(), interval);
        // Both Run/Stop buttons are checked, because a run started from either one has to show
        // Stop on both.
        QCOMPARE(rig.ui()->runStop->text(), QString("Stop"));
        QCOMPARE(rig.ui()->displayRunStop->text(), QString("Stop"));

        // Editing during a run changes nothing until the next start.
        rig.ui()->DisplaySampleRate->setText("2");
        // setText alone does not emit editingFinished, so the running session's interval must stay
        // as it was.
        QCOMPARE(rig.w->live_page().live_session()->tick_interval_ms(), interval);

        // The run is stopped from the other button, which shows that the two buttons drive the
        // same run.
        emit rig.ui()->runStop->clicked();
        QVERIFY(!rig.w->live_page().running());
        QVERIFY(!rig.w->live_page().live_session()->running());
        // A stopped session reports an interval of 0, so the tick is expected to be off between
        // runs.
        QCOMPARE(rig.w->live_page().live_session()->tick_interval_ms(), 0);
        QCOMPARE(rig.ui()->runStop->text(), QString("Run"));
        QCOMPARE(rig.ui()->displayRunStop->text(), QString("Run"));
    }

    // A rate that is no finite number of seconds would start a run that
    // never samples; it is refused with a word, whether or not the field
    // was left before Run was clicked.
    void sampleRateThatIsNoNumberStartsNoRun_data()
    {
        // Each row pairs the typed text with whether editingFinished is emitted before Run. The
        // rows include "nan" and "inf", which number parsers can accept, and one row that leaves
        // the field untouched, so the check has to happen again on Run itself.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("field_left");
        QTest::newRow("letters") << "abc" << true;
        QTest::newRow("nan") << "nan" << true;
        QTest::newRow("nan, field not left") << "nan" << false;
        QTest::newRow("infinite") << "inf" << false;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("comma and letters") << "1,5s" << false;
    }

    void sampleRateThatIsNoNumberStartsNoRun()
    {
        QFETCH(QString, typed);
        QFETCH(bool, field_left);

        LiveRig rig;
        MainWindow &w = *rig.w;
        // The test goes no further if rig.drain() does not return true.
        QVERIFY(rig.drain());
        // show_in_frame counts frames from 1 and frame() counts them from 0, so frame 1 here is
        // the same frame as frame(0) on the next line.
        rig.show_in_frame(1, "Density");
        w.live_page().frame(0).record->setChecked(true);
        rig.ui()->DisplaySampleRate->setText(typed);
        if (field_left)
            emit rig.ui()->DisplaySampleRate->editingFinished();
        bool asked = false;
        // This hook returns a real path, so a run that got as far as the file dialog would record;
        // asked must still be false at the end.
        w.live_page().record_file_dialog = [&] {
            asked = true;
            return rig.path("never.csv");
        };
        // Frames received earlier are cleared so that the final emptiness check catches anything
        // the refused Run sent down the line.
        rig.sim.clear_received_frames();

        QString title, text;
        // The driver answers only message boxes and gives any other modal back by returning false.
        // It saves the title and text before accepting, so the wording can be checked after the
        // box has closed.
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            title = box->windowTitle();
            text = box->text();
            box->accept();
            return true;
        });
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(driver.done());
        QCOMPARE(title, QString("Sample Rate"));
        // The message has to quote the typed text exactly, so that "1,5s" can be told apart from a
        // valid rate.
        QVERIFY2(text.contains("\"" + typed + "\"") && text.contains("not a number"),
                 qPrintable(text));
        QVERIFY(!w.live_page().running());
        // A refused start may leave no session at all, so a null session counts as not running.
        QVERIFY(!w.live_page().live_session() || !w.live_page().live_session()->running());
        QVERIFY(!asked);
        QCOMPARE(rig.ui()->displayRunStop->text(), QString("Run"));
        // The item chooser of the recorded frame is still enabled, so the window's controls were
        // never locked for a run.
        QVERIFY(w.live_page().frame(0).item->isEnabled()); // nothing locked
        // Neither the line's queue nor the simulator may show any traffic from the refused start.
        QCOMPARE(w.line()->queue_length(), 0);
        QVERIFY(rig.sim.received_frames().isEmpty());
    }

    void sampleList_data()
    {
        // Rows list the plot boxes to check, the items for frames 1 onward, the 1-based frames to
        // record, the expected ids in order, the curve index of each trace (-1 for no curve) and
        // the traces that are recorded.
        QTest::addColumn<QStringList>("plotBoxes");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QList<int>>("recordFrames");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("curveOfTrace");
        QTest::addColumn<QList<int>>("recordedTraces");

        // There are eleven entries, one per trace, all with no curve; each row copies this and
        // sets the curves it expects.
        const QList<int> none{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        QList<int> curves;

        QTest::newRow("nothing selected") << QStringList() << QStringList() << QList<int>()
                                          << QList<int>() << none << QList<int>();

        curves = none;
        curves[0] = 0;
        // Density chosen in two places gives id 70 twice: the list keeps both entries, yet trace 0
        // gets only one curve.
        QTest::newRow("density on plot tab and in a frame")
            << QStringList{"DensityDisplay"} << QStringList{"Density"} << QList<int>()
            << QList<int>{70, 70} << curves << QList<int>();

        curves = none;
        curves[0] = 0;
        curves[2] = 1;
        curves[5] = 2;
        // The boxes are checked as Pressure, DT, Density, but the ids and the curve numbers (0, 1,
        // 2 for traces 0, 2, 5) follow trace order, not the order of checking.
        QTest::newRow("curves in row order")
            << QStringList{"PressureDisplay", "DTDisplay", "DensityDisplay"} << QStringList()
            << QList<int>() << QList<int>{70, 151, 242} << curves << QList<int>();

        // The outputs are read but own no trace: Density keeps its state.
        curves = none;
        curves[6] = 0;
        // Fluid Temp takes curve 0 although it is trace 6; ids 120 and 121 for the outputs join
        // the list but change no trace.
        QTest::newRow("outputs leave trace 0 alone")
            << QStringList{"FluidTempDisplay", "Output1Display", "Output2Record"} << QStringList()
            << QList<int>() << QList<int>{65, 120, 121} << curves << QList<int>();

        curves = none;
        // PeriodRecord adds id 237 and records trace 4 without plotting it. The frames add 65, 71
        // and 59, while "None" adds nothing. Only frames 2 and 3 (Fluid Temp, trace 6, and
        // Specific Gravity, trace 9) are recorded, so API Gravity in frame 4 is sampled but not
        // recorded.
        QTest::newRow("recorded frames and plot rows")
            << QStringList{"PeriodRecord"}
            << QStringList{"None", "Fluid Temp", "Specific Gravity", "API Gravity"}
            << QList<int>{2, 3} << QList<int>{237, 65, 71, 59} << curves << QList<int>{4, 6, 9};
    }

    void sampleList()
    {
        QFETCH(QStringList, plotBoxes);
        QFETCH(QStringList, frames);
        QFETCH(QList<int>, recordFrames);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, curveOfTrace);
        QFETCH(QList<int>, recordedTraces);

        LiveRig rig;
        MainWindow &w = *rig.w;
        // A previous run's flags must not survive the rebuild.
        w.live_page().create_run_parts();
        // Every trace is filled with values that no row expects (curve 7, item 999, both flags
        // set), so any field the rebuild skips makes a comparison fail.
        for (LiveTrace &t : w.live_page().live_session()->sample_list().traces) {
            t.recorded = true;
            t.plotted = true;
            t.curve_index = 7;
            t.item_id = 999;
        }
        for (const QString &name : plotBoxes)
            rig.plot_box(name)->setChecked(true);
        for (int f = 0; f < frames.size(); ++f)
            rig.show_in_frame(f + 1, frames[f]);
        for (int f : recordFrames)
            w.live_page().frame(f - 1).record->setChecked(true);

        w.live_page().build_sample_list();

        QCOMPARE(sample_list(w), ids);
        // The expected curve count is the number of traces with a curve index of 0 or more;
        // sample_list().curve_count has to match it.
        int curves = 0;
        for (int k = 0; k < TRACE_COUNT; ++k) {
            QCOMPARE(w.live_page().live_session()->sample_list().traces[k].curve_index,
                     curveOfTrace[k]);
            QCOMPARE(w.live_page().live_session()->sample_list().traces[k].plotted,
                     curveOfTrace[k] >= 0);
            QCOMPARE(w.live_page().live_session()->sample_list().traces[k].recorded,
                     recordedTraces.contains(k));
            curves += curveOfTrace[k] >= 0;
        }
        QCOMPARE(w.live_page().live_session()->sample_list().curve_count, curves);
        // Only trace 0's item_id is checked: it becomes 70 when Density is listed and 0 otherwise,
        // even after being set to 999.
        QCOMPARE(w.live_page().live_session()->sample_list().traces[0].item_id,
                 ids.contains(70) ? 70 : 0);

        // Starting a run prepares one curve per plotted trace; with nothing
        // to sample it is refused, and said so.
        w.live_page().record_file_dialog = [] { return QString(); };
        // An empty list must raise a message starting "Nothing to sample" and leave the run
        // stopped. Other modals are refused, so an unexpected dialog makes done() fail.
        if (ids.isEmpty()) {
            ModalDriver told([](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box || !box->text().startsWith("Nothing to sample"))
                    return false;
                box->accept();
                return true;
            });
            emit rig.ui()->displayRunStop->clicked();
            QVERIFY(told.done());
            QVERIFY(!w.live_page().running());
            return;
        }
        emit rig.ui()->displayRunStop->clicked();
        // The run is started and stopped again, and while it runs the plot must hold exactly one
        // curve per plotted trace.
        QCOMPARE(w.live_page().plot()->curveCount(), curves);
        emit rig.ui()->displayRunStop->clicked();
    }

    void addAllAndClearAll()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        // Frame 3 is filled and recorded beforehand, to show that Add All replaces its content and
        // also clears its record box.
        rig.show_in_frame(3, "Density");
        w.live_page().frame(2).record->setChecked(true);

        emit rig.ui()->DisplayAddAllPushButton->pressed();

        // Add All fills frames 1 to 11 in trace order, each label being the item's name in
        // capitals.
        const QStringList names{
            "Density",    "DU",        "DT",       "Frequency",        "Period",     "Pressure",
            "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity"};
        for (int f = 0; f < 11; ++f) {
            QCOMPARE(w.live_page().frame(f).item->currentText(), names[f]);
            QCOMPARE(w.live_page().frame(f).label->text(), names[f].toUpper());
            QVERIFY(w.live_page().frame(f).record->isEnabled());
            QVERIFY(!w.live_page().frame(f).record->isChecked());
            QVERIFY(w.live_page().frame(f).lcd->isEnabled());
        }
        QCOMPARE(w.live_page().frame(6).label->text(), QString("FLUID TEMP"));
        // Each item's default unit is checked; Density's unit list has four choices and the
        // temperatures start in Fahrenheit.
        QCOMPARE(w.live_page().frame(0).units->currentText(), QString("gr / cm^3"));
        QCOMPARE(w.live_page().frame(0).units->count(), 4);
        QCOMPARE(w.live_page().frame(3).units->currentText(), QString("Hz"));
        QCOMPARE(w.live_page().frame(4).units->currentText(), QString("uS"));
        QCOMPARE(w.live_page().frame(5).units->currentText(), QString("bar"));
        QCOMPARE(w.live_page().frame(6).units->currentText(), QString("Fahrenheit"));
        for (int f : {9, 10}) { // the gravities have no unit
            QCOMPARE(w.live_page().frame(f).units->count(), 0);
            QVERIFY(!w.live_page().frame(f).units->isEnabled());
        }
        // Frame 12 on the Debug tab takes no part.
        QCOMPARE(w.live_page().frame(11).item->currentText(), QString("None"));

        // A recorded frame is set up so that Clear All can be seen to uncheck and disable its
        // record box too.
        w.live_page().frame(0).record->setChecked(true);
        emit rig.ui()->DisplayClearAllPushButton->pressed();
        for (int f = 0; f < 11; ++f) {
            QCOMPARE(w.live_page().frame(f).item->currentText(), QString("None"));
            QCOMPARE(w.live_page().frame(f).label->text(), QString());
            QCOMPARE(w.live_page().frame(f).units->count(), 0);
            QVERIFY(!w.live_page().frame(f).units->isEnabled());
            QVERIFY(!w.live_page().frame(f).record->isEnabled());
            QVERIFY(!w.live_page().frame(f).record->isChecked());
            QVERIFY(!w.live_page().frame(f).lcd->isEnabled());
        }
    }

    void buttonsFillTheFirstFreeFrame()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        // Frames 1, 2 and 4 are taken, so the first free frame is frame 3, which is frame(2) once
        // counted from 0.
        rig.show_in_frame(1, "DU");
        rig.show_in_frame(2, "Pressure");
        rig.show_in_frame(4, "Period");

        emit rig.ui()->DisplayDensityPushButton->pressed();
        QCOMPARE(w.live_page().frame(2).item->currentText(), QString("Density"));
        QCOMPARE(w.live_page().frame(2).units->currentText(), QString("gr / cm^3"));
        // A second Density press skips frame 4 (Period) and fills frame 5, so the same item may
        // appear in two frames.
        emit rig.ui()->DisplayDensityPushButton->pressed();
        QCOMPARE(w.live_page().frame(4).item->currentText(), QString("Density"));
        emit rig.ui()->DisplayCaseTempPushButton->pressed();
        QCOMPARE(w.live_page().frame(5).item->currentText(), QString("Case Temp"));
        QCOMPARE(w.live_page().frame(5).label->text(), QString("CASE TEMP"));

        emit rig.ui()->DisplayAddAllPushButton->pressed();
        // With all eleven frames full the press changes nothing: frame 1 keeps Density and frame
        // 12 is never used.
        emit rig.ui()->DisplayDensityPushButton->pressed(); // every frame in use
        QCOMPARE(w.live_page().frame(0).item->currentText(), QString("Density"));
        QCOMPARE(w.live_page().frame(10).item->currentText(), QString("API Gravity"));
        QCOMPARE(w.live_page().frame(11).item->currentText(), QString("None"));
    }

    void unitChoiceSurvivesSameKind()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QComboBox *units = w.live_page().frame(0).units;
        rig.show_in_frame(1, "Density");
        units->setCurrentText("kg / m^3");

        // DT offers the same units as Density, so the chosen kg / m^3 stays, while the label
        // changes to DT.
        rig.show_in_frame(1, "DT");
        QCOMPARE(units->currentText(), QString("kg / m^3"));
        QCOMPARE(w.live_page().frame(0).label->text(), QString("DT"));

        // Pressure has a different list of five units, and changing to it resets the choice to
        // bar.
        rig.show_in_frame(1, "Pressure");
        QCOMPARE(units->count(), 5);
        QCOMPARE(units->currentText(), QString("bar"));

        // A unitless item empties and disables the unit box, but the frame can still be recorded.
        rig.show_in_frame(1, "Specific Gravity");
        QCOMPARE(units->count(), 0);
        QVERIFY(!units->isEnabled());
        QVERIFY(w.live_page().frame(0).record->isEnabled());

        // "None" disables both the record box and the display, and clears the label.
        rig.show_in_frame(1, "None");
        QVERIFY(!w.live_page().frame(0).record->isEnabled());
        QVERIFY(!w.live_page().frame(0).lcd->isEnabled());
        QCOMPARE(w.live_page().frame(0).label->text(), QString());
    }

    void liveValuesShowInTheirUnits_data()
    {
        // Each row gives an item, the unit to choose (empty for unitless items), its sample id,
        // the raw value text and the exact text the display must show. The raw values are
        // converted into the chosen unit: Fahrenheit to Celsius (212 gives 100.0, -400 gives
        // -240.0), gr / cm^3 to kg / m^3 (0.9981 gives 998.10) and Hz to kHz (1500 gives 1.5).
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("specific gravity") << "Specific Gravity"
                                          << "" << 71 << "1"
                                          << "1.00000";
        QTest::newRow("specific gravity 0.998") << "Specific Gravity"
                                                << "" << 71 << "0.998"
                                                << "0.99800";
        QTest::newRow("api gravity") << "API Gravity"
                                     << "" << 59 << "31.25"
                                     << "31.25000";
        QTest::newRow("density") << "Density"
                                 << "gr / cm^3" << 70 << "0.9981"
                                 << "0.99810";
        QTest::newRow("density kg") << "Density"
                                    << "kg / m^3" << 70 << "0.9981"
                                    << "998.10";
        QTest::newRow("fluid temp C") << "Fluid Temp"
                                      << "Celcius" << 65 << "212"
                                      << "100.0";
        QTest::newRow("pressure bar") << "Pressure"
                                      << "bar" << 242 << "14.5"
                                      << "1.000";
        QTest::newRow("pressure psi") << "Pressure"
                                      << "psi" << 242 << "14.7"
                                      << "15";
        QTest::newRow("frequency kHz") << "Frequency"
                                       << "kHz" << 60 << "1500"
                                       << "1.5";
        QTest::newRow("period") << "Period"
                                << "uS" << 237 << "455.123456"
                                << "455.123";
        // Text that does not parse as a number is shown as zero at DU's precision, "0.00000".
        QTest::newRow("not a number") << "DU"
                                      << "gr / cm^3" << 150 << "x"
                                      << "0.00000";
        // Nine characters at the item's precision: decimals give way, never
        // the sign or a leading digit.
        QTest::newRow("negative api gravity") << "API Gravity"
                                              << "" << 59 << "-21.202"
                                              << "-21.2020";
        QTest::newRow("api gravity in the hundreds") << "API Gravity"
                                                     << "" << 59 << "147.6"
                                                     << "147.6000";
        QTest::newRow("frequency of five digits") << "Frequency"
                                                  << "Hz" << 60 << "10000"
                                                  << "10000.00";
        QTest::newRow("frequency of six digits") << "Frequency"
                                                 << "Hz" << 60 << "123456.7"
                                                 << "123457.0";
        QTest::newRow("negative temperature") << "Ext Temp"
                                              << "Celcius" << 248 << "-400"
                                              << "-240.0";
        // -123456 gr / cm^3 is -123456000 kg / m^3, ten characters, and the check that the text
        // fits the display's digit count requires the display to have grown to hold the whole
        // part.
        QTest::newRow("whole part longer than the display") << "Density"
                                                            << "kg / m^3" << 70 << "-123456"
                                                            << "-123456000";
    }

    void liveValuesShowInTheirUnits()
    {
        QFETCH(QString, item);
        QFETCH(QString, unit);
        QFETCH(int, id);
        QFETCH(QString, value);
        QFETCH(QString, shown);

        LiveRig rig;
        MainWindow &w = *rig.w;
        // Frame 2 shows DU as a neighbour that must stay blank, and frame 3 shows the item under
        // test; frame(2) is therefore frame 3.
        rig.show_in_frame(2, "DU");
        rig.show_in_frame(3, item);
        if (!unit.isEmpty())
            w.live_page().frame(2).units->setCurrentText(unit);
        QCOMPARE(w.live_page().frame(2).units->currentText(), unit);
        QLCDNumber *other = w.live_page().frame(1).lcd;

        // The trace is found by item name, so the value reaches the frame that shows that item.
        w.live_page().show_display_value(id, value, w.live_page().trace_of(item));

        // Compared with a display of the same digits, so a text longer than
        // them would compare equal cut short: it has to fit.
        QVERIFY(shown.size() <= w.live_page().frame(2).lcd->digitCount());
        QVERIFY2(lcd_shows(w.live_page().frame(2).lcd, shown), qPrintable(shown));
        // Appending a digit must change the picture; otherwise an equal rendering would prove
        // nothing about the text.
        QVERIFY(
            !lcd_shows(w.live_page().frame(2).lcd, shown + "1")); // the comparison discriminates
        // A short value gives the display its own digits back.
        w.live_page().show_display_value(id, "1", w.live_page().trace_of(item));
        // After a value of "1" the display is back to its normal 8 digits, so a digit count raised
        // for a longer value does not stay.
        QCOMPARE(w.live_page().frame(2).lcd->digitCount(), 8);
        // When the id under test is DU's own (150), the neighbour shows the value too, so its
        // blankness is checked only for other ids.
        if (id != 150)
            QVERIFY(lcd_shows(other, QString()));
        QCOMPARE(rig.ui()->DisplayDateLabel->text(), QDate::currentDate().toString("MM/dd/yyyy"));
    }

    void valueWithoutFrameOnlyUpdatesTheClock()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        rig.show_in_frame(1, "DU");
        const QTime before = QTime::currentTime();
        // Ids 70, 120, 121 and 5 belong to no item shown in any frame, since only DU is shown, so
        // none may reach a display.
        for (int id : {70, 120, 121, 5})
            w.live_page().show_display_value(id, "1.5", 0);
        const QTime after = QTime::currentTime();
        QVERIFY(lcd_shows(w.live_page().frame(0).lcd, QString()));
        QCOMPARE(rig.ui()->DisplayDateLabel->text(), QDate::currentDate().toString("MM/dd/yyyy"));
        // The time of the last update, which a loaded machine may make
        // seconds after the first.
        QLCDNumber *clock = rig.ui()->DisplayClockLcdValue;
        bool shows_time_of_update = false;
        // Tries each second from the time before the updates to the time after, stopping at the
        // first match or once the time after is reached, so a clock that moved between two updates
        // still passes.
        for (QTime t = before; !shows_time_of_update; t = t.addSecs(1)) {
            shows_time_of_update = lcd_shows(clock, t.toString("HH:mm:ss"));
            if (t.toString("HH:mm:ss") == after.toString("HH:mm:ss"))
                break;
        }
        QVERIFY(shows_time_of_update);
    }

    void defaultColoursOnThePickers_data()
    {
        // Rows give the picker's object name (empty for the gravities, which have none), the trace
        // index (-1 for the outputs, which have no trace) and the expected default colour.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<int>("trace");
        QTest::addColumn<QColor>("color");
        QTest::newRow("Density") << "Density_color_picker" << 0 << QColor(Qt::white);
        QTest::newRow("DU") << "DU_color_picker" << 1 << QColor(Qt::black);
        QTest::newRow("DT") << "DT_color_picker" << 2 << QColor(Qt::red);
        QTest::newRow("Frequency") << "Frequency_color_picker" << 3 << QColor(Qt::darkRed);
        QTest::newRow("Period") << "Period_color_picker" << 4 << QColor(Qt::green);
        QTest::newRow("Pressure") << "Pressure_color_picker" << 5 << QColor(Qt::darkGreen);
        QTest::newRow("Fluid Temp") << "FluidTemp_color_picker" << 6 << QColor(Qt::blue);
        QTest::newRow("Case Temp") << "CaseTemp_color_picker" << 7 << QColor(Qt::darkBlue);
        QTest::newRow("Ext Temp") << "ExtTemp_color_picker" << 8 << QColor(Qt::cyan);
        QTest::newRow("Specific Gravity") << "" << 9 << QColor(Qt::darkCyan);
        QTest::newRow("API Gravity") << "" << 10 << QColor(Qt::magenta);
        QTest::newRow("Output 1") << "Output1_color_picker" << -1 << QColor();
        QTest::newRow("Output 2") << "Output2_color_picker" << -1 << QColor();
    }

    void defaultColoursOnThePickers()
    {
        QFETCH(QString, picker);
        QFETCH(int, trace);
        QFETCH(QColor, color);

        LiveRig rig;
        // The trace colour and the picker icon are checked separately, so rows with only one of
        // the two still run.
        if (trace >= 0)
            QCOMPARE(rig.w->live_page().trace_color(trace), color);
        if (!picker.isEmpty()) {
            auto *button = rig.w->findChild<QPushButton *>(picker);
            QVERIFY(button);
            QCOMPARE(icon_color(button), color);
        }
    }

    void settingAColourPaintsItsPicker()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        // Setting a trace colour also repaints that trace's picker icon.
        w.live_page().set_trace_color(4, Qt::yellow);
        QCOMPARE(w.live_page().trace_color(4), QColor(Qt::yellow));
        QCOMPARE(icon_color(rig.ui()->Period_color_picker), QColor(Qt::yellow));

        // The gravities have no picker; no other picker changes.
        w.live_page().set_trace_color(9, Qt::gray);
        w.live_page().set_trace_color(10, Qt::darkYellow);
        QCOMPARE(w.live_page().trace_color(9), QColor(Qt::gray));
        QCOMPARE(w.live_page().trace_color(10), QColor(Qt::darkYellow));
        QCOMPARE(icon_color(rig.ui()->Density_color_picker), QColor(Qt::white));
        QVERIFY(rig.ui()->Output1_color_picker->icon().isNull());
        QVERIFY(rig.ui()->Output2_color_picker->icon().isNull());
    }

    void pickersChangeTheirOwnColour()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QColor answer = Qt::blue;
        int asked = 0;
        // The dialog hook counts its calls and returns whatever answer holds at the time of each
        // click.
        w.live_page().color_dialog = [&] {
            ++asked;
            return answer;
        };

        rig.ui()->Period_color_picker->click();
        QCOMPARE(asked, 1);
        QCOMPARE(w.live_page().trace_color(4), QColor(Qt::blue));
        QCOMPARE(icon_color(rig.ui()->Period_color_picker), QColor(Qt::blue));

        // An invalid colour is taken as a cancelled dialog: the dialog was still asked, but trace
        // 4 and its icon keep blue.
        answer = QColor(); // cancelled
        rig.ui()->Period_color_picker->click();
        QCOMPARE(asked, 2);
        QCOMPARE(w.live_page().trace_color(4), QColor(Qt::blue));
        QCOMPARE(icon_color(rig.ui()->Period_color_picker), QColor(Qt::blue));

        answer = Qt::darkMagenta;
        // The output pickers keep their own colours in output_color() and never touch trace 0's
        // colour.
        rig.ui()->Output1_color_picker->click();
        answer = Qt::yellow;
        rig.ui()->Output2_color_picker->click();
        QCOMPARE(w.live_page().trace_color(0), QColor(Qt::white));
        QCOMPARE(icon_color(rig.ui()->Density_color_picker), QColor(Qt::white));
        QCOMPARE(icon_color(rig.ui()->Output1_color_picker), QColor(Qt::darkMagenta));
        QCOMPARE(icon_color(rig.ui()->Output2_color_picker), QColor(Qt::yellow));
        QCOMPARE(w.live_page().output_color(0), QColor(Qt::darkMagenta));

        answer = Qt::gray;
        rig.ui()->ExtTemp_color_picker->click();
        QCOMPARE(w.live_page().trace_color(8), QColor(Qt::gray));

        // The next run draws the Period curve in the picked colour.
        rig.plot_box("DensityDisplay")->setChecked(true);
        rig.plot_box("PeriodDisplay")->setChecked(true);
        // Curves follow trace order, so with Density (trace 0) and Period (trace 4) plotted,
        // Period's curve is curve 1, drawn in the picked blue for both pen and symbol.
        emit rig.ui()->displayRunStop->clicked();
        const QwtPlotCurve *period = w.live_page().plot()->curve(1);
        QVERIFY(period);
        QCOMPARE(period->pen().color(), QColor(Qt::blue));
        QCOMPARE(period->symbol()->brush().color(), QColor(Qt::blue));
        QCOMPARE(w.live_page().plot()->curve(0)->pen().color(), QColor(Qt::white));
        // Pickers are locked during the run.
        QVERIFY(!rig.ui()->Period_color_picker->isEnabled());
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rig.ui()->Period_color_picker->isEnabled());
    }
};

// QTEST_MAIN supplies main(), which creates the application object the widgets need and runs every
// private slot above as a test.
QTEST_MAIN(TestLiveWindow)
#include "test_live_window.moc"
