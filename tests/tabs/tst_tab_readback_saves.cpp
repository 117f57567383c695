// Opening a settings tab reads the processor's values into it; saving it
// leaves the processor holding what the tab showed, in its own units.
#include "configuration_commands.h"
#include "link_check.h"
#include "processor_session.h"
#include "save_messages.h"
#include "settings_page.h"
#include "tab_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// What a widget shows, as one text.
QString shown(QWidget *widget)
{
    // Tries each known widget kind in turn, so the first cast that succeeds decides the text.
    // Check boxes come out as "checked" or "unchecked", which lets every data row compare one
    // string whatever the widget is.
    if (auto *e = qobject_cast<QLineEdit *>(widget))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(widget))
        return c->currentText();
    if (auto *b = qobject_cast<QCheckBox *>(widget))
        return b->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto *d = qobject_cast<QDateEdit *>(widget))
        return d->text();
    // A widget of any other kind gets a marker that no expected value in the data rows equals, so
    // such a row fails its QCOMPARE instead of passing by accident.
    return QStringLiteral("<unknown widget>");
}

// Holds the seven out-parameters of get_range, so a range record can be returned by value and its
// parts compared one by one.
struct Range {
    uint8_t EN = 0, ID = 0;
    float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
};

// Reads the record from the simulator's own store, which is what the processor holds after the
// writes, not what the window shows. The status get_range returns is ignored here, so a record it
// could not fill stays all zeros.
Range sim_range(SimulatedProcessor &sim, int id)
{
    Range r;
    sim.store().get_range(id, r.EN, r.ID, r.Vm, r.VM, r.Oa, r.Om, r.OM);
    return r;
}

// The ids each tab requests when it is opened, in the order it sends them; QCOMPARE on the lists
// checks both order and count. Several saves write the same items, so these lists also give their
// expected write order. Item 4 is in both the Main and the Density list, so it is read again on
// each of those tabs.
const QList<int> MAIN_READS = {1, 3, 5, 6, 224, 223, 225, 4, 20};
const QList<int> INPUT_READS = {51, 52, 234, 235, 227, 228, 232, 233, 100, 249, 250, 251, 252};
const QList<int> OUTPUT_READS = {123, 126, 124, 127, 256, 257, 258, 259,
                                 289, 288, 290, 291, 294, 293, 295, 296};
const QList<int> DENSITY_READS = {4,   72,  155, 73,  90,  91,  92,  93,  94,  95,
                                  96,  76,  97,  98,  99,  102, 103, 197, 183, 184,
                                  185, 186, 187, 188, 189, 190, 191, 192, 193, 194};
const QList<int> SAMPLING_READS = {64, 62, 63, 195, 196};
const QList<int> LCD_READS = {205, 206, 207, 208, 209, 210, 211};

} // namespace

class TabReadbackSaves : public QObject {
    Q_OBJECT
    TabFixture fx;

private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init() { QVERIFY(fx.open()); }
    void cleanup() { fx.close(); }

    void opening_a_tab_sends_its_reads_in_order_data();
    void opening_a_tab_sends_its_reads_in_order();
    void without_an_open_port_a_tab_is_left_alone();
    void opened_tab_shows_the_processor_values_data();
    void opened_tab_shows_the_processor_values();

    void main_save_writes_identification_and_meter_type();
    void input_save_writes_ranges_in_base_units();
    void output_save_writes_records_and_alarms();
    void output_fixed_value_is_kept_within_4_to_20_mA_data();
    void output_fixed_value_is_kept_within_4_to_20_mA();
    void output_save_sends_the_typed_record_while_replies_arrive();
    void output_range_without_a_slope_is_not_sent_data();
    void output_range_without_a_slope_is_not_sent();
    void density_save_writes_by_access_level_data();
    void density_save_writes_by_access_level();
    void sampling_and_meter_proving_saves();
    void lcd_save_writes_signed_16_bit_lines();
    void saves_during_an_upload_read_nothing_back();
};

// Each row pairs a tab index with the exact reads that opening it must send; an empty list means
// the tab must send none.
void TabReadbackSaves::opening_a_tab_sends_its_reads_in_order_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("reads");
    QTest::newRow("Main") << int(MAIN) << MAIN_READS;
    QTest::newRow("Input") << int(INPUT) << INPUT_READS;
    QTest::newRow("Output") << int(OUTPUT) << OUTPUT_READS;
    QTest::newRow("Density") << int(DENSITY) << DENSITY_READS;
    QTest::newRow("Sampling") << int(SAMPLING) << SAMPLING_READS;
    QTest::newRow("Meter Proving") << int(METER_PROVING) << QList<int>{179};
    QTest::newRow("LCD Display") << int(LCD_DISPLAY) << LCD_READS;
    // With the Plot tab removed, Display/Record is index 7 and Debug 8.
    QTest::newRow("Display/Record") << 7 << QList<int>{};
    QTest::newRow("Debug") << 8 << QList<int>{};
    // An index no tab has cannot be chosen on the tab bar, so the test passes it straight to
    // show_processor_values, which must then read nothing.
    QTest::newRow("negative index") << -1 << QList<int>{};
}

