// Runs and the recording file: header and rows, pairing of values by
// position, files that cannot be written, and the live plot fed by the
// replies, against the simulated processor on a pseudo-terminal.
#include "live_rig.h"
#include "modal_driver.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLCDNumber>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <qwt_plot_curve.h>

namespace {

QString read_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// "Name@unit" puts Name into the next frame and selects the unit.
void set_up_frames(LiveRig &rig, const QStringList &frames, const QList<int> &recorded)
{
    for (int f = 0; f < frames.size(); ++f) {
        const QStringList parts = frames[f].split('@');
        rig.show_in_frame(f + 1, parts[0]);
        if (parts.size() > 1)
            rig.w->display_unit_combos[f]->setCurrentText(parts[1]);
    }
    for (int f : recorded)
        rig.w->display_record_boxes[f - 1]->setChecked(true);
}

// The trace index the window's reply dispatch hands on with each live id.
int trace_of(int id)
{
    static const QMap<int, int> traces{{70, 0}, {150, 1}, {151, 2}, {60, 3}, {237, 4}, {242, 5},
                                       {65, 6}, {136, 7}, {248, 8}, {71, 9}, {59, 10}};
    return traces.value(id, 0);
}

const QString ROW_TIME = QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");

} // namespace

class TestLiveRecording : public QObject {
    Q_OBJECT

private slots:
    void recordsTheProcessorsValues()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.sim.set_item_text(70, "0.9981");
        rig.sim.set_item_text(71, "0.9981");
        rig.sim.set_item_text(65, "68.5");

        set_up_frames(rig, {"Density", "Fluid Temp", "Specific Gravity", "DU"}, {1, 2, 3});
        rig.plot_box("DensityDisplay")->setChecked(true);
        rig.ui()->DisplaySampleRate->setText("0.2");
        QString file = rig.path("first.csv");
        int asked = 0;
        w.record_file_dialog = [&] {
            ++asked;
            return file;
        };

        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(asked, 1);
        QVERIFY(w.run_active);
        QCOMPARE(w.sample_timer->interval(), 200);

        // The selection is locked for the run; Run/Stop and the rate are not.
        QVERIFY(!rig.plot_box("DensityDisplay")->isEnabled());
        QVERIFY(!rig.plot_box("Output2Record")->isEnabled());
        QVERIFY(!rig.ui()->Output1_color_picker->isEnabled());
        QVERIFY(!w.display_item_combos[0]->isEnabled());
        QVERIFY(!w.display_record_boxes[0]->isEnabled());
        QVERIFY(!w.display_unit_combos[0]->isEnabled());
        QVERIFY(!w.display_item_combos[11]->isEnabled());
        QVERIFY(!rig.ui()->DisplayAddAllPushButton->isEnabled());
        QVERIFY(!rig.ui()->DisplayOutput2PushButton->isEnabled());
        QVERIFY(rig.ui()->displayRunStop->isEnabled());
        QVERIFY(rig.ui()->DisplaySampleRate->isEnabled());

        // Rows reach the disk as they complete.
        QTRY_VERIFY_WITH_TIMEOUT(read_file(file).count('\n') >= 4, 30000);
        emit rig.ui()->displayRunStop->clicked();
        const QDateTime stopped = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(!w.run_active);
        QVERIFY(w.record_values.isEmpty());
        QVERIFY(!w.record_file.isOpen());

        const QString text = read_file(file);
        QVERIFY(text.endsWith('\n'));
        QStringList lines = text.split('\n');
        lines.removeLast();
        QCOMPARE(lines.first() + '\n',
                 QString("Date/Time\t Density (gr/cc)\t Fluid Temp\t Specific Gravity\t \n"));
        // Both 0.9981s are the processor's single-precision floats, which
        // reach the window with ten significant digits.
        const QRegularExpression row("^(" + ROW_TIME +
                                     ")\t0\\.9980999827\t68\\.5\t0\\.9980999827\t$");
        for (int i = 1; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = row.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            const QDateTime at = QDateTime::fromString(m.captured(1), "MM/dd/yyyy HH:mm:ss");
            QVERIFY(at >= started && at <= stopped);
        }
        QCOMPARE(w.record_row, lines.size() - 1);

        // Each Density reply of the run became one point of its curve.
        QVERIFY(int(w.plot->curve(0)->dataSize()) >= lines.size() - 1);
        QVERIFY(qAbs(w.plot->curve(0)->sample(0).y() - 0.9981) < 1e-6);

