// Comparing the processor with a configuration file, on the real window
// against the simulated processor: what counts as a difference, that an
// upload of the differences writes exactly those items and confirms them by
// reading them back, what a bad line or no processor leaves on view.
#include "compare_dialog.h"
#include "comparison.h"
#include "config_test_support.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "field_provenance.h"
#include "item_store.h"
#include "link_check.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QComboBox>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace config_test;

using namespace configuration;

Q_DECLARE_METATYPE(Rounding)

namespace {

// Replaces the text of element `name` in a configuration file.
QByteArray with_element(QByteArray file, const QString &name, const QString &text)
{
    QString s = QString::fromUtf8(file);
    const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>|<%1/>").arg(name));
    if (!s.contains(element)) {
        qWarning("the file has no element %s", qPrintable(name));
        return QByteArray();
    }
    s.replace(element, QStringLiteral("<%1>%2</%1>").arg(name, text.toHtmlEscaped()));
    return s.toUtf8();
}

// "name=text" edits applied to a file.
QByteArray edited(QByteArray file, const QStringList &edits)
{
    for (const QString &edit : edits) {
        const int at = edit.indexOf(QLatin1Char('='));
        file = with_element(file, edit.left(at), edit.mid(at + 1));
    }
    return file;
}

QStringList elements_in(const CompareDialog &dialog, RowState state)
{
    QStringList names;
    for (const CompareRow &row : dialog.rows())
        if (row.state == state)
            names << QString::fromLatin1(row.element->name);
    return names;
}

void select(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(combo->objectName() + ": no entry " + text));
    combo->setCurrentIndex(index);
}

} // namespace

class TestCompareConfiguration : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    bool save_to(const QString &file) { return save_configuration_to(*w, file); }

    void set_level(int level) { set_access_level(*w, level); }

    // The comparison of `file`, once the processor has been read.
    std::unique_ptr<CompareDialog> compare(const QString &file)
    {
        return open_comparison(*w, file);
    }

    // Clicks "Upload differences", answers its question and waits for the
    // read-back.
    bool upload(CompareDialog &dialog)
    {
        BoxAnswerer boxes;
        QSignalSpy uploaded(&dialog, &CompareDialog::uploaded);
        dialog.upload_button()->click();
        if (boxes.titles() != QStringList{"Upload differences"})
            return false;
        return while_link_moves(*w, [&uploaded] { return uploaded.count() == 1; }) && link_idle(*w);
    }

    // A window started afresh on the same processor: only Main has been
    // read when the comparison begins.
    void restart_window()
    {
        w.reset();
        w.reset(new MainWindow);
        if (w->line()->port_name() != sim->device_path())
            QVERIFY(w->line()->open_port(sim->device_path()));
        QVERIFY(link_idle(*w));
    }

    QMap<QString, DifferenceUpload::Outcome> outcomes(const CompareDialog &dialog) const
    {
        QMap<QString, DifferenceUpload::Outcome> map;
        for (const auto &result : dialog.upload_results())
            map.insert(QString::fromLatin1(result.element->name), result.outcome);
        return map;
    }

    // A file saved from the window while it shows the processor's values.
    QString equal_file()
    {
        const QString file = path("as-found.xml");
        if (!save_to(file))
            return QString();
        return file;
    }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() { start_on_simulator(sim, w); }

    void cleanup()
    {
        w.reset();
        if (sim)
            sim->stop();
        sim.reset();
    }

    void numbers_agree_within_single_precision_data();
    void numbers_agree_within_single_precision();
    void an_equal_file_shows_no_differences_data();
    void an_equal_file_shows_no_differences();
    void changed_values_show_exactly_those_data();
    void changed_values_show_exactly_those();
    void upload_writes_only_the_differences_and_confirms_them_data();
    void upload_writes_only_the_differences_and_confirms_them();
    void what_does_not_take_is_reported_data();
    void what_does_not_take_is_reported();
    void a_processor_that_falls_silent_confirms_nothing();
    void lost_replies_show_as_unread_and_stay_unwritable();
    void a_line_that_hangs_up_while_reading_ends_the_reading();
    void a_reading_cut_short_after_a_complete_one_claims_nothing();
    void without_a_processor_the_file_is_shown_alone();
    void file_menu_opens_the_comparison();
    void a_fresh_save_of_unlisted_codes_compares_equal_data();
    void a_fresh_save_of_unlisted_codes_compares_equal();
};

