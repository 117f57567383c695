// The configuration commands on a line that loses replies, against the
// simulated processor: reads without a reply are asked again before they
// count as lost; what stays unread is named by the fields' captions on the
// form; the comparison counts what it could not read or confirm, never
// calls that "no differences", and reads just those rows again. Also the
// file dialogs: an extension for a name typed without one, every file on
// offer, and the folder used last.
#include "compare_dialog.h"
#include "comparison.h"
#include "config_test_support.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "field_captions.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_reading.h"
#include "serial_command.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace config_test;
using namespace configuration;

namespace {

// Replaces the text of element `name` in a configuration file.
QByteArray with_element(QByteArray file, const QString &name, const QString &text)
{
    // Latin-1 or UTF-8 content round-trips as UTF-8; the name goes into the pattern as it is,
    // which holds for the plain word names used here.
    QString s = QString::fromUtf8(file);
    // Matches a text-only element or its self-closing form, so "<k1>1.2</k1>" and "<k1/>" both
    // become "<k1>0.5</k1>" for the arguments "k1" and "0.5".
    const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>|<%1/>").arg(name));
    // Every occurrence is replaced; the text is HTML-escaped so a '<' or '&' in it cannot break
    // the file.
    s.replace(element, QStringLiteral("<%1>%2</%1>").arg(name, text.toHtmlEscaped()));
    return s.toUtf8();
}

// What a warning showed, the details included.
struct Shown {
    QString title;
    QString text;
    QString informative;
    QString detailed;
};

// Answers every message box, a question with Yes, and keeps what it said.
class BoxReader : public QObject {
public:
    QList<Shown> seen;
    BoxReader()
    {
        // Every 20 ms the active modal widget is looked at; only a visible QMessageBox is recorded
        // and answered.
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.append(
                {box->windowTitle(), box->text(), box->informativeText(), box->detailedText()});
            // Yes first, then the default button, then the first button, so questions are accepted
            // and plain warnings closed.
            QAbstractButton *button = box->button(QMessageBox::Yes);
            if (!button)
                button = box->defaultButton();
            if (!button)
                button = box->buttons().value(0);
            if (button)
                button->click();
        });
        timer.start();
    }

private:
    QTimer timer;
};

// Items named by frames with the 'A' mark, gathered as a set so an item asked several times counts
// once.
QSet<int> items_read_in(const QList<QByteArray> &frames)
{
    const QList<int> ids = frame_ids(frames, 'A');
    return QSet<int>(ids.begin(), ids.end());
}

} // namespace

// Unlike the fuzz test, each test function gets a fresh window and simulator from init, removed
// again in cleanup.
class TestLossyLine : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    bool save_to(const QString &file) { return save_configuration_to(*w, file); }

    void set_level(int level) { set_access_level(*w, level); }

    // The seed is set before the faults, so the same replies are dropped in every run of a row.
    void lossy(double drop, uint seed)
    {
        SimulatedProcessor::Faults faults;
        faults.drop_share = drop;
        sim->set_random_seed(seed);
        sim->set_faults(faults);
    }

    std::unique_ptr<CompareDialog> compare(const QString &file)
    {
        return open_comparison(*w, file);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() { start_on_simulator(sim, w); }

    void cleanup()
    {
        w.reset();
        // The simulator may not exist when init failed before making it.
        if (sim)
            sim->stop();
        sim.reset();
    }

    void captions_name_fields_as_the_form_shows_them_data();
    void captions_name_fields_as_the_form_shows_them();
    void save_configuration_on_a_lossy_line_data();
    void save_configuration_on_a_lossy_line();
    void comparison_counts_what_is_missing_and_reads_it_again_data();
    void comparison_counts_what_is_missing_and_reads_it_again();
    void file_dialogs_add_the_extension_and_remember_the_folder_data();
    void file_dialogs_add_the_extension_and_remember_the_folder();
};

void TestLossyLine::captions_name_fields_as_the_form_shows_them_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("with_element");
    QTest::newRow("row and column heading") << "fluid_temp_min"
                                            << "Fluid Temperature 4mA"
                                            << "Fluid Temperature 4mA (fluid_temp_min)";
    QTest::newRow("row and column of its own")
        << "aux1_slope_corr"
        << "Ext Fluid Pressure Trans. 4mA Cal"
        << "Ext Fluid Pressure Trans. 4mA Cal (aux1_slope_corr)";
    QTest::newRow("label leading to it") << "serial_number"
                                         << "Serial Number"
                                         << "Serial Number (Serial_Number)";
    QTest::newRow("label with markup") << "k0_edit"
                                       << "K0"
                                       << "K0 (k0)";
    QTest::newRow("accessible name") << "output_zero_2"
                                     << "Output 2 Zero"
                                     << "Output 2 Zero (output_zero_2)";
    QTest::newRow("label with a closing colon")
        << "DMF_value"
        << "Density Meter Factor (DMF)"
        << "Density Meter Factor (DMF) (density_meter_factor)";
    // A field that goes into no file gets no element in brackets.
    QTest::newRow("in no file") << "firmware_revision"
                                << "Firmware Revision"
                                << "Firmware Revision";
    // An unknown field name comes back as it is, in both forms.
    QTest::newRow("no such field") << "no_such_field"
                                   << "no_such_field"
                                   << "no_such_field";
}