        // Unlocked again: frames in use, and only those, offer their boxes.
        QVERIFY(rig.plot_box("DensityDisplay")->isEnabled());
        QVERIFY(w.display_record_boxes[0]->isEnabled());
        QVERIFY(w.display_item_combos[6]->isEnabled());
        QVERIFY(!w.display_record_boxes[6]->isEnabled());
        QVERIFY(!w.display_unit_combos[6]->isEnabled());

        // A second run writes a new file from row 0; the first stays as it was.
        file = rig.path("second.csv");
        w.display_record_boxes[1]->setChecked(false);
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(asked, 2);
        QTRY_VERIFY_WITH_TIMEOUT(read_file(file).count('\n') >= 3, 30000);
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(read_file(rig.path("first.csv")), text);
        const QStringList second = read_file(file).split('\n');
        QCOMPARE(second[0], QString("Date/Time\t Density (gr/cc)\t Specific Gravity\t "));
        QVERIFY(QRegularExpression("^" + ROW_TIME + "\t0\\.9980999827\t0\\.9980999827\t$")
                    .match(second[1])
                    .hasMatch());
    }

    void rowsPairValuesByPosition_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QList<int>>("recordFrames");
        QTest::addColumn<QStringList>("plotBoxes");
        QTest::addColumn<QStringList>("replies"); // "id=value"
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("rows"); // values of each row

        QTest::newRow("a lost reply shifts the pairing")
            << QStringList{"Density", "Fluid Temp"} << QList<int>{1, 2} << QStringList()
            << QStringList{"70=1.5", "65=70", "70=1.25", "70=1.75", "65=71", "65=72", "70=1.125"}
            << "Date/Time\t Density (gr/cc)\t Fluid Temp\t \n"
            << QStringList{"1.5\t70\t", "1.25\t71\t", "1.75\t72\t"};
        QTest::newRow("one trace in two units")
            << QStringList{"Density@gr / cm^3", "Density@kg / m^3"} << QList<int>{1}
            << QStringList() << QStringList{"70=1.5", "70=0.75"}
            << "Date/Time\t Density (gr/cc)\t \n"
            << QStringList{"1.5\t", "1500\t", "0.75\t", "750\t"};
        QTest::newRow("single precision on the way")
            << QStringList{"Density", "Specific Gravity", "Fluid Temp@Celcius"}
            << QList<int>{1, 2, 3} << QStringList()
            << QStringList{"70=0.9981", "71=0.9981", "65=212"}
            << "Date/Time\t Density (gr/cc)\t Fluid Temp\t Specific Gravity\t \n"
            << QStringList{"0.9980999827\t100\t0.9981\t"};
        QTest::newRow("recorded on the plot tab, shown nowhere")
            << QStringList{"DU"} << QList<int>() << QStringList{"DensityRecord", "DUDisplay"}
            << QStringList{"70=1.5", "150=1.4", "70=1.6"} << "Date/Time\t Density (gr/cc)\t \n"
            << QStringList();
        QTest::newRow("outputs never reach the recording")
            << QStringList{"Density"} << QList<int>{1} << QStringList{"Output1Record"}
            << QStringList{"120=12.5", "121=4", "70=1.5"} << "Date/Time\t Density (gr/cc)\t \n"
            << QStringList{"1.5\t"};
    }

    void rowsPairValuesByPosition()
    {
        QFETCH(QStringList, frames);
        QFETCH(QList<int>, recordFrames);
        QFETCH(QStringList, plotBoxes);
        QFETCH(QStringList, replies);
        QFETCH(QString, header);
        QFETCH(QStringList, rows);

        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        set_up_frames(rig, frames, recordFrames);
        for (const QString &name : plotBoxes)
            rig.plot_box(name)->setChecked(true);
        rig.ui()->DisplaySampleRate->setText("60"); // no tick during the test
        const QString file = rig.path("pairs.csv");
        w.record_file_dialog = [&] { return file; };

        emit rig.ui()->displayRunStop->clicked();
        for (const QString &reply : replies) {
            const QStringList parts = reply.split('=');
            const int id = parts[0].toInt();
            w.updateDisplayPageLCDValues2(id, parts[1], trace_of(id));
        }

        // Every completed row is on the disk before the run stops.
        const QString during = read_file(file);
        QVERIFY(during.startsWith(header));
        QStringList lines = during.mid(header.size()).split('\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QVERIFY2(QRegularExpression("^" + ROW_TIME + "\t" +
                                        QRegularExpression::escape(rows[i]) + "$")
                         .match(lines[i])
                         .hasMatch(),
                     qPrintable(lines[i]));
        }

        emit rig.ui()->displayRunStop->clicked();
        // Values after the stop go nowhere.
        w.updateDisplayPageLCDValues2(70, "9", 0);
        w.updateDisplayPageLCDValues2(65, "9", 6);
        QCOMPARE(read_file(file), during);
    }

    void closingDuringARunKeepsTheRows()
    {
        LiveRig rig;
        QVERIFY(rig.drain());
        set_up_frames(rig, {"Pressure@psi"}, {1});
        rig.ui()->DisplaySampleRate->setText("60");
        const QString file = rig.path("closed.csv");
        rig.w->record_file_dialog = [&] { return file; };
        emit rig.ui()->runStop->clicked();
        rig.w->updateDisplayPageLCDValues2(242, "120.25", 5);
        rig.w.reset();
        const QString text = read_file(file);
        QVERIFY2(QRegularExpression("^Date/Time\t Pressure \\(psi\\)\t \n" + ROW_TIME +
                                    "\t120\\.25\t\n$")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    void noRecordedTraceNeedsNoFile()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.sim.set_item_text(242, "120");
        set_up_frames(rig, {"Pressure@psi"}, {});
        rig.ui()->DisplaySampleRate->setText("0.1");
        bool asked = false;
        w.record_file_dialog = [&] {
            asked = true;
            return rig.path("never.csv");
        };
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(w.run_active);
        QTRY_COMPARE_WITH_TIMEOUT(w.display_lcds[0]->intValue(), 120, 30000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(!asked);
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.csv"}), QStringList());
    }

    void fileProblemsLeaveTheRunGoing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("warned");
        QTest::newRow("dialog cancelled") << QString() << false;
        QTest::newRow("file cannot be opened") << "missing-folder/data.csv" << true;
    }

    void fileProblemsLeaveTheRunGoing()
    {
        QFETCH(QString, answer);
        QFETCH(bool, warned);

        LiveRig rig;
        MainWindow &w = *rig.w;
        set_up_frames(rig, {"Density"}, {1});
        rig.ui()->DisplaySampleRate->setText("60");
        w.record_file_dialog = [&] { return answer.isEmpty() ? answer : rig.path(answer); };

        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalDriver driver([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            title = box->windowTitle();
            icon = box->icon();
            box->reject();
            return true;
        });
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(driver.done(), warned);
        if (warned) {
            QCOMPARE(title, QString("Save Data"));
            QCOMPARE(icon, QMessageBox::Warning);
        }
        QVERIFY(w.run_active);
        QVERIFY(w.sample_timer->isActive());
        QVERIFY(!w.record_file.isOpen());

        // Values still arrive and are shown; nothing is written anywhere.
        w.updateDisplayPageLCDValues2(70, "1.25", 0);
        w.updateDisplayPageLCDValues2(70, "1.5", 0);
        QCOMPARE(w.display_lcds[0]->value(), 1.5);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(!w.run_active);
        QCOMPARE(QDir(rig.dir.path()).entryList({"*.csv"}), QStringList());
    }

    void repliesFeedTheirCurves()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        rig.plot_box("DensityDisplay")->setChecked(true);
        rig.plot_box("DTDisplay")->setChecked(true);
        rig.plot_box("Output1Display")->setChecked(true);
        rig.ui()->DisplaySampleRate->setText("60");
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(w.plot->curveCount(), 2);

        w.updateDisplayPageLCDValues2(151, "0.8", 2);
        w.updateDisplayPageLCDValues2(70, "1.25", 0);
        w.updateDisplayPageLCDValues2(120, "5", 0); // Output 1 owns no curve
        w.updateDisplayPageLCDValues2(65, "70", 6); // not plotted
        w.updateDisplayPageLCDValues2(70, "1.5", 0);

        QCOMPARE(int(w.plot->curve(0)->dataSize()), 2);
        QCOMPARE(w.plot->curve(0)->sample(0), QPointF(0, 1.25));
        QCOMPARE(w.plot->curve(0)->sample(1), QPointF(1, 1.5));
        QCOMPARE(int(w.plot->curve(1)->dataSize()), 1);
        QCOMPARE(w.plot->curve(1)->sample(0), QPointF(0, 0.8));

        emit rig.ui()->displayRunStop->clicked();
        w.updateDisplayPageLCDValues2(70, "2", 0);
        // Stopping keeps the curves; later replies add nothing.
        QCOMPARE(w.plot->curveCount(), 2);
        QCOMPARE(int(w.plot->curve(0)->dataSize()), 2);
    }
};

QTEST_MAIN(TestLiveRecording)
#include "test_live_recording.moc"