void TestCompareConfiguration::numbers_agree_within_single_precision_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("processor");
    QTest::addColumn<Rounding>("rounding");
    QTest::addColumn<bool>("agree");
    const Rounding g10 = Rounding::Significant10, g6 = Rounding::Significant6,
                   f4 = Rounding::Decimals4;
    QTest::newRow("float seen by the processor") << "1.0002"
                                                 << "1.00020003" << g10 << true;
    QTest::newRow("last digit of a float") << "0.3"
                                           << "0.3000000119" << g10 << true;
    QTest::newRow("a change in the sixth digit") << "1.00021"
                                                 << "1.0002" << g10 << false;
    QTest::newRow("more digits than the field shows") << "32.123456"
                                                      << "32.1235" << g6 << true;
    QTest::newRow("another value in the shown digits") << "32.1236"
                                                       << "32.1235" << g6 << false;
    QTest::newRow("meter factor rounded to 4 decimals") << "1.00004"
                                                        << "1.0000" << f4 << true;
    QTest::newRow("meter factor one step off") << "1.0001"
                                               << "1.0000" << f4 << false;
    QTest::newRow("zero against a tiny number") << "0"
                                                << "1e-12" << g10 << false;
    QTest::newRow("negative zero") << "-0"
                                   << "0" << g10 << true;
    QTest::newRow("no number") << "abc"
                               << "0" << g10 << false;
    QTest::newRow("empty") << ""
                           << "0" << g10 << false;
}

void TestCompareConfiguration::numbers_agree_within_single_precision()
{
    QFETCH(QString, file);
    QFETCH(QString, processor);
    QFETCH(Rounding, rounding);
    QFETCH(bool, agree);
    QCOMPARE(numbers_agree(file, processor, rounding), agree);
}

// A file saved from the processor compares equal, in whatever units the
// tabs showed it; "Save processor as…" writes the same file.
void TestCompareConfiguration::an_equal_file_shows_no_differences_data()
{
    QTest::addColumn<QStringList>("units"); // "combo=entry" chosen before the save
    QTest::newRow("units of a fresh window") << QStringList();
    QTest::newRow("other units") << QStringList{
        "fluid_temp_unit=Celcius", "aux1_fluid_pressure_unit=kPa", "output_units_1=kg / m^3",
        "output_units_2=Celcius", "alarm_units_1=lb / ft^3"};
}

void TestCompareConfiguration::an_equal_file_shows_no_differences()
{
    QFETCH(QStringList, units);
    w->ui()->tabWidget->setCurrentIndex(2); // the outputs' and alarms' unit lists
    QVERIFY(link_idle(*w));
    for (const QString &choice : units) {
        const int at = choice.indexOf(QLatin1Char('='));
        auto *combo = w->findChild<QComboBox *>(choice.left(at));
        QVERIFY(combo);
        select(combo, choice.mid(at + 1));
    }
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());

    auto dialog = compare(file);
    QVERIFY(dialog);
    QVERIFY(dialog->processor_shown());
    QCOMPARE(elements_in(*dialog, RowState::Differs), QStringList());
    QCOMPARE(elements_in(*dialog, RowState::NoReply), QStringList());
    QCOMPARE(elements_in(*dialog, RowState::NotHeld),
             (QStringList{"actual_density", "meter_density"}));
    QCOMPARE(dialog->difference_count(), 0);
    QVERIFY2(dialog->summary().startsWith("No differences."), qPrintable(dialog->summary()));
    QVERIFY(!dialog->upload_button()->isEnabled());

    const QString copy = path("processor.xml");
    dialog->save_file_dialog = [copy] { return copy; };
    dialog->save_button()->click();
    // Line for line, but for the calibration densities, which are the
    // user's and not the processor's.
    QByteArray expected = file_bytes(file);
    for (const char *name : {"actual_density", "meter_density"})
        expected = with_element(expected, name, QString());
    QCOMPARE(QString::fromUtf8(file_bytes(copy)).split('\n'),
             QString::fromUtf8(expected).split('\n'));
}