void TabReadbackSaves::opening_a_tab_sends_its_reads_in_order()
{
    QFETCH(int, index);
    QFETCH(QList<int>, reads);
    // Level 0 is needed here because index 8 only exists while the Debug tab is shown.
    fx.set_level(0); // the Debug tab is there at Factory level only
    QVERIFY(fx.settle());
    // Frames from set-up and from the level change are dropped, so only the frames caused by
    // opening the tab are counted.
    fx.sim->clear_received_frames();

    // A valid index goes through the tab bar, as a click would; any other index goes through the
    // direct call.
    if (index >= 0 && index < fx.w->ui()->tabWidget->count()) {
        QVERIFY(fx.show_tab(index)); // the tab bar's own signal
    } else {
        fx.w->settings().show_processor_values(index);
        QVERIFY(fx.settle());
    }
    QCOMPARE(fx.ids('A'), reads);
    // Opening a tab only reads; any write here would change the processor just by looking at it.
    QVERIFY(fx.frames('W').isEmpty());
}

// The failing open_port leaves the window with no open port; the test then checks that a refresh
// neither queues requests nor changes any field.
void TabReadbackSaves::without_an_open_port_a_tab_is_left_alone()
{
    QVERIFY(fx.show_tab(LCD_DISPLAY));
    const int interval = fx.w->ui()->lcd_display_time_interval_ComboBox->currentIndex();
    QVERIFY(!fx.w->line()->open_port(QDir(fx.dir->path()).filePath("no-such-port")));
    // A text no read from the processor would produce, so any overwrite of the field shows that a
    // refresh touched it.
    fx.w->ui()->rs485_id->setText("kept");

    fx.w->settings().show_processor_values(MAIN);
    fx.w->settings().show_processor_values(LCD_DISPLAY);

    // Nothing was queued, so no request waits for a port that is not open.
    QCOMPARE(fx.w->line()->queue_length(), 0);
    QCOMPARE(fx.w->ui()->rs485_id->text(), QString("kept"));
    QCOMPARE(fx.w->ui()->lcd_display_time_interval_ComboBox->currentIndex(), interval);
}

void TabReadbackSaves::opened_tab_shows_the_processor_values_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("unit_combo"); // chosen before the tab opens
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("expected");

    // The unit combo and unit default to empty, which makes the test skip choosing a unit for that
    // row.
    auto row = [](const char *name, Tab tab, int id, const char *stored, const char *widget,
                  const char *expected, const char *unit_combo = "", const char *unit = "") {
        QTest::newRow(name) << int(tab) << id << QString(stored) << QString(unit_combo)
                            << QString(unit) << QString(widget) << QString(expected);
    };
    row("rs485 id", MAIN, 1, "7", "rs485_id", "7");
    row("model", MAIN, 3, "QRX-M714", "model_number_major", "QRX-M714");
    row("processor serial", MAIN, 5, "P-1", "processor_serial_number", "P-1");
    row("serial", MAIN, 6, "SN-2", "serial_number", "SN-2");
    row("firmware", MAIN, 20, "13.2.1", "firmware_revision", "13.2.1");
    row("tag", MAIN, 223, "TAG-9", "tag_number", "TAG-9");
    row("amplifier", MAIN, 224, "AMP-3", "amplifier_serial_number", "AMP-3");
    // The stored date has no leading zeros; the date field shows month and day as two digits each.
    row("calibration date", MAIN, 225, "2/1/2011", "calibration_date", "02/01/2011");
    row("meter type by name", MAIN, 4, "3", "meter_type_combo_box", "QRX_M714");
    // The processor keeps temperatures in Fahrenheit: 32 °F read with Celcius chosen shows 0, and
    // 212 °F shows 100.
    row("fluid min in Celcius", INPUT, 51, "32", "fluid_temp_min", "0", "fluid_temp_unit",
        "Celcius");
    row("fluid max in Celcius", INPUT, 52, "212", "fluid_temp_max", "100", "fluid_temp_unit",
        "Celcius");
    row("case min in Celcius", INPUT, 234, "50", "case_temp_min", "10", "case_temp_unit",
        "Celcius");
    // Pressure is kept in psi: 14.5 psi ÷ 14.5038 psi per bar ≈ 0.99974 bar.
    row("pressure max in bar", INPUT, 228, "14.5", "aux1_fluid_pressure_max", "0.99974",
        "aux1_fluid_pressure_unit", "bar");
    // With Fahrenheit chosen, the stored value is shown unchanged.
    row("probe max in Fahrenheit", INPUT, 233, "212", "aux2_temp_probe_max", "212",
        "aux2_temp_probe_unit", "Fahrenheit");
    row("slope correction", INPUT, 249, "1.5", "aux1_slope_corr", "1.5");
    row("external temperature on", INPUT, 100, "1", "external_temp_enable", "checked");
    row("external temperature off", INPUT, 100, "0", "external_temp_enable", "unchecked");
    row("4 mA correction", OUTPUT, 256, "0.25", "output_4ma_corr_1", "0.25");
    row("fixed output on", OUTPUT, 126, "1", "output_fixed_1_enable", "checked");
    row("alarm enable", OUTPUT, 294, "0", "alarm_enable_2", "unchecked");
    row("alarm low in its unit", OUTPUT, 290, "0.7", "low_alarm_1", "0.7");
    row("alarm none", OUTPUT, 288, "0", "alarm_item_1", "none");
    row("alarm source", OUTPUT, 293, "242", "alarm_item_2", "Pressure");
    row("k0", DENSITY, 72, "-1.25", "k0_edit", "-1.25");
    row("kt10", DENSITY, 187, "0.125", "kt10_edit", "0.125");
    row("k0 enabled", DENSITY, 193, "1", "K0_enable", "checked");
    row("k0 calculated", DENSITY, 194, "0.5", "k0_calculated", "0.5");
    row("damping", SAMPLING, 64, "25", "tube_freq_damping", "25");
    row("samples", SAMPLING, 196, "6", "period_change_samples", "6");
    row("meter factor", METER_PROVING, 179, "1.0025", "DMF_value", "1.0025");
    row("interval 2", LCD_DISPLAY, 205, "2", "lcd_display_time_interval_ComboBox", "2");
    row("interval 10", LCD_DISPLAY, 205, "10", "lcd_display_time_interval_ComboBox", "10");
    // The same stored value drives both the item combo and the unit combo of screen 1, as the next
    // row shows.
    row("lcd pressure", LCD_DISPLAY, 206, "28914", "LCDScreen1ItemComboBox1", "Pressure");
    row("lcd bar", LCD_DISPLAY, 206, "28914", "LCDScreen1UnitComboBox1", "bar");
}

