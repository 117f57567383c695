// Runs and the recording file: header and rows, one row per sample round,
// files that cannot be written, and the live plot fed by the replies,
// against the simulated processor on a pseudo-terminal.
#include "configuration_commands.h"
#include "link_check.h"
#include "live_rig.h"
#include "modal_driver.h"
#include "recorder.h"
#include "run_indicators.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLCDNumber>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <functional>
#include <qwt_plot_curve.h>
#include <random>
#include <thread>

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
            rig.w->live_page().frame(f).units->setCurrentText(parts[1]);
    }
    for (int f : recorded)
        rig.w->live_page().frame(f - 1).record->setChecked(true);
}

const QString ROW_TIME = QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d");

bool is_live_id(int id)
{
    return QList<int>{70, 150, 151, 60, 237, 242, 65, 136, 248, 71, 59, 120, 121}.contains(id);
}

// Item id of a request frame (0x01 '1' 'A'|'W' d2 d3 d1 ... CR), or -1.
int frame_id(const QByteArray &frame, char *command)
{
    const int at = frame.indexOf('\x01');
    if (at < 0 || frame.size() < at + 6 || frame[at + 1] != '1')
        return -1;
    *command = frame[at + 2];
    const QByteArray digits = QByteArray(1, frame[at + 5]) + frame.mid(at + 3, 2);
    bool ok = false;
    const int id = digits.toInt(&ok, 16);
    return ok ? id : -1;
}

QList<int> frame_ids(const QList<QByteArray> &frames, char wanted)
{
    QList<int> ids;
    for (const QByteArray &frame : frames) {
        char command = 0;
        const int id = frame_id(frame, &command);
        if (id >= 0 && command == wanted)
            ids.append(id);
    }
    return ids;
}

// Which of the next `requests` reads of live values the simulated processor
// drops after set_random_seed(seed) with drop share `share`: each such read
// draws the tube period's jitter and then the drop from one generator.
QVector<bool> dropped_replies(uint32_t seed, double share, int requests)
{
    std::mt19937 rng(seed);
    QVector<bool> dropped;
    for (int i = 0; i < requests; ++i) {
        std::uniform_real_distribution<double>(0.0, 1.0)(rng); // jitter
        dropped.append(std::uniform_real_distribution<double>(0.0, 1.0)(rng) < share);
    }
    return dropped;
}

// A seed with which exactly one of the first `requests` replies is
// dropped, and that one lies in [from, to); 0 when none is found.
uint32_t seed_dropping_one(double share, int from, int to, int requests)
{
    for (uint32_t seed = 1; seed < 100000; ++seed) {
        const QVector<bool> d = dropped_replies(seed, share, requests);
        const int at = int(d.indexOf(true));
        if (d.count(true) == 1 && at >= from && at < to)
            return seed;
    }
    return 0;
}

// The simulated processor's log of requests with the wall-clock times
// between which each arrived, taken on a thread of its own so that the
// window's work never delays it.
class SimLog {
public:
    struct Entry {
        QByteArray frame;
        QDateTime before; // it had not arrived yet
        QDateTime seen;   // it had arrived
    };