// Only what really differs counts: numbers within single precision or the
// rounding their field shows are equal, choices and texts are compared as
// written, switches and dates by what they mean.
void TestCompareConfiguration::changed_values_show_exactly_those_data()
{
    QTest::addColumn<QStringList>("processor"); // "id=text" set in the processor first
    QTest::addColumn<QStringList>("edits");     // "element=text" changed in the file
    QTest::addColumn<QStringList>("differing");
    QTest::newRow("three values") << QStringList()
                                  << QStringList{"k1=0.5", "tube_freq_max=2500", "low_alarm_1=0.75"}
                                  << QStringList{"low_alarm_1", "k1", "tube_freq_max"};
    QTest::newRow("within single precision or the shown digits")
        << QStringList{"179=1.00020003"}
        << QStringList{"density_meter_factor=1.0002", "k2=1e-5", "output_full_1=1.1000004",
                       "fluid_temp_max=212.00001", "low_alarm_2=40.0000001"}
        << QStringList();
    QTest::newRow("one step beyond")
        << QStringList() << QStringList{"k2=1.00001e-5", "tube_freq_min=500.001"}
        << QStringList{"k2", "tube_freq_min"};
    QTest::newRow("texts, choices and switches")
        << QStringList() << QStringList{"Meter_Type=JDL",        "tag_number=TAG-FT-102",
                                        "output_item_1=density", "alarm_enable_2=False",
                                        "K0_enable=FALSE",       "external_temp_enable=false"}
        << QStringList{"Meter_Type", "tag_number", "output_item_1", "alarm_enable_2"};
    QTest::newRow("lines of an LCD screen the file switches off")
        << QStringList() << QStringList{"lcd_screen2_item1=Pressure", "lcd_screen2_unit1=psi"}
        << QStringList();
    QTest::newRow("an LCD screen the file switches on")
        << QStringList()
        << QStringList{"lcd_screen2_item1=Pressure", "lcd_screen2_unit1=psi",
                       "lcd_screen2_enable=True"}
        << QStringList{"lcd_screen2_item1", "lcd_screen2_unit1", "lcd_screen2_enable"};
    QTest::newRow("dates and whole numbers")
        << QStringList() << QStringList{"Calibration_Date=2/1/2011", "rs485_id=01", "averaging=11"}
        << QStringList{"averaging"};
}

void TestCompareConfiguration::changed_values_show_exactly_those()
{
    QFETCH(QStringList, processor);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, differing);
    for (const QString &change : processor) {
        const int at = change.indexOf(QLatin1Char('='));
        sim->set_item_text(change.left(at).toInt(), change.mid(at + 1));
    }
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    const QString changed = path("changed.xml");
    write_file(changed, edited(file_bytes(file), edits));

    auto dialog = compare(changed);
    QVERIFY(dialog);
    QCOMPARE(elements_in(*dialog, RowState::Differs), differing);
    QCOMPARE(dialog->difference_count(), differing.size());
    // The table marks the same rows.
    int marked = 0;
    for (int r = 0; r < dialog->table()->rowCount(); ++r)
        if (dialog->table()->item(r, CompareDialog::StatusColumn)->text() == "differs")
            ++marked;
    QCOMPARE(marked, differing.size());
}

// "Upload differences" writes the differing items and nothing else, in the
// upload's order, without changing the level in force, and confirms each by
// reading it back. Factory items among them: at the Factory level.
void TestCompareConfiguration::upload_writes_only_the_differences_and_confirms_them_data()
{
    QTest::addColumn<QString>("file_units"); // fluid temperature unit of the file
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QStringList>("held"); // "id=text" the processor holds afterwards
    QTest::newRow("coefficient, sampling, meter factor")
        << "Fahrenheit"
        << QStringList{"density_meter_factor=1.0002", "k1=0.5", "tube_freq_max=2500"}
        << QList<int>{155, 63, 179} << QStringList{"155=0.5", "63=2500", "179=1.000200033"};
    QTest::newRow("values in the file's units")
        << "Celcius" << QStringList{"fluid_temp_max=90", "output_full_1=1.2", "high_alarm_2=160"}
        << QList<int>{52, 123, 296} << QStringList{"52=194", "296=160", "51=32"};
    QTest::newRow("text, alarm source, LCD interval")
        << "Fahrenheit"
        << QStringList{"tag_number=TAG-FT-102", "alarm_item_2=Ext Temp",
                       "lcd_screen_time_interval=7"}
        << QList<int>{223, 293, 205} << QStringList{"223=TAG-FT-102", "293=248", "205=7"};
}