void TabReadbackSaves::opened_tab_shows_the_processor_values()
{
    QFETCH(int, tab);
    QFETCH(int, id);
    QFETCH(QString, stored);
    QFETCH(QString, unit_combo);
    QFETCH(QString, unit);
    QFETCH(QString, widget);
    QFETCH(QString, expected);

    // The value is put into the simulator before the tab opens, so it reaches the widget only
    // through the tab's read.
    fx.sim->set_item_text(id, stored);
    // The unit is chosen before the read, so the read converts into it.
    if (!unit_combo.isEmpty())
        select_text(fx.widget<QComboBox>(unit_combo.toLatin1().constData()), unit);
    QWidget *target = fx.widget<QWidget>(widget.toLatin1().constData());
    QVERIFY(target);
    QVERIFY(fx.show_tab(tab));
    QCOMPARE(shown(target), expected);
}

void TabReadbackSaves::main_save_writes_identification_and_meter_type()
{
    // "3/4/2012" is read month first, which gives the fourth of March.
    fx.sim->set_item_text(225, "3/4/2012");
    fx.set_level(0);
    QVERIFY(fx.show_tab(MAIN));
    Ui::MainWindowClass *ui = fx.w->ui();
    QCOMPARE(ui->calibration_date->date(), QDate(2012, 3, 4));
    ui->rs485_id->setText("3");
    ui->serial_number->setText("SN-77");
    ui->tag_number->setText("TAG-77");
    ui->calibration_date->setDate(QDate(2011, 2, 1));
    select_text(ui->meter_type_combo_box, "QRX_M714"); // index 1, code 3
    // Only the Save's own frames are counted from here on.
    fx.sim->clear_received_frames();

    QVERIFY(ui->main_save->isEnabled());
    ui->main_save->click();
    // The button stays disabled while the save's writes are still queued.
    QVERIFY(!ui->main_save->isEnabled());
    QVERIFY(fx.settle());

    // The writes follow the Main tab's read order, without the firmware revision (20), which is
    // read but never written.
    QCOMPARE(fx.ids('W'), (QList<int>{1, 3, 5, 6, 224, 223, 225, 4}));
    QCOMPARE(fx.sim->item_text(1), QString("3"));
    QCOMPARE(fx.sim->item_text(6), QString("SN-77"));
    QCOMPARE(fx.sim->item_text(223), QString("TAG-77"));
    // The date goes out as two-digit month and day with a four-digit year.
    QCOMPARE(fx.sim->item_text(225), QString("02/01/2011"));
    QCOMPARE(fx.sim->item_text(4), QString("3"));

    // Read back: the processor's type 3 now drives the Density fields.
    QCOMPARE(fx.ids('A'), MAIN_READS);
    // These checks run after the read-back, so they show what the processor returned, not what was
    // typed.
    QCOMPARE(ui->calibration_date->date(), QDate(2011, 2, 1));
    QCOMPARE(ui->meter_type->text(), QString("QRX_M714"));
    // The meter type read back decides which Density fields can be edited: with type 3, pref_edit
    // is open and kt2_edit is closed.
    QVERIFY(ui->pref_edit->isEnabled());
    QVERIFY(!ui->kt2_edit->isEnabled());
    // The periodic update re-applies the level once the queue is empty.
    QTRY_VERIFY_WITH_TIMEOUT(ui->main_save->isEnabled(), 60000);
}