void TestLossyLine::captions_name_fields_as_the_form_shows_them()
{
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, with_element);
    QCOMPARE(field_caption(&w->settings(), field), caption);
    QCOMPARE(field_caption_with_element(&w->settings(), field), with_element);
}

void TestLossyLine::save_configuration_on_a_lossy_line_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("hang_up");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("named");
    // Without asking again a tenth of the reads would be lost, and the save
    // with them.
    QTest::newRow("10% of replies lost") << 0.1 << 7u << false << true << QStringList();
    // Reads that never get a reply must name these fields, each as tab, caption and element.
    QTest::newRow("line hung up while reading")
        << 0.0 << 0u << true << false
        << QStringList{"Input: Fluid Temperature 4mA (fluid_temp_min)", "Density: K0 (k0)",
                       "Output: Output 1 Zero (output_zero_1)"};
}

// A save on a line that loses replies asks the lost reads again and writes
// its file; one that still misses values writes nothing and names the
// fields it could not read by their captions, tab first, element in
// brackets, the whole list in the details.
void TestLossyLine::save_configuration_on_a_lossy_line()
{
    QFETCH(double, drop);
    QFETCH(uint, seed);
    QFETCH(bool, hang_up);
    QFETCH(bool, saved);
    QFETCH(QStringList, named);

    // One file per row, removed first, so its existence afterwards comes from this run.
    const QString file = path(QStringLiteral("lossy-%1.xml").arg(QTest::currentDataTag()));
    QFile::remove(file);
    BoxReader boxes;
    if (drop > 0)
        lossy(drop, seed);
    if (hang_up) {
        // Nothing answers before the line goes.
        SimulatedProcessor::Faults silent;
        // Nothing answers, so every read is still waiting when the line closes.
        silent.silent = true;
        sim->set_faults(silent);
    }
    w->configuration().save_file_dialog = [file] { return file; };
    w->configuration().save_configuration();
    // The line closes after the save has started, while its reads are still out.
    if (hang_up)
        sim->close_line();
    // Faults are cleared once the save ends so later steps get replies.
    QVERIFY(while_link_moves(*w, [this] { return !w->configuration().save_running(); }));
    sim->set_faults(SimulatedProcessor::Faults());

    QCOMPARE(QFileInfo::exists(file), saved);
    if (saved) {
        QCOMPARE(boxes.seen.size(), 0);
        configuration::File written;
        configuration::ReadError error;
        // The saved file must read back without error and hold the processor's item 6 as
        // Serial_Number.
        QVERIFY2(configuration::read(file, &written, &error), qPrintable(error.located()));
        QCOMPARE(written.values.value("Serial_Number"), sim->item_text(6));
        return;
    }
    // The box may come late, after the lost reads have been asked again; up to 30 s is allowed.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 30000);
    const Shown &box = boxes.seen.first();
    QCOMPARE(box.title, QString("Save Sensor Configuration"));
    QVERIFY2(box.text.contains("field"), qPrintable(box.text));
    QVERIFY2(box.informative.startsWith("Not read: "), qPrintable(box.informative));
    // Fields, never item numbers.
    const QRegularExpression number(QStringLiteral("\\bitems? \\d"));
    QVERIFY2(!box.text.contains(number) && !box.informative.contains(number),
             qPrintable(box.text + '\n' + box.informative));
    // The details hold one field per line.
    const QStringList details = box.detailed.split('\n');
    for (const QString &field : named)
        QVERIFY2(details.contains(field), qPrintable(field + " not in:\n" + box.detailed));
    // The informative text starts its list with the first field of the details.
    QVERIFY2(box.informative.contains(details.first()), qPrintable(box.informative));
}

void TestLossyLine::comparison_counts_what_is_missing_and_reads_it_again_data()
{
    QTest::addColumn<double>("drop");
    QTest::addColumn<uint>("seed");
    QTest::addColumn<bool>("upload");
    QTest::newRow("30% of replies lost while reading") << 0.3 << 3u << false;
    // No reply is lost while reading; only the read-back after the upload goes silent.
    QTest::newRow("read-back of an upload lost") << 0.0 << 0u << true;
}