    explicit SimLog(SimulatedProcessor &sim) : sim_(sim)
    {
        sim_.take_received_frames();
        thread_ = std::thread([this] {
            while (running_) {
                take();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~SimLog() { finish(); }

    // Stops logging and returns what was logged, including what arrived
    // while the thread last slept (a loaded machine may not have run it
    // since).
    QList<Entry> finish()
    {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
            take();
        }
        return entries_;
    }

private:
    void take()
    {
        const QDateTime start = QDateTime::currentDateTime();
        const QList<QByteArray> frames = sim_.take_received_frames();
        const QDateTime seen = QDateTime::currentDateTime();
        for (const QByteArray &frame : frames)
            entries_.append({frame, before_, seen});
        before_ = start;
    }

    SimulatedProcessor &sim_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    // Touched by the thread until it is joined.
    QList<Entry> entries_;
    QDateTime before_ = QDateTime::currentDateTime(); // nothing had arrived yet
};

} // namespace

class TestLiveRecording : public QObject {
    Q_OBJECT

private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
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
        w.live_page().record_file_dialog = [&] {
            ++asked;
            return file;
        };

        const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(asked, 1);
        QVERIFY(w.live_page().running());
        QCOMPARE(w.live_page().live_session()->tick_interval_ms(), 200);

        // The selection is locked for the run; Run/Stop and the rate are not.
        QVERIFY(!rig.plot_box("DensityDisplay")->isEnabled());
        QVERIFY(!rig.plot_box("Output2Record")->isEnabled());
        QVERIFY(!rig.ui()->Output1_color_picker->isEnabled());
        QVERIFY(!w.live_page().frame(0).item->isEnabled());
        QVERIFY(!w.live_page().frame(0).record->isEnabled());
        QVERIFY(!w.live_page().frame(0).units->isEnabled());
        QVERIFY(!w.live_page().frame(11).item->isEnabled());
        QVERIFY(!rig.ui()->DisplayAddAllPushButton->isEnabled());
        QVERIFY(!rig.ui()->DisplayOutput2PushButton->isEnabled());
        QVERIFY(rig.ui()->displayRunStop->isEnabled());
        QVERIFY(rig.ui()->DisplaySampleRate->isEnabled());

        // Rows reach the disk as they complete.
        QTRY_VERIFY_WITH_TIMEOUT(read_file(file).count('\n') >= 4, 30000);
        emit rig.ui()->displayRunStop->clicked();
        const QDateTime stopped = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(!w.live_page().running());
        QVERIFY(!w.live_page().record_file().isOpen());

        const QString text = read_file(file);
        QVERIFY(text.endsWith('\n'));
        QStringList lines = text.split('\n');
        lines.removeLast();
        // Each column says the unit its values are in.
        QCOMPARE(lines.first() + '\n',
                 QString("Date/Time\t Density (gr/cc)\t Fluid Temp (Fahrenheit)\t "
                         "Specific Gravity\t \n"));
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
        QCOMPARE(w.live_page().rows_recorded(), lines.size() - 1);

        // Each Density reply of the run became one point of its curve.
        QVERIFY(int(w.live_page().plot()->curve(0)->dataSize()) >= lines.size() - 1);
        QVERIFY(qAbs(w.live_page().plot()->curve(0)->sample(0).y() - 0.9981) < 1e-6);

        // Unlocked again: frames in use, and only those, offer their boxes.
        QVERIFY(rig.plot_box("DensityDisplay")->isEnabled());
        QVERIFY(w.live_page().frame(0).record->isEnabled());
        QVERIFY(w.live_page().frame(6).item->isEnabled());
        QVERIFY(!w.live_page().frame(6).record->isEnabled());
        QVERIFY(!w.live_page().frame(6).units->isEnabled());

        // A second run writes a new file from row 0; the first stays as it was.
        file = rig.path("second.csv");
        w.live_page().frame(1).record->setChecked(false);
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

    void rowsHoldTheirRoundsValues_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QList<int>>("recordFrames");
        QTest::addColumn<QStringList>("plotBoxes");
        // One entry per sample round: the processor's values for it
        // ("id=value"), and "lost" when the round's first reply is late
        // beyond the link's watchdog.
        QTest::addColumn<QStringList>("rounds");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("rows"); // values of each row

        QTest::newRow("a lost reply leaves its field empty")
            << QStringList{"Fluid Temp", "Density"} << QList<int>{1, 2} << QStringList()
            << QStringList{"65=70 70=1.5", "lost 65=71 70=1.25", "65=72 70=1.75"}
            << "Date/Time\t Density (gr/cc)\t Fluid Temp (Fahrenheit)\t \n"
            << QStringList{"1.5\t70\t", "1.25\t\t", "1.75\t72\t"};
        QTest::newRow("one trace in two units is two columns")
            << QStringList{"Density@gr / cm^3", "Density@kg / m^3"} << QList<int>{1, 2}
            << QStringList() << QStringList{"70=1.5", "70=0.75"}
            << "Date/Time\t Density (gr/cc)\t Density (kg / m^3)\t \n"
            << QStringList{"1.5\t1500\t", "0.75\t750\t"};
        QTest::newRow("a frame not ticked records nothing")
            << QStringList{"Density@gr / cm^3", "Density@kg / m^3"} << QList<int>{2}
            << QStringList() << QStringList{"70=1.5"} << "Date/Time\t Density (kg / m^3)\t \n"
            << QStringList{"1500\t"};
        QTest::newRow("headers name the unit shown")
            << QStringList{"Case Temp", "Pressure@bar", "Fluid Temp@Celcius"} << QList<int>{1, 2, 3}
            << QStringList() << QStringList{"242=14.5038 65=212 136=68.5"}
            << "Date/Time\t Pressure (bar)\t Fluid Temp (Celcius)\t Case Temp (Fahrenheit)\t \n"
            << QStringList{"1\t100\t68.5\t"};
        QTest::newRow("single precision on the way")
            << QStringList{"Density", "Specific Gravity", "Fluid Temp@Celcius"}
            << QList<int>{1, 2, 3} << QStringList() << QStringList{"70=0.9981 71=0.9981 65=212"}
            << "Date/Time\t Density (gr/cc)\t Fluid Temp (Celcius)\t Specific Gravity\t \n"
            << QStringList{"0.9980999827\t100\t0.9980999827\t"};
        QTest::newRow("recorded on the plot tab: the processor's unit")
            << QStringList{"DU"} << QList<int>() << QStringList{"DensityRecord", "DUDisplay"}
            << QStringList{"70=1.5 150=1.4", "70=1.625 150=1.4"}
            << "Date/Time\t Density (gr/cc)\t \n"
            << QStringList{"1.5\t", "1.625\t"};
        QTest::newRow("outputs never reach the recording")
            << QStringList{"Density"} << QList<int>{1} << QStringList{"Output1Record"}
            << QStringList{"120=12.5 70=1.5"} << "Date/Time\t Density (gr/cc)\t \n"
            << QStringList{"1.5\t"};
    }

    // Each sample round of the run writes one row with the values that
    // arrived in it, against the simulated processor.
    void rowsHoldTheirRoundsValues()
    {
        QFETCH(QStringList, frames);
        QFETCH(QList<int>, recordFrames);
        QFETCH(QStringList, plotBoxes);
        QFETCH(QStringList, rounds);
        QFETCH(QString, header);
        QFETCH(QStringList, rows);

        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        set_up_frames(rig, frames, recordFrames);
        for (const QString &name : plotBoxes)
            rig.plot_box(name)->setChecked(true);
        rig.ui()->DisplaySampleRate->setText("60"); // rounds only when the test asks
        const QString file = rig.path("rounds.csv");
        w.live_page().record_file_dialog = [&] { return file; };

        auto prepare = [&rig](const QString &round) {
            for (const QString &token : round.split(' ')) {
                if (token == "lost") {
                    SimulatedProcessor::Faults late;
                    late.reply_delay_ms = 3000; // beyond the link's 2.5 s
                    late.delayed_replies = 1;
                    rig.sim.set_faults(late);
                    continue;
                }
                const QStringList parts = token.split('=');
                rig.sim.set_item_text(parts[0].toInt(), parts[1]);
            }
        };
        prepare(rounds[0]);
        emit rig.ui()->displayRunStop->clicked(); // the first round goes at once
        QVERIFY(rig.rounds_done(1));
        for (int i = 1; i < rounds.size(); ++i) {
            prepare(rounds[i]);
            w.live_page().live_session()->tick();
            QVERIFY(w.live_page().live_session()->round_open());
            QVERIFY(rig.rounds_done(i + 1));
        }
        QCOMPARE(w.live_page().live_session()->rounds(), rounds.size());

        // Every row is on the disk before the run stops.
        const QString during = read_file(file);
        QVERIFY2(during.startsWith(header), qPrintable(during));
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
        QCOMPARE(w.live_page().rows_recorded(), rows.size());

        emit rig.ui()->displayRunStop->clicked();
        // Values after the stop go nowhere.
        w.live_page().show_display_value(70, "9", 0);
        w.live_page().show_display_value(65, "9", 6);
        QCOMPARE(read_file(file), during);
    }

    void closingDuringARunKeepsTheRows()
    {
        LiveRig rig;
        QVERIFY(rig.drain());
        rig.sim.set_item_text(242, "120.25");
        set_up_frames(rig, {"Pressure@psi"}, {1});
        rig.ui()->DisplaySampleRate->setText("60");
        const QString file = rig.path("closed.csv");
        rig.w->live_page().record_file_dialog = [&] { return file; };
        emit rig.ui()->runStop->clicked();
        QTRY_VERIFY_WITH_TIMEOUT(read_file(file).count('\n') == 2, 30000);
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
        w.live_page().record_file_dialog = [&] {
            asked = true;
            return rig.path("never.csv");
        };
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(w.live_page().running());
        QTRY_COMPARE_WITH_TIMEOUT(w.live_page().frame(0).lcd->intValue(), 120, 30000);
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
        w.live_page().record_file_dialog = [&] {
            return answer.isEmpty() ? answer : rig.path(answer);
        };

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
        QVERIFY(w.live_page().running());
        QVERIFY(w.live_page().live_session()->running());
        QVERIFY(!w.live_page().record_file().isOpen());

        // Values still arrive and are shown; nothing is written anywhere.
        rig.sim.set_item_text(70, "1.5");
        w.live_page().live_session()->tick();
        QTRY_COMPARE_WITH_TIMEOUT(w.live_page().frame(0).lcd->value(), 1.5, 30000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(!w.live_page().running());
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
        rig.sim.set_item_text(70, "1.125");
        rig.sim.set_item_text(151, "0.75");
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(w.live_page().plot()->curveCount(), 2);
        // The run's first round: one point on each curve.
        QVERIFY(rig.rounds_done(1));
        QCOMPARE(int(w.live_page().plot()->curve(0)->dataSize()), 1);
        QCOMPARE(w.live_page().plot()->curve(0)->sample(0), QPointF(0, 1.125));
        QCOMPARE(int(w.live_page().plot()->curve(1)->dataSize()), 1);

        w.live_page().show_display_value(151, "0.8", 2);
        w.live_page().show_display_value(70, "1.25", 0);
        w.live_page().show_display_value(120, "5", 0); // Output 1 owns no curve
        w.live_page().show_display_value(65, "70", 6); // not plotted
        w.live_page().show_display_value(70, "1.5", 0);

        QCOMPARE(int(w.live_page().plot()->curve(0)->dataSize()), 3);
        QCOMPARE(w.live_page().plot()->curve(0)->sample(1), QPointF(1, 1.25));
        QCOMPARE(w.live_page().plot()->curve(0)->sample(2), QPointF(2, 1.5));
        QCOMPARE(int(w.live_page().plot()->curve(1)->dataSize()), 2);
        QCOMPARE(w.live_page().plot()->curve(1)->sample(0), QPointF(0, 0.75));
        QCOMPARE(w.live_page().plot()->curve(1)->sample(1), QPointF(1, 0.8));

        emit rig.ui()->displayRunStop->clicked();
        w.live_page().show_display_value(70, "2", 0);
        // Stopping keeps the curves; later replies add nothing.
        QCOMPARE(w.live_page().plot()->curveCount(), 2);
        QCOMPARE(int(w.live_page().plot()->curve(0)->dataSize()), 3);
    }

    // A run of ten rounds at 1 s in which the processor drops one reply
    // (its drop option with a fixed seed): one row per round, the lost value
    // an empty field in its own round's row, every other row complete, and
    // each row's time within its round as the processor's log shows it.
    void tenRoundsWithOneLostReplyLineUpWithTheProcessor()
    {
        constexpr double SHARE = 0.05;
        constexpr int ROUNDS = 10;
        const QList<int> ids{70, 65, 242}; // frames 1 .. 3, in sample order
        // Columns in trace order: Density, Pressure, Fluid Temp.
        const QMap<int, int> column_of{{70, 0}, {242, 1}, {65, 2}};
        const uint32_t seed = seed_dropping_one(SHARE, 3 * 2, 3 * 6, 3 * (ROUNDS + 5));
        QVERIFY2(seed != 0, "no seed drops exactly one reply in the rounds wanted");
        const QVector<bool> drops = dropped_replies(seed, SHARE, 3 * ROUNDS);
        const int lost_request = int(drops.indexOf(true));

        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        rig.w->display_timer()->stop(); // keeps the link's lost count for the end
        set_up_frames(rig, {"Density", "Fluid Temp", "Pressure@psi"}, {1, 2, 3});
        rig.ui()->DisplaySampleRate->setText("1.0");
        const QString file = rig.path("ten.csv");
        w.live_page().record_file_dialog = [&] { return file; };

        SimLog log(rig.sim);
        rig.sim.set_random_seed(seed);
        SimulatedProcessor::Faults faults;
        faults.drop_share = SHARE;
        rig.sim.set_faults(faults);
        const QDateTime started = QDateTime::currentDateTime();
        const uint32_t lost_before = w.line()->lost_count();
        emit rig.ui()->displayRunStop->clicked();

        // What is held for the recording stays one row, all run long.
        QDeadlineTimer deadline(180000);
        while (!(w.live_page().live_session()->rounds() >= ROUNDS &&
                 !w.live_page().live_session()->round_open())) {
            QVERIFY(!deadline.hasExpired());
            QVERIFY(w.live_page().recorder()->held_values() <= ids.size());
            QTest::qWait(20);
        }
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rig.drain());
        const QList<SimLog::Entry> received = log.finish();

        QStringList lines = read_file(file).split('\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.takeFirst(), QString("Date/Time\t Density (gr/cc)\t Pressure (psi)\t "
                                            "Fluid Temp (Fahrenheit)\t "));
        const int rounds = w.live_page().live_session()->rounds();
        QCOMPARE(lines.size(), rounds);
        QCOMPARE(received.size(), 3 * rounds);
        QCOMPARE(w.line()->lost_count() - lost_before, 1u);

        qInfo("Recording (first lines) beside the requests the processor received:");
        const QRegularExpression row("^(" + ROW_TIME + ")\t([^\t]*)\t([^\t]*)\t([^\t]*)\t$");
        for (int r = 0; r < rounds; ++r) {
            // The round's requests, in sample order.
            for (int k = 0; k < 3; ++k) {
                char command = 0;
                QCOMPARE(frame_id(received[3 * r + k].frame, &command), ids[k]);
                QCOMPARE(command, 'A');
            }
            const QRegularExpressionMatch m = row.match(lines[r]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[r]));
            for (int k = 0; k < 3; ++k) {
                const bool lost = 3 * r + k == lost_request;
                const QString field = m.captured(2 + column_of[ids[k]]);
                QVERIFY2(
                    field.isEmpty() == lost,
                    qPrintable(QString("round %1, item %2: \"%3\"").arg(r).arg(ids[k]).arg(field)));
            }
            // The row's time is its round's: not before the previous round
            // was on the line, not after the processor had this round's
            // first request.
            const QDateTime at = QDateTime::fromString(m.captured(1), "MM/dd/yyyy HH:mm:ss");
            const QDateTime earliest = r == 0 ? started : received[3 * r - 1].before;
            const QDateTime first_seen = received[3 * r].seen;
            QVERIFY2(at <= first_seen && at.addSecs(1) > earliest,
                     qPrintable(QString("row %1 at %2, round on the line between %3 and %4")
                                    .arg(r)
                                    .arg(m.captured(1), earliest.toString("HH:mm:ss.zzz"),
                                         first_seen.toString("HH:mm:ss.zzz"))));
            if (r < 6)
                qInfo("  %s   | processor: requests %d, %d, %d by %s%s", qPrintable(lines[r]),
                      ids[0], ids[1], ids[2], qPrintable(first_seen.toString("HH:mm:ss.zzz")),
                      r == lost_request / 3
                          ? qPrintable(QString(" (reply to %1 dropped)").arg(ids[lost_request % 3]))
                          : "");
        }
    }

    // A configuration save during a fast run finishes: no round starts
    // while its reads are on the line, the Run/Stop area says why, and
    // sampling goes on afterwards.
    void saveDuringAFastRunFinishes()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        emit rig.ui()->DisplayAddAllPushButton->pressed();
        rig.ui()->DisplaySampleRate->setText("0");
        emit rig.ui()->displayRunStop->clicked();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= 3, 60000);

        SimulatedProcessor::Faults slow; // the save's reads take a while
        slow.reply_delay_ms = 10;
        rig.sim.set_faults(slow);
        rig.sim.clear_received_frames();
        const QString file = rig.path("during-run.xml");
        w.configuration().save_file_dialog = [&] { return file; };
        w.configuration().save_configuration();
        QVERIFY(w.configuration().save_running());
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().run_indicators()->note_label()->text() == "Paused" &&
                                     w.live_page().run_indicators()->note_label()->toolTip() ==
                                         "Paused: saving the configuration",
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.configuration().save_running(), 120000);
        QCOMPARE(w.configuration().save_result(), QString(". Save complete.."));
        QVERIFY(QFileInfo(file).size() > 0);

        rig.sim.set_faults(SimulatedProcessor::Faults());
        const int after_save = w.live_page().live_session()->rounds();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= after_save + 3, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().run_indicators()->note_label()->isHidden(), 60000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rig.drain());

        // Between the save's first and last read, the processor was asked
        // for no live value that the save itself does not read.
        const QList<int> save_ids = w.configuration().save_read_ids();
        const QList<int> reads = frame_ids(rig.sim.received_frames(), 'A');
        int first = -1, last = -1;
        for (int i = 0; i < reads.size(); ++i) {
            if (save_ids.contains(reads[i]) && !is_live_id(reads[i])) {
                last = i;
                if (first < 0)
                    first = i;
            }
        }
        QVERIFY(first >= 0);
        for (int i = first; i <= last; ++i)
            QVERIFY2(!is_live_id(reads[i]) || save_ids.contains(reads[i]),
                     qPrintable(QString("live read of %1 amid the save").arg(reads[i])));
        QVERIFY(last < reads.size() - 1); // rounds came after
    }

    // An upload during a run goes out whole before the next round.
    void uploadDuringARunGoesOutBeforeTheNextRound()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        const QString file = rig.path("upload.xml");
        w.configuration().save_file_dialog = [&] { return file; };
        w.configuration().save_configuration();
        QTRY_VERIFY_WITH_TIMEOUT(!w.configuration().save_running(), 60000);
        QVERIFY(QFileInfo(file).size() > 0);

        emit rig.ui()->DisplayAddAllPushButton->pressed();
        rig.ui()->DisplaySampleRate->setText("0");
        emit rig.ui()->displayRunStop->clicked();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= 3, 60000);

        rig.sim.clear_received_frames();
        // An upload writes at the level in force: all of the file at Factory.
        w.enter_level(0);
        w.configuration().load_file_dialog = [&] { return file; };
        ModalDriver confirm([](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || box->windowTitle() != "Confirm")
                return false;
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        w.configuration().load_configuration();
        QVERIFY(confirm.done());
        const int after_upload = w.live_page().live_session()->rounds();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= after_upload + 3, 60000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rig.drain());

        const QList<QByteArray> frames = rig.sim.received_frames();
        int first = -1, last = -1;
        for (int i = 0; i < frames.size(); ++i) {
            char command = 0;
            if (frame_id(frames[i], &command) >= 0 && command == 'W') {
                last = i;
                if (first < 0)
                    first = i;
            }
        }
        QVERIFY(first >= 0 && last - first > 40);
        for (int i = first; i <= last; ++i) {
            char command = 0;
            const int id = frame_id(frames[i], &command);
            QVERIFY2(command == 'W', qPrintable(QString("read of %1 amid the upload").arg(id)));
        }
        QVERIFY(frame_ids(frames.mid(last), 'A').size() >= 11); // sampling went on
    }

    // The rate achieved shows beside the rate asked for while a run is on;
    // 0 gives rounds back to back but never more than one per fastest round.
    void achievedRateShowsDuringARun()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        set_up_frames(rig, {"Density"}, {});
        rig.ui()->DisplaySampleRate->setText("0.2");
        emit rig.ui()->displayRunStop->clicked();
        QLabel *rate = w.live_page().run_indicators()->rate_label();
        const QRegularExpression shown("^(\\d+(\\.\\d+)?) rows/s$");
        QTRY_VERIFY_WITH_TIMEOUT(!rate->isHidden() && shown.match(rate->text()).hasMatch() &&
                                     shown.match(rate->text()).captured(1).toDouble() > 0,
                                 60000);
        QVERIFY(rate->toolTip().contains("one row every 0.2 s"));
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rate->isHidden());

        rig.ui()->DisplaySampleRate->setText("0");
        QElapsedTimer clock;
        clock.start();
        emit rig.ui()->displayRunStop->clicked();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= 20, 60000);
        const int rounds = w.live_page().live_session()->rounds();
        const qint64 elapsed = clock.elapsed();
        // A slow machine gives fewer rounds, never more.
        QVERIFY2(rounds <= elapsed / (LiveSession::FASTEST_ROUND_MS * 0.9) + 3,
                 qPrintable(QString("%1 rounds in %2 ms").arg(rounds).arg(elapsed)));
        QTRY_VERIFY_WITH_TIMEOUT(rate->toolTip().contains("as fast as the line allows"), 60000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(rate->isHidden());
    }

    // A processor that stops answering: the frames grey out with "stale"
    // in their captions and the Run/Stop area says no data comes; the
    // first value back clears it. A stopped run shows no marks.
    void staleValuesAreShown()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        set_up_frames(rig, {"Density", "Pressure@bar"}, {});
        rig.ui()->DisplaySampleRate->setText("0.2");
        emit rig.ui()->displayRunStop->clicked();
        QTRY_VERIFY_WITH_TIMEOUT(w.live_page().live_session()->rounds() >= 2, 60000);
        QLabel *note = w.live_page().run_indicators()->note_label();
        QVERIFY(!RunIndicators::is_marked(w.live_page().frame(0).lcd));
        QVERIFY(note->isHidden());
        const QColor normal = w.live_page().frame(0).lcd->palette().color(QPalette::WindowText);

        SimulatedProcessor::Faults silent;
        silent.silent = true;
        rig.sim.set_faults(silent);
        QTRY_VERIFY_WITH_TIMEOUT(RunIndicators::is_marked(w.live_page().frame(0).lcd) &&
                                     RunIndicators::is_marked(w.live_page().frame(1).lcd) &&
                                     !note->isHidden(),
                                 60000);
        QCOMPARE(w.live_page().frame(0).label->text(), QString("DENSITY (stale)"));
        QCOMPARE(w.live_page().frame(1).label->text(), QString("PRESSURE (stale)"));
        QVERIFY(w.live_page().frame(0).lcd->toolTip().startsWith("No reply for"));
        QVERIFY(w.live_page().frame(0).lcd->palette().color(QPalette::WindowText) != normal);
        QCOMPARE(note->text(), QString("No data"));
        QVERIFY2(note->toolTip().startsWith("No data for"), qPrintable(note->toolTip()));
        QVERIFY(w.live_page().running());

        rig.sim.set_faults(SimulatedProcessor::Faults());
        QTRY_VERIFY_WITH_TIMEOUT(!RunIndicators::is_marked(w.live_page().frame(0).lcd) &&
                                     !RunIndicators::is_marked(w.live_page().frame(1).lcd) &&
                                     note->isHidden(),
                                 60000);
        QCOMPARE(w.live_page().frame(0).label->text(), QString("DENSITY"));
        QCOMPARE(w.live_page().frame(0).lcd->palette().color(QPalette::WindowText), normal);

        rig.sim.set_faults(silent);
        QTRY_VERIFY_WITH_TIMEOUT(RunIndicators::is_marked(w.live_page().frame(0).lcd), 60000);
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(!RunIndicators::is_marked(w.live_page().frame(0).lcd));
        QCOMPARE(w.live_page().frame(0).label->text(), QString("DENSITY"));
        QVERIFY(note->isHidden());
        rig.sim.set_faults(SimulatedProcessor::Faults());
    }

    // The recording's save dialog offers every file, adds the extension to a
    // name typed without one, and the next one starts in the folder used
    // last.
    void recordingDialogOffersAllFilesAndRemembersTheFolder()
    {
        LiveRig rig;
        MainWindow &w = *rig.w;
        QVERIFY(rig.drain());
        set_up_frames(rig, {"Density"}, {1});
        rig.ui()->DisplaySampleRate->setText("60");
        w.live_page().record_file_dialog = nullptr;
        QVERIFY(QDir(rig.dir.path()).mkdir("runs"));
        const QString folder = QFileInfo(rig.path("runs")).absoluteFilePath();

        QStringList filters;
        ModalDriver first([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            filters = dialog->nameFilters();
            // Typed as a user types it: the folder, then the name.
            dialog->setDirectory(folder);
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText("density run");
            if (dialog->selectedFiles() != QStringList{folder + "/density run.tsv"})
                return false;
            QMetaObject::invokeMethod(dialog, "accept");
            return true;
        });
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(first.done());
        QCOMPARE(filters, (QStringList{"Tab-separated values (*.tsv)", "All files (*)"}));
        QTRY_VERIFY_WITH_TIMEOUT(read_file(folder + "/density run.tsv").count('\n') >= 2, 30000);
        emit rig.ui()->displayRunStop->clicked();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"density run.tsv"});

        QString start;
        ModalDriver second([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            start = dialog->directory().absolutePath();
            QMetaObject::invokeMethod(dialog, "reject");
            return true;
        });
        emit rig.ui()->displayRunStop->clicked();
        QVERIFY(second.done());
        QCOMPARE(start, folder);
        emit rig.ui()->displayRunStop->clicked();
    }
};

QTEST_MAIN(TestLiveRecording)
#include "test_live_recording.moc"