void TabReadbackSaves::input_save_writes_ranges_in_base_units()
{
    // 41 °F is put into the processor, so that the read-back of the unwritten probe minimum can be
    // checked in Celcius.
    fx.sim->set_item_text(232, "41");
    // Taken before the save, so the test can later show that item 233 was not written.
    const float held_233 = fx.sim->store().get_float(233);
    fx.set_level(1);
    QVERIFY(fx.show_tab(INPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    select_text(ui->fluid_temp_unit, "Celcius");
    ui->fluid_temp_min->setText("0");
    ui->fluid_temp_max->setText("100");
    select_text(ui->case_temp_unit, "Fahrenheit");
    ui->case_temp_min->setText("40");
    ui->case_temp_max->setText("180");
    select_text(ui->aux1_fluid_pressure_unit, "bar");
    ui->aux1_fluid_pressure_min->setText("0");
    ui->aux1_fluid_pressure_max->setText("10");
    select_text(ui->aux2_temp_probe_unit, "Celcius");
    // No number: the processor keeps both ends of that range, which are
    // written together or not at all.
    ui->aux2_temp_probe_min->setText("");
    // Because the minimum is empty, neither 232 nor 233 is written, although a maximum was typed.
    ui->aux2_temp_probe_max->setText("50");
    ui->aux1_slope_corr->setText("1.5");
    ui->aux1_offset_corr->setText("-0.5");
    ui->aux2_slope_corr->setText("2");
    ui->aux2_offset_corr->setText("0.25");
    ui->external_temp_enable->setChecked(true);
    fx.sim->clear_received_frames();

    ui->input_save->click();
    QVERIFY(!ui->input_save->isEnabled());
    QVERIFY(fx.settle());

    // The writes follow the read order without 232 and 233, except that item 100 is written last
    // here.
    QCOMPARE(fx.ids('W'), (QList<int>{51, 52, 234, 235, 227, 228, 249, 250, 251, 252, 100}));
    ItemStore &s = fx.sim->store();
    // The typed Celcius values are converted to Fahrenheit: 0 °C is 32 °F and 100 °C is 212 °F.
    QCOMPARE(s.get_float(51), 32.0f);
    QCOMPARE(s.get_float(52), 212.0f);
    // Fahrenheit was chosen for the case range, so its values are written as typed.
    QCOMPARE(s.get_float(234), 40.0f);
    QCOMPARE(s.get_float(235), 180.0f);
    QCOMPARE(s.get_float(227), 0.0f);
    // 10 bar × 14.5038 psi per bar = 145.038 psi; a tolerance is used because the conversion is
    // done in float.
    QVERIFY(std::fabs(s.get_float(228) - 145.038f) < 0.001f);
    QCOMPARE(s.get_float(232), 41.0f);
    QCOMPARE(s.get_float(233), held_233);
    QCOMPARE(s.get_float(249), 1.5f);
    QCOMPARE(s.get_float(250), -0.5f);
    QCOMPARE(s.get_float(251), 2.0f);
    QCOMPARE(s.get_float(252), 0.25f);
    QCOMPARE(s.get_uint(100), 1u);

    // Read back in the units still chosen.
    QCOMPARE(fx.ids('A'), INPUT_READS);
    QCOMPARE(ui->fluid_temp_min->text(), QString("0"));
    QCOMPARE(ui->fluid_temp_max->text(), QString("100"));
    QCOMPARE(ui->aux1_fluid_pressure_max->text(), QString("10"));
    // The processor still holds 41 °F for the probe minimum, and the read-back shows it as 5 °C:
    // (41 − 32) ÷ 1.8 = 5.
    QCOMPARE(ui->aux2_temp_probe_min->text(), QString("5"));
    QVERIFY(ui->external_temp_enable->isChecked());
}

void TabReadbackSaves::output_save_writes_records_and_alarms()
{
    // Taken before the save, because alarm 1's item and low limit must come out of the save
    // unchanged.
    const uint32_t held_288 = fx.sim->store().get_uint(288);
    const float held_290 = fx.sim->store().get_float(290);
    fx.set_level(1);
    QVERIFY(fx.show_tab(OUTPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    ui->output_1_enable->setChecked(true);
    select_text(ui->output_item_1, "Fluid Temp");
    select_text(ui->output_units_1, "Celcius");
    ui->output_zero_1->setText("0");
    ui->output_full_1->setText("100");
    ui->output_fixed_1->setText("12.5");
    ui->output_fixed_1_enable->setChecked(true);
    ui->output_2_enable->setChecked(false);
    select_text(ui->output_item_2, "Pressure");
    select_text(ui->output_units_2, "psi");
    ui->output_zero_2->setText("0");
    ui->output_full_2->setText("500");
    ui->output_fixed_2->setText("8");
    ui->output_fixed_2_enable->setChecked(false);
    ui->output_4ma_corr_1->setText("0.01");
    ui->output_20ma_corr_1->setText("-0.02");
    ui->output_4ma_corr_2->setText("0.03");
    ui->output_20ma_corr_2->setText("-0.04");
    ui->alarm_enable_1->setChecked(false);
    select_text(ui->alarm_item_1, "none");
    ui->high_alarm_1->clear(); // no number: not written
    ui->alarm_enable_2->setChecked(true);
    select_text(ui->alarm_item_2, "Density");
    select_text(ui->alarm_units_2, "kg / m^3");
    ui->low_alarm_2->setText("700");
    ui->high_alarm_2->setText("1050");
    fx.sim->clear_received_frames();

    ui->output_save->click();
    QVERIFY(!ui->output_save->isEnabled());
    QVERIFY(fx.settle());

    // Written in the order they are read; alarm 1 is switched off, and its
    // item and limits go together or not at all: its high limit has no
    // number, so none of them is written.
    QList<int> writes = OUTPUT_READS;
    // Alarm 1's enable switch (289) is still written; only its item and limits are dropped.
    for (int id : {288, 290, 291})
        writes.removeOne(id);
    QCOMPARE(fx.ids('W'), writes);
    const Range r1 = sim_range(*fx.sim, 123);
    QCOMPARE(int(r1.EN), 1);
    // The item code the processor stores for "Fluid Temp"; the record's ends are converted to
    // Fahrenheit, 0 °C to 32 and 100 °C to 212.
    QCOMPARE(int(r1.ID), 65);
    QCOMPARE(r1.Vm, 32.0f);
    QCOMPARE(r1.VM, 212.0f);
    QCOMPARE(r1.Oa, 12.5f);
    // The record's output ends are 4 and 20 mA, and the fixed value 12.5 is written into the same
    // record.
    QCOMPARE(r1.Om, 4.0f);
    QCOMPARE(r1.OM, 20.0f);
    const Range r2 = sim_range(*fx.sim, 124);
    // Output 2 is switched off but still written, with its Pressure item (242, as in the "alarm
    // source" row) and its psi values.
    QCOMPARE(int(r2.EN), 0);
    QCOMPARE(int(r2.ID), 242);
    QCOMPARE(r2.Vm, 0.0f);
    QCOMPARE(r2.VM, 500.0f);
    QCOMPARE(r2.Oa, 8.0f);
    ItemStore &s = fx.sim->store();
    QCOMPARE(s.get_uint(126), 1u);
    QCOMPARE(s.get_uint(127), 0u);
    QCOMPARE(s.get_float(257), -0.02f);
    QCOMPARE(s.get_uint(289), 0u);
    QCOMPARE(s.get_uint(288), held_288); // not "none": the processor's item, kept
    QCOMPARE(s.get_float(290), held_290);
    QCOMPARE(s.get_float(291), 1.05f); // the processor's limit, kept
    QCOMPARE(s.get_uint(294), 1u);
    // Density limits typed in kg / m^3 are stored divided by 1000: 700 becomes 0.7 and 1050
    // becomes 1.05.
    QCOMPARE(s.get_uint(293), 70u);
    QCOMPARE(s.get_float(295), 0.7f);
    QCOMPARE(s.get_float(296), 1.05f);

    // Read back: each value in the unit still chosen.
    QCOMPARE(fx.ids('A'), OUTPUT_READS);
    // The read-back converts the stored Fahrenheit and stored density values back into the units
    // still chosen, so the typed numbers appear again.
    QCOMPARE(ui->output_units_1->currentText(), QString("Celcius"));
    QCOMPARE(ui->output_zero_1->text(), QString("0"));
    QCOMPARE(ui->output_full_1->text(), QString("100"));
    QCOMPARE(ui->output_fixed_1->text(), QString("12.5"));
    QCOMPARE(ui->output_full_2->text(), QString("500"));
    QCOMPARE(ui->alarm_units_2->currentText(), QString("kg / m^3"));
    QCOMPARE(ui->low_alarm_2->text(), QString("700"));
    QCOMPARE(ui->high_alarm_2->text(), QString("1050"));
}

void TabReadbackSaves::output_fixed_value_is_kept_within_4_to_20_mA_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<float>("stored");
    // Both ends of 4 to 20 mA are accepted; the bounds are inclusive.
    QTest::newRow("inside the range") << "12.5" << true << 12.5f;
    QTest::newRow("low end") << "4" << true << 4.0f;
    QTest::newRow("high end") << "20" << true << 20.0f;
    // Outside the loop's range, or no number: the record is not sent and
    // the processor keeps its fixed value (12 and 4 mA).
    QTest::newRow("below the range") << "3" << false << 0.0f;
    QTest::newRow("above the range") << "25" << false << 0.0f;
    QTest::newRow("not a number") << "abc" << false << 0.0f;
    QTest::newRow("nan") << "nan" << false << 0.0f;
    QTest::newRow("infinity") << "inf" << false << 0.0f;
}

void TabReadbackSaves::output_fixed_value_is_kept_within_4_to_20_mA()
{
    QFETCH(QString, typed);
    QFETCH(bool, sent);
    QFETCH(float, stored);
    fx.set_level(1);
    QVERIFY(fx.show_tab(OUTPUT));
    fx.w->ui()->output_fixed_1->setText(typed);
    fx.w->ui()->output_fixed_2->setText(typed);
    fx.sim->clear_received_frames();
    // Saves the Output tab by its index, without the button.
    fx.w->settings().save(2);
    QVERIFY(fx.settle());
    if (sent) {
        QCOMPARE(sim_range(*fx.sim, 123).Oa, stored);
        QCOMPARE(sim_range(*fx.sim, 124).Oa, stored);
        // The read-back shows at most six significant digits with no trailing zeros, so a typed
        // "4" comes back as "4".
        QCOMPARE(fx.w->ui()->output_fixed_1->text(), QString::number(double(stored), 'g', 6));
    } else {
        QVERIFY(!fx.ids('W').contains(123));
        // The processor's fixed values stay unchanged, and the read-back puts the processor's 12
        // into the field in place of what was typed.
        QCOMPARE(sim_range(*fx.sim, 123).Oa, 12.0f);
        QCOMPARE(sim_range(*fx.sim, 124).Oa, 4.0f);
        QCOMPARE(fx.w->ui()->output_fixed_1->text(), QString("12"));
        // The save's report names the caption of the rejected field, so the user can tell which
        // entry was refused.
        const QString details = SaveMessages::of(&fx.w->settings())->details();
        QVERIFY2(details.contains(field_caption(&fx.w->settings(), "output_fixed_1")),
                 qPrintable(details));
    }
}

void TabReadbackSaves::output_save_sends_the_typed_record_while_replies_arrive()
{
    // Replies are decoded into the program's store on the link's thread
    // while a Save runs on the window's; here another thread decodes a
    // different record for output 1 without pause, as a stream of replies
    // for item 123 would. The record the Save sends must still be the one
    // the user typed, every time.
    ItemStore other;
    // A record no round of the loop below would type, so if the Save sent it, the checks would
    // catch it.
    QCOMPARE(other.set_range(123, 0, 1, -999.0f, 999.0f, 19.5f, 4.0f, 20.0f), 0);
    const QByteArray other_text = other.wire_value(123);
    // Range records go over the wire as 52 characters.
    QCOMPARE(other_text.size(), 52);

    fx.set_level(1);
    QVERIFY(fx.show_tab(OUTPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    std::atomic<bool> decoding{true};
    // The window's session store, the one the Save reads its record from, is the one the other
    // thread keeps overwriting.
    ItemStore &store = fx.w->session()->store();
    // The thread gets its own copy of the wire text and runs until `decoding` is cleared.
    std::thread replies([&decoding, &store, other_text] {
        while (decoding.load())
            store.decode(123, other_text);
    });
    // A failed QCOMPARE or QVERIFY returns from the test at once; this guard still stops and joins
    // the thread, because a std::thread destroyed while joinable ends the program.
    struct Stop {
        std::atomic<bool> &decoding;
        std::thread &replies;
        ~Stop()
        {
            decoding = false;
            replies.join();
        }
    } stop{decoding, replies};

    // Many rounds, so that a Save has many chances to run in between the other thread's decodes.
    for (int i = 0; i < 25; ++i) {
        // New values each time, so that none is taken from the store as
        // unchanged since the read-back.
        ui->output_1_enable->setChecked(true);
        select_text(ui->output_item_1, "Fluid Temp");
        select_text(ui->output_units_1, "Celcius");
        ui->output_zero_1->setText(QString::number(i));
        ui->output_full_1->setText(QString::number(100 + i));
        // The fixed value goes from 5 to 14, always inside 4 to 20 mA, so every round's record is
        // sent.
        ui->output_fixed_1->setText(QString::number(5 + i % 10));
        fx.sim->clear_received_frames();
        fx.w->settings().save(2);
        QVERIFY(fx.settle());

        int writes = 0;
        for (const SentFrame &f : fx.frames('W'))
            writes += f.id == 123;
        // Each Save writes the record exactly once; a second write would show a record that came
        // from a reply.
        QCOMPARE(writes, 1);
        const Range r1 = sim_range(*fx.sim, 123);
        QVERIFY2(r1.EN == 1 && r1.ID == 65, qPrintable(QString::number(i)));
        // Round i types i °C, which is stored as 32 + 1.8 × i °F; for example, round 10 stores 50.
        QCOMPARE(r1.Vm, 32.0f + 1.8f * float(i));
        QCOMPARE(r1.VM, 212.0f + 1.8f * float(i));
        QCOMPARE(r1.Oa, float(5 + i % 10));
    }
}

void TabReadbackSaves::output_range_without_a_slope_is_not_sent_data()
{
    QTest::addColumn<QString>("zero");
    QTest::addColumn<QString>("full");
    // Equal ends give no slope, and the other rows give no number for one end or both. 1e39 is
    // beyond the largest float (about 3.4e38).
    QTest::newRow("equal ends") << "5"
                                << "5";
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("not numbers") << "abc"
                                 << "xyz";
    QTest::newRow("zero not a number") << ""
                                       << "100";
    QTest::newRow("beyond a float") << "0"
                                    << "1e39";
}

void TabReadbackSaves::output_range_without_a_slope_is_not_sent()
{
    QFETCH(QString, zero);
    QFETCH(QString, full);
    // A known record is put in first, so that "not sent" can be checked against its 0.6 and 1.1.
    fx.sim->store().set_range(123, 1, 70, 0.6f, 1.1f, 12.0f, 4.0f, 20.0f);
    fx.set_level(1);
    QVERIFY(fx.show_tab(OUTPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    ui->output_zero_1->setText(zero);
    ui->output_full_1->setText(full);
    // A valid change to output 2 shows that the rest of the save still goes out.
    ui->output_fixed_2->setText("9");
    fx.sim->clear_received_frames();

    ui->output_save->click();
    QVERIFY(fx.settle());

    // Output 1's record stays out, and with it its fixed-mode switch;
    // every other write of the save goes.
    QList<int> expected = OUTPUT_READS;
    expected.removeOne(123);
    // The fixed-mode switch of output 1 (126) is dropped together with its record.
    expected.removeOne(126);
    QCOMPARE(fx.ids('W'), expected);
    QCOMPARE(sim_range(*fx.sim, 124).Oa, 9.0f);
    const Range r1 = sim_range(*fx.sim, 123);
    QCOMPARE(r1.Vm, 0.6f);
    QCOMPARE(r1.VM, 1.1f);
    // The read-back shows what the processor still holds.
    QCOMPARE(fx.ids('A'), OUTPUT_READS);
    // The fields show the processor's unchanged ends again, not what was typed.
    QCOMPARE(ui->output_zero_1->text(), QString("0.6"));
    QCOMPARE(ui->output_full_1->text(), QString("1.1"));
}

void TabReadbackSaves::density_save_writes_by_access_level_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<int>>("writes");
    // The Density Save is closed to the User level: its button is, and so
    // is the write guard, whoever presses it.
    QTest::newRow("User") << 2 << QList<int>{};
    // The Administrator level writes only a few items; the Factory level writes every Density item
    // it reads except 4.
    QTest::newRow("Administrator") << 1 << QList<int>{72, 155, 73, 193, 194};
    QTest::newRow("Factory") << 0 << QList<int>{72,  155, 73,  90,  91,  92,  93,  94,  95,  96,
                                                76,  97,  98,  99,  102, 103, 197, 183, 184, 185,
                                                186, 187, 188, 189, 190, 191, 192, 193, 194};
}

void TabReadbackSaves::density_save_writes_by_access_level()
{
    QFETCH(int, level);
    QFETCH(QList<int>, writes);
    QVERIFY(fx.show_tab(DENSITY));
    Ui::MainWindowClass *ui = fx.w->ui();
    // The tab has already been read, so the level applies only to the save, not to which fields
    // were filled.
    fx.set_level(level);
    ui->k0_edit->setText("-1.5");
    ui->kt0_edit->setText("-0.0002");
    ui->meter_density->setText("1.0");
    ui->actual_density->setText("1.002");
    ui->K0_enable->setChecked(true);
    // Computes k0 from the meter and actual densities, as the tab's button would, before the save
    // sends it.
    fx.w->settings().calculate_k0();
    fx.sim->clear_received_frames();

    fx.w->settings().save(3);
    // After save(3) the button is disabled at every level, including User, where nothing is
    // written.
    QVERIFY(!ui->density_save->isEnabled());
    QVERIFY(fx.settle());

    QCOMPARE(fx.ids('W'), writes);
    // Each comparison is between booleans: the typed k0 must reach the processor at levels 0 and 1
    // only.
    QCOMPARE(fx.sim->store().get_float(72) == -1.5f, level <= 1);
    // Item 91 holds the typed kt0 value only at the Factory level.
    QCOMPARE(fx.sim->store().get_float(91) == -0.0002f, level == 0);
    QCOMPARE(fx.sim->store().get_uint(193) == 1u, level <= 1);
    // The read-back runs at every level, even when nothing was written.
    QCOMPARE(fx.ids('A'), DENSITY_READS);
}

void TabReadbackSaves::sampling_and_meter_proving_saves()
{
    fx.set_level(0);
    QVERIFY(fx.show_tab(SAMPLING));
    Ui::MainWindowClass *ui = fx.w->ui();
    ui->tube_freq_damping->setText("25");
    ui->tube_freq_min->setText("450");
    ui->tube_freq_max->setText("2900");
    ui->period_max_change->setText("12");
    ui->period_change_samples->setText("6");
    fx.sim->clear_received_frames();
    // The Sampling tab's values are saved through the button named configuration_save.
    ui->configuration_save->click();
    QVERIFY(!ui->configuration_save->isEnabled());
    QVERIFY(fx.settle());
    // Every Sampling item is both read and written, in the same order.
    QCOMPARE(fx.ids('W'), SAMPLING_READS);
    QCOMPARE(fx.sim->item_text(64), QString("25"));
    QCOMPARE(fx.sim->item_text(62), QString("450"));
    QCOMPARE(fx.sim->item_text(63), QString("2900"));
    QCOMPARE(fx.sim->item_text(195), QString("12"));
    QCOMPARE(fx.sim->item_text(196), QString("6"));
    QCOMPARE(fx.ids('A'), SAMPLING_READS);

    QVERIFY(fx.show_tab(METER_PROVING));
    ui->DMF_value->setText("1.0025");
    fx.sim->clear_received_frames();
    ui->meter_proving_save->click();
    QVERIFY(!ui->meter_proving_save->isEnabled());
    QVERIFY(fx.settle());
    // Meter proving writes and reads back its single item, 179.
    QCOMPARE(fx.ids('W'), QList<int>{179});
    QCOMPARE(fx.sim->store().get_float(179), 1.0025f);
    QCOMPARE(fx.ids('A'), QList<int>{179});
    QCOMPARE(ui->DMF_value->text(), QString("1.0025"));
}

void TabReadbackSaves::lcd_save_writes_signed_16_bit_lines()
{
    // An interval the test can tell apart from the one it chooses next (5).
    fx.sim->set_item_text(205, "9");
    QVERIFY(fx.show_tab(LCD_DISPLAY));
    Ui::MainWindowClass *ui = fx.w->ui();
    QCOMPARE(ui->lcd_display_time_interval_ComboBox->currentText(), QString("9"));
    select_text(ui->lcd_display_time_interval_ComboBox, "5");
    select_text(ui->LCDScreen1ItemComboBox1, "Density");
    select_text(ui->LCDScreen1UnitComboBox1, "kg / m^3");
    select_text(ui->LCDScreen1ItemComboBox2, "Fluid Temp");
    select_text(ui->LCDScreen1UnitComboBox2, "Celcius");
    ui->LCDScreen2EnablecheckBox->setChecked(true);
    select_text(ui->LCDScreen2ItemComboBox1, "Pressure");
    select_text(ui->LCDScreen2UnitComboBox1, "psi");
    select_text(ui->LCDScreen2ItemComboBox2, "Frequency");
    select_text(ui->LCDScreen2UnitComboBox2, "kHz");
    ui->LCDScreen3EnablecheckBox->setChecked(false);
    select_text(ui->LCDScreen3ItemComboBox1, "Period"); // off: written as 0
    fx.sim->clear_received_frames();

    ui->lcd_display_save->click();
    // Unlike the other Save buttons, this one is still enabled right after the click.
    QVERIFY(ui->lcd_display_save->isEnabled());
    QVERIFY(fx.settle());

    QCOMPARE(fx.ids('W'), LCD_READS);
    // Long items: a negative text goes out as its 32-bit two's complement.
    QCOMPARE(fx.written(206), QByteArray("00002046"));
    QCOMPARE(fx.written(207), QByteArray("00006041"));
    QCOMPARE(fx.written(208), QByteArray("FFFF80F2")); // -32526
    QCOMPARE(fx.written(209), QByteArray("FFFFE03C")); // -8132
    QCOMPARE(fx.written(210), QByteArray("00000000"));
    QCOMPARE(fx.written(211), QByteArray("00000000"));
    ItemStore &s = fx.sim->store();
    QCOMPARE(s.get_uint(205), 5u);
    // Only the low 16 bits of the line are checked; the simulator stores the sent 32-bit value,
    // and its upper bits are the sign extension.
    QCOMPARE(s.get_uint(208) & 0xFFFF, 0x80F2u);

    // Read back, the screens show what was saved.
    QCOMPARE(fx.ids('A'), LCD_READS);
    QCOMPARE(ui->lcd_display_time_interval_ComboBox->currentText(), QString("5"));
    QVERIFY(ui->LCDScreen2EnablecheckBox->isChecked());
    QCOMPARE(ui->LCDScreen2ItemComboBox1->currentText(), QString("Pressure"));
    QCOMPARE(ui->LCDScreen2UnitComboBox1->currentText(), QString("psi"));
    QCOMPARE(ui->LCDScreen2UnitComboBox2->currentText(), QString("kHz"));
    QVERIFY(!ui->LCDScreen3EnablecheckBox->isChecked());
    // A screen that is switched off also disables its combo boxes.
    QVERIFY(!ui->LCDScreen3ItemComboBox1->isEnabled());
}

void TabReadbackSaves::saves_during_an_upload_read_nothing_back()
{
    fx.set_level(0);
    QVERIFY(fx.show_tab(LCD_DISPLAY)); // a tab never read writes nothing
    QVERIFY(fx.show_tab(OUTPUT));
    fx.sim->clear_received_frames();
    // While an upload runs, the saves queue their writes but no read-back.
    fx.w->configuration().set_upload_running(true);
    fx.w->settings().save(0);
    fx.w->settings().save(1);
    fx.w->settings().save(2);
    fx.w->settings().save(3);
    fx.w->settings().save(4);
    fx.w->settings().save(6);
    // Tabs that were never read (such as Density here) write nothing, so only Output and LCD
    // writes are expected.
    fx.w->settings().save(5);
    fx.w->configuration().set_upload_running(false);
    // The flag is cleared before waiting, so the queued writes still go out, but with no reads
    // after them.
    QVERIFY(fx.settle());
    QVERIFY(fx.ids('A').isEmpty());
    // Writes of both tabs that were read went out: the Output record and the last LCD line.
    QVERIFY(fx.ids('W').contains(123));
    QVERIFY(fx.ids('W').contains(211));
}

// QTEST_MAIN creates the application object the window and its widgets need, then runs every slot
// in declaration order.
QTEST_MAIN(TabReadbackSaves)
#include "tst_tab_readback_saves.moc"