void TestCompareConfiguration::upload_writes_only_the_differences_and_confirms_them()
{
    QFETCH(QString, file_units);
    QFETCH(QStringList, edits);
    QFETCH(QList<int>, written);
    QFETCH(QStringList, held);
    select(w->ui()->fluid_temp_unit, file_units);
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    const QString changed = path("as-left.xml");
    write_file(changed, edited(file_bytes(file), edits));
    // A fresh window, whose tabs show other units than the file.
    restart_window();
    QCOMPARE(w->ui()->fluid_temp_unit->currentText(), QString("Fahrenheit"));
    set_level(0);

    auto dialog = compare(changed);
    QVERIFY(dialog);
    QCOMPARE(dialog->difference_count(), edits.size());
    QVERIFY(dialog->upload_button()->isEnabled());
    sim->clear_received_frames();
    QVERIFY(upload(*dialog));

    QCOMPARE(frame_ids(sim->received_frames(), 'W'), written);
    for (const QString &value : held) {
        const int at = value.indexOf(QLatin1Char('='));
        QCOMPARE(sim->item_text(value.left(at).toInt()), value.mid(at + 1));
    }
    if (written.contains(123)) {
        // The record went out whole: only its full scale changed.
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        QCOMPARE(sim->store().get_range(123, EN, ID, Vm, VM, Oa, Om, OM), 0);
        QCOMPARE(VM, 1.2f);
        QCOMPARE(Vm, 0.6f);
        QCOMPARE(int(ID), 70);
        QCOMPARE(Oa, 12.0f);
    }
    const auto results = outcomes(*dialog);
    QCOMPARE(results.size(), edits.size());
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        QVERIFY2(*it == DifferenceUpload::Outcome::Confirmed, qPrintable(it.key()));
    QCOMPARE(dialog->difference_count(), 0);
    QVERIFY2(dialog->summary().contains("every value confirmed"), qPrintable(dialog->summary()));
    QCOMPARE(int(w->access_level()), 0);
    QVERIFY(w->factory_mode());
}

// A write the processor does not take, and a value a Save's guard refuses,
// are named as such; the rest of the upload goes on.
void TestCompareConfiguration::what_does_not_take_is_reported_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("pinned");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QStringList>("not_taken");
    QTest::addColumn<QStringList>("not_written");
    QTest::addColumn<QString>("why_not_written");
    QTest::newRow("pinned in the processor")
        << 0 << 155 << QStringList{"k1=0.5", "tube_freq_max=2500"} << QList<int>{155, 63}
        << QStringList{"k1"} << QStringList() << QString();
    QTest::newRow("refused by the Save")
        << 0 << -1 << QStringList{"rs485_id=300", "k1=0.5"} << QList<int>{155} << QStringList()
        << QStringList{"rs485_id"} << QString("not written: \"300\" is outside 0 to 255");
    // The upload writes at the level in force: an Administrator's file
    // leaves the Factory items as the processor has them.
    QTest::newRow("Factory items at the Administrator level")
        << 1 << -1 << QStringList{"k1=0.5", "tube_freq_max=2500", "ktv=0.25"} << QList<int>{155}
        << QStringList() << QStringList{"tube_freq_max", "ktv"}
        << QString("not written: needs the Factory level");
}

void TestCompareConfiguration::what_does_not_take_is_reported()
{
    QFETCH(int, level);
    QFETCH(int, pinned);
    QFETCH(QStringList, edits);
    QFETCH(QList<int>, written);
    QFETCH(QStringList, not_taken);
    QFETCH(QStringList, not_written);
    QFETCH(QString, why_not_written);
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    const QString changed = path("as-left.xml");
    write_file(changed, edited(file_bytes(file), edits));
    if (pinned >= 0)
        sim->pin_item(pinned);
    restart_window();
    set_level(level);

    auto dialog = compare(changed);
    QVERIFY(dialog);
    sim->clear_received_frames();
    QVERIFY(upload(*dialog));

    QCOMPARE(frame_ids(sim->received_frames(), 'W'), written);
    const auto results = outcomes(*dialog);
    QCOMPARE(results.size(), edits.size());
    for (auto it = results.cbegin(); it != results.cend(); ++it) {
        const auto expected = not_taken.contains(it.key()) ? DifferenceUpload::Outcome::NotTaken
                              : not_written.contains(it.key())
                                  ? DifferenceUpload::Outcome::LeftOut
                                  : DifferenceUpload::Outcome::Confirmed;
        QVERIFY2(*it == expected, qPrintable(it.key()));
    }
    // Still different, and said so in the table.
    QCOMPARE(dialog->difference_count(), not_taken.size() + not_written.size());
    QStringList statuses;
    for (int r = 0; r < dialog->table()->rowCount(); ++r)
        statuses << dialog->table()->item(r, CompareDialog::StatusColumn)->text();
    const QString all = statuses.join('\n');
    if (!not_taken.isEmpty())
        QVERIFY2(all.contains("not taken: the processor holds 0"), qPrintable(all));
    if (!not_written.isEmpty())
        QVERIFY2(all.contains(why_not_written), qPrintable(all));
    QCOMPARE(int(w->access_level()), level);
    QVERIFY2(!dialog->summary().contains("every value confirmed"), qPrintable(dialog->summary()));
}