// Rows the comparison could not read, or whose upload it could not read
// back, are counted as such; while there are any it never says "No
// differences", nor saves the processor as a file; "Read again" reads
// those rows and no other, and the header then counts them where they are.
void TestLossyLine::comparison_counts_what_is_missing_and_reads_it_again()
{
    QFETCH(double, drop);
    QFETCH(uint, seed);
    QFETCH(bool, upload);

    const QString file = path("as-found.xml");
    // The file is saved before any faults, so it holds every value.
    QVERIFY(save_to(file));
    QVERIFY(QFileInfo::exists(file));
    QString compared = file;
    if (upload) {
        compared = path("as-left.xml");
        // Two values differ from the processor, so the comparison counts 2 differences.
        QByteArray bytes = with_element(file_bytes(file), "k1", "0.5");
        bytes = with_element(bytes, "tube_freq_max", "2500");
        write_file(compared, bytes);
    }
    // Factory level, so uploads from the comparison are allowed.
    set_level(0);
    if (drop > 0)
        lossy(drop, seed);
    auto dialog = compare(compared);
    QVERIFY(dialog);
    QVERIFY(dialog->processor_shown());

    if (upload) {
        QCOMPARE(dialog->difference_count(), 2);
        SimulatedProcessor::Faults silent;
        silent.silent = true;
        // Silence during the upload leaves both written values without a read-back, so they count
        // as not confirmed.
        sim->set_faults(silent);
        BoxReader boxes;
        QSignalSpy uploaded(dialog.get(), &CompareDialog::uploaded);
        dialog->upload_button()->click();
        // The uploaded signal firing once ends the wait.
        QVERIFY(while_link_moves(*w, [&uploaded] { return uploaded.count() == 1; }));
        QVERIFY(link_idle(*w));
    }
    // With the faults cleared the read-again step gets its replies.
    sim->set_faults(SimulatedProcessor::Faults());

    const int unread = dialog->unread_count();
    const int unconfirmed = dialog->unconfirmed_count();
    // A seed that drops no reply would leave nothing to read again, and this row would prove
    // nothing.
    QVERIFY2(unread + unconfirmed > 0, "the row needs a seed that leaves rows unread");
    if (upload)
        QCOMPARE(unconfirmed, 2);
    const QString header = dialog->summary();
    QVERIFY2(!header.contains("No differences"), qPrintable(header));
    QVERIFY2(header.contains(
                 QStringLiteral("%1 not read, %2 not confirmed").arg(unread).arg(unconfirmed)),
             qPrintable(header));
    // A processor with unread values is not offered for saving as a file.
    QVERIFY(!dialog->save_button()->isEnabled());

    // What the missing rows come from, and nothing else, is read again.
    QSet<int> missing;
    // Only rows left without a reply contribute their items.
    for (const CompareRow &row : dialog->rows())
        if (row.state == RowState::NoReply)
            for (int id : row.items)
                missing.insert(id);
    auto *again = dialog->findChild<QPushButton *>("compare_read_again");
    QVERIFY(again);
    QVERIFY(again->isEnabled());
    sim->clear_received_frames();
    QSignalSpy ready(dialog.get(), &CompareDialog::ready);
    again->click();
    // Both conditions are needed: ready fires once and the dialog has stopped reading.
    QVERIFY(while_link_moves(*w, [&] { return ready.count() == 1 && !dialog->reading(); }));
    QVERIFY(link_idle(*w));
    const QList<QByteArray> frames = sim->received_frames();
    // Reading again writes nothing and asks for exactly the missing items, no more.
    QCOMPARE(write_frames(frames), 0);
    QCOMPARE(items_read_in(frames), missing);

    QCOMPARE(dialog->unread_count(), 0);
    QCOMPARE(dialog->unconfirmed_count(), 0);
    QVERIFY(!again->isEnabled());
    QVERIFY(dialog->save_button()->isEnabled());
    if (upload) {
        // After the upload case the header also states that every value is confirmed.
        QVERIFY2(dialog->summary().startsWith("No differences."), qPrintable(dialog->summary()));
        QVERIFY2(dialog->summary().contains("every value confirmed"),
                 qPrintable(dialog->summary()));
    } else {
        QCOMPARE(dialog->difference_count(), 0);
        QVERIFY2(dialog->summary().startsWith("No differences."), qPrintable(dialog->summary()));
    }
}