// The processor stops answering once the comparison is on view: the
// upload is not reported as a success, the items written show no value of
// the processor's, and no Save writes their fields.
void TestCompareConfiguration::a_processor_that_falls_silent_confirms_nothing()
{
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    const QString changed = path("as-left.xml");
    write_file(changed, edited(file_bytes(file), {"k1=0.5", "tube_freq_max=2500"}));
    set_level(0);
    auto dialog = compare(changed);
    QVERIFY(dialog);
    QCOMPARE(dialog->difference_count(), 2);

    SimulatedProcessor::Faults silent;
    silent.silent = true;
    sim->set_faults(silent);
    QVERIFY(upload(*dialog));
    sim->set_faults(SimulatedProcessor::Faults());

    const auto results = outcomes(*dialog);
    QCOMPARE(results.size(), 2);
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        QVERIFY2(*it == DifferenceUpload::Outcome::NoReply, qPrintable(it.key()));
    QCOMPARE(elements_in(*dialog, RowState::NoReply), (QStringList{"k1", "tube_freq_max"}));
    QVERIFY2(dialog->summary().contains("2 without reply"), qPrintable(dialog->summary()));
    QVERIFY(!dialog->save_button()->isEnabled());
    QVERIFY(!w->settings().provenance()->known(w->ui()->k1_edit, 155));
    QVERIFY(!w->settings().provenance()->known(w->ui()->tube_freq_max, 63));
}

// Replies lost while reading: those elements show no processor value, count
// as no difference, keep "Save processor as…" from writing a file with gaps,
// and leave their fields where no Save writes them.
void TestCompareConfiguration::lost_replies_show_as_unread_and_stay_unwritable()
{
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    // Reads that get no reply are asked again, so a lossy line would only
    // rarely leave an item unread: two items never answer.
    SimulatedProcessor::Faults faults;
    faults.unanswered = {155, 63};
    sim->set_faults(faults);
    set_level(0);

    auto dialog = compare(file);
    QVERIFY(dialog);
    QVERIFY(dialog->processor_shown());
    const QStringList unread = elements_in(*dialog, RowState::NoReply);
    QVERIFY(!unread.isEmpty());
    QCOMPARE(elements_in(*dialog, RowState::Differs), QStringList());
    QVERIFY(!dialog->save_button()->isEnabled());
    QVERIFY(!dialog->upload_button()->isEnabled());
    for (const CompareRow &row : dialog->rows()) {
        if (row.state != RowState::NoReply)
            continue;
        // A Save writes a field only for an item it knows the field shows.
        QWidget *field = w->settings().find(QString::fromLatin1(row.element->field));
        bool unknown = false;
        for (int id : row.items)
            unknown = unknown || !w->settings().provenance()->known(field, id);
        QVERIFY2(unknown, row.element->name);
    }
    for (int r = 0; r < dialog->table()->rowCount(); ++r)
        if (dialog->table()->item(r, CompareDialog::StatusColumn)->text() == "no reply")
            QCOMPARE(dialog->table()->item(r, CompareDialog::ProcessorColumn)->text(),
                     QString("—"));
    sim->set_faults(SimulatedProcessor::Faults());
}