void TestLossyLine::file_dialogs_add_the_extension_and_remember_the_folder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("filter");
    QTest::newRow("Save Configuration") << "save configuration"
                                        << "meter 7"
                                        << "meter 7.xml"
                                        << ".xml Files (*.xml)";
    QTest::newRow("Save processor as") << "save processor"
                                       << "proc"
                                       << "proc.xml"
                                       << ".xml Files (*.xml)";
    // A name that brings its own extension is kept as typed, with no .xml added.
    QTest::newRow("a name with an extension of its own") << "save processor"
                                                         << "proc.cfg"
                                                         << "proc.cfg"
                                                         << ".xml Files (*.xml)";
    QTest::newRow("Compare with Configuration") << "compare"
                                                << "meter.xml"
                                                << "meter.xml"
                                                << ".xml Files (*.xml)";
    QTest::newRow("Save Trend") << "trend"
                                << "density"
                                << "density.png"
                                << "PNG pictures (*.png)";
    QTest::newRow("Save Traffic") << "traffic"
                                  << "line"
                                  << "line.txt"
                                  << "Text files (*.txt)";
}

// Each dialog offers its own kind and every file; a save adds its kind's
// extension to a name typed without one (and only then); the next dialog
// of the same command starts in the folder chosen last.
void TestLossyLine::file_dialogs_add_the_extension_and_remember_the_folder()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, filter);

    // A folder per row, so the second dialog can only start there if it was remembered.
    const QString folder_name = QStringLiteral("dialog-%1").arg(QTest::currentDataTag());
    QVERIFY(QDir(work_dir.path()).mkpath(folder_name));
    const QString folder = QFileInfo(path(folder_name)).absoluteFilePath();
    const QString as_found = path("as-found.xml");
    QVERIFY(save_to(as_found));
    // The open dialog needs an existing file to select.
    if (command == "compare")
        QVERIFY(QFile::copy(as_found, folder + "/" + chosen));

    std::unique_ptr<CompareDialog> comparison;
    if (command == "save processor") {
        // Saving the processor is a command of a comparison, which must first read everything.
        comparison = compare(as_found);
        QVERIFY(comparison);
        QVERIFY(comparison->save_button()->isEnabled());
    }
    auto *commands = w->findChild<ConfigurationCommands *>();
    QVERIFY(commands);
    auto run = [&] {
        if (command == "save configuration") {
            // A null hook makes the command show its real dialog, which the driver below answers.
            w->configuration().save_file_dialog = nullptr;
            w->configuration().save_configuration();
            QVERIFY(while_link_moves(*w, [this] { return !w->configuration().save_running(); }));
        } else if (command == "save processor") {
            comparison->save_file_dialog = nullptr;
            comparison->save_processor_as();
        } else if (command == "compare") {
            commands->open_file_dialog = nullptr;
            commands->compare_with_configuration();
        } else if (command == "trend") {
            w->trend_view()->save_file_dialog = nullptr;
            w->trend_view()->save();
        } else if (command == "traffic") {
            w->traffic_view()->save_file_dialog = nullptr;
            w->traffic_view()->save();
        }
    };

    QStringList filters;
    QString selected;
    int looks = 0;
    // Sets the folder, types the name and accepts once the dialog's selection is the expected
    // path; a false return leaves the dialog for a later look.
    ModalDriver first([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        filters = dialog->nameFilters();
        // Moved only when not already there, so a dialog that started elsewhere still ends in the
        // row's folder.
        if (dialog->directory().absolutePath() != folder)
            dialog->setDirectory(folder);
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(typed);
        selected = dialog->selectedFiles().value(0);
        // A dialog that never takes the name is given up, not waited for.
        if (selected != folder + "/" + chosen) {
            // After 100 looks the dialog is rejected, so the test ends instead of waiting.
            if (++looks < 100)
                return false;
            QMetaObject::invokeMethod(dialog, "reject");
            return true;
        }
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    });
    // The comparison the open dialog leads to is closed once it has read.
    ModalDriver close_comparison([&](QWidget *modal) {
        auto *dialog = qobject_cast<CompareDialog *>(modal);
        if (!dialog || dialog->reading())
            return false;
        dialog->reject();
        return true;
    });
    run();
    QVERIFY(first.done());
    QCOMPARE(selected, folder + "/" + chosen);
    // Exactly two filters: the command's own kind, then every file.
    QCOMPARE(filters, (QStringList{filter, "All files (*)"}));
    // A save may finish later than the dialog closes, so its file is waited for.
    if (command != "compare")
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder + "/" + chosen), 30000);
    else
        QVERIFY(while_link_moves(*w, [&] { return close_comparison.done(); }));
    // Only the chosen file exists, so no second copy under the typed name was written.
    if (command != "compare")
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{chosen});

    QString start;
    // Only records where the second dialog starts, then rejects it.
    ModalDriver second([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        start = dialog->directory().absolutePath();
        QMetaObject::invokeMethod(dialog, "reject");
        return true;
    });
    run();
    QVERIFY(second.done());
    // The second dialog of the same command starts in the folder chosen in the first.
    QCOMPARE(start, folder);
}

QTEST_MAIN(TestLossyLine)
#include "test_lossy_line.moc"