void TestCompareConfiguration::a_line_that_hangs_up_while_reading_ends_the_reading()
{
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    SimulatedProcessor::Faults slow;
    slow.reply_delay_ms = 30;
    sim->set_faults(slow);
    set_level(0);

    configuration::File configuration;
    configuration::ReadError error;
    QVERIFY(configuration::read(file, &configuration, &error));
    CompareDialog dialog(w->configuration(), configuration);
    dialog.start();
    QVERIFY(dialog.reading());
    const uint32_t before = w->line()->processed_count();
    QVERIFY(while_link_moves(*w, [&] { return w->line()->processed_count() >= before + 10; }));
    sim->close_line();

    QVERIFY(while_link_moves(*w, [&] { return !dialog.reading(); }));
    QVERIFY(dialog.processor_shown());
    QVERIFY(!elements_in(dialog, RowState::NoReply).isEmpty());
    QVERIFY(!dialog.upload_button()->isEnabled());
    QVERIFY(!dialog.save_button()->isEnabled());
}

// The processor has answered every item once, for a complete comparison.
// A second comparison whose line dies counts only what answered for it:
// what the processor said before is not what it holds now, so the second
// one neither reports "No differences" nor lets "Save processor as…" write
// a file, and the copy saved from the first stays as it was.
void TestCompareConfiguration::a_reading_cut_short_after_a_complete_one_claims_nothing()
{
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    const QByteArray saved = file_bytes(file);
    const QString copy = path("processor-copy.xml");
    {
        auto complete = compare(file);
        QVERIFY(complete);
        QVERIFY2(complete->summary().startsWith("No differences."),
                 qPrintable(complete->summary()));
        complete->save_file_dialog = [copy] { return copy; };
        complete->save_button()->click();
        QVERIFY2(complete->summary().contains("Processor saved as"),
                 qPrintable(complete->summary()));
    }
    const QByteArray first_copy = file_bytes(copy);
    QVERIFY(!first_copy.isEmpty());

    SimulatedProcessor::Faults slow;
    slow.reply_delay_ms = 30;
    sim->set_faults(slow);
    configuration::File configuration;
    configuration::ReadError error;
    QVERIFY(configuration::read(file, &configuration, &error));
    CompareDialog dialog(w->configuration(), configuration);
    dialog.start();
    QVERIFY(dialog.reading());
    const uint32_t before = w->line()->processed_count();
    QVERIFY(while_link_moves(*w, [&] { return w->line()->processed_count() >= before + 5; }));
    sim->close_line();
    QVERIFY(while_link_moves(*w, [&] { return !dialog.reading(); }));

    QVERIFY(!elements_in(dialog, RowState::NoReply).isEmpty());
    QVERIFY2(!dialog.summary().contains("No differences"), qPrintable(dialog.summary()));
    QVERIFY2(QRegularExpression("^0 differences, [1-9][0-9]* not read, 0 not confirmed\\.")
                 .match(dialog.summary())
                 .hasMatch(),
             qPrintable(dialog.summary()));

    const QString second = path("processor-second.xml");
    for (const QString &target : {copy, second}) {
        dialog.save_file_dialog = [target] { return target; };
        dialog.save_button()->click();
    }
    QVERIFY2(!dialog.summary().contains("Processor saved as"), qPrintable(dialog.summary()));
    QCOMPARE(file_bytes(copy), first_copy);
    QVERIFY(!QFileInfo::exists(second));
    QCOMPARE(file_bytes(file), saved);
}

// No processor on the line: the file is shown as it is and nothing can be
// written.
void TestCompareConfiguration::without_a_processor_the_file_is_shown_alone()
{
    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    w->line()->open_port(path("no-such-port"));
    QVERIFY(!w->line()->port_open());

    configuration::File configuration;
    configuration::ReadError error;
    QVERIFY(configuration::read(file, &configuration, &error));
    CompareDialog dialog(w->configuration(), configuration);
    QSignalSpy ready(&dialog, &CompareDialog::ready);
    dialog.start();
    QCOMPARE(ready.count(), 1);
    QVERIFY(!dialog.processor_shown());
    QCOMPARE(count_rows(dialog.rows(), RowState::FileOnly), 104);
    QCOMPARE(dialog.table()->rowCount(), 104);
    QCOMPARE(dialog.table()->item(5, CompareDialog::FileColumn)->text(), QString("TAG-FT-101"));
    QCOMPARE(dialog.table()->item(5, CompareDialog::ProcessorColumn)->text(), QString());
    QVERIFY(!dialog.upload_button()->isEnabled());
    QVERIFY(!dialog.save_button()->isEnabled());
    QVERIFY2(dialog.summary().startsWith("No processor connected"), qPrintable(dialog.summary()));
}

// The File menu holds the new entries after Load Configuration; Compare
// reads the chosen file and shows the comparison, and a file that does not
// read is reported instead.
void TestCompareConfiguration::file_menu_opens_the_comparison()
{
    auto *commands = w->findChild<ConfigurationCommands *>();
    QVERIFY(commands);
    QMenu *menu = w->ui()->menuFIle;
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? QString("-") : action->text());
    QCOMPARE(entries,
             (QStringList{"&Save Configuration", "&Load Configuration",
                          "&Compare with Configuration…", "&Print Configuration…", "Export P&DF…",
                          "-", "Change &History…", "Change History &Folder…", "&Exit"}));

    const QString file = equal_file();
    QVERIFY(!file.isEmpty());
    commands->open_file_dialog = [file] { return file; };
    int differences = -1;
    QString shown;
    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<CompareDialog *>(modal);
        if (!dialog || dialog->reading())
            return false;
        differences = dialog->difference_count();
        shown = dialog->summary();
        dialog->reject();
        return true;
    });
    commands->compare_action->trigger();
    QVERIFY(driver.done());
    QCOMPARE(differences, 0);
    QVERIFY2(shown.startsWith("No differences."), qPrintable(shown));

    const QString broken = path("broken.xml");
    write_file(broken, "<configuration><main_tab><tag_number>X</main_tab>");
    commands->open_file_dialog = [broken] { return broken; };
    BoxAnswerer boxes;
    commands->compare_action->trigger();
    QCOMPARE(boxes.titles(), QStringList{"Compare with Configuration"});
    QVERIFY2(boxes.texts().value(0).contains(broken), qPrintable(boxes.texts().value(0)));
}

// A processor holding codes the form lists no entry for: a fresh window's
// Ctrl+S, compared at once, shows no difference, and an upload of one real
// difference writes that alone and leaves the comparison equal.
void TestCompareConfiguration::a_fresh_save_of_unlisted_codes_compares_equal_data()
{
    QTest::addColumn<QStringList>("processor"); // "id=text" the processor holds
    QTest::newRow("LCD interval 0") << QStringList{"205=0"};
    QTest::newRow("LCD interval, alarm source, meter type")
        << QStringList{"205=12", "293=7", "4=9"};
}

void TestCompareConfiguration::a_fresh_save_of_unlisted_codes_compares_equal()
{
    QFETCH(QStringList, processor);
    for (const QString &change : processor) {
        const int at = change.indexOf(QLatin1Char('='));
        sim->set_item_text(change.left(at).toInt(), change.mid(at + 1));
    }
    restart_window();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const QString file = path("fresh.xml");
    w->configuration().save_file_dialog = [file] { return file; };
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(while_link_moves(*w, [this] { return !w->configuration().save_running(); }));
    QVERIFY(QFileInfo::exists(file));

    auto dialog = compare(file);
    QVERIFY(dialog);
    QCOMPARE(elements_in(*dialog, RowState::Differs), QStringList());
    QVERIFY2(dialog->summary().startsWith("No differences."), qPrintable(dialog->summary()));
    QVERIFY(!dialog->upload_button()->isEnabled());

    // One real difference beside the unlisted codes: only it is written.
    const QString changed = path("changed.xml");
    write_file(changed, edited(file_bytes(file), {"k1=0.5"}));
    set_level(0);
    dialog = compare(changed);
    QVERIFY(dialog);
    QCOMPARE(elements_in(*dialog, RowState::Differs), QStringList{"k1"});
    sim->clear_received_frames();
    QVERIFY(upload(*dialog));
    QCOMPARE(frame_ids(sim->received_frames(), 'W'), QList<int>{155});
    QCOMPARE(dialog->difference_count(), 0);
    QVERIFY2(dialog->summary().contains("every value confirmed"), qPrintable(dialog->summary()));
    for (const QString &change : processor) {
        const int at = change.indexOf(QLatin1Char('='));
        QCOMPARE(sim->item_text(change.left(at).toInt()), change.mid(at + 1));
    }
}

QTEST_MAIN(TestCompareConfiguration)
#include "test_compare_configuration.moc"
