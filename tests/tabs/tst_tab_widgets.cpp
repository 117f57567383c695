// The settings tabs' own logic seen through the window: units of the
// Input and Output tabs, the meter type, the LCD screens, K0 and the Debug
// tools, each driven by values the simulated processor reports.
#include "field_binding.h"
#include "link_check.h"
#include "settings_page.h"
#include "tab_fixture.h"
#include "tab_tables.h"
#include "tab_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Collects the entries in list order, so a QCOMPARE against a QStringList also checks their order.
QStringList items_of(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Order matters: tests compare whole lists with QCOMPARE, and index 1 ("psi") is the entry the
// out-of-range LCD test picks by index.
const QStringList PRESSURE_UNITS = {"bar", "psi", "atm", "kPa", "kg / cm^2"};
const QStringList TEMPERATURE_UNITS = {"Fahrenheit", "Celcius"};

} // namespace

// Each test runs against a freshly opened fixture: init opens it and cleanup closes it, so values
// set on the simulated processor do not carry into the next test.
class TabWidgets : public QObject {
    Q_OBJECT
    TabFixture fx;

private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init() { QVERIFY(fx.open()); }
    void cleanup() { fx.close(); }

    void tables_name_widgets_of_the_form();
    void record_tables_agree_with_the_field_table();

    void output_source_choice_fills_its_unit_list();
    void output_source_the_combo_does_not_offer_shows_no_selection();
    void alarm_source_choice_keeps_or_clears_the_unit();
    void input_unit_change_rerenders_stored_values();

    void meter_type_report_sets_coefficient_fields_data();
    void meter_type_report_sets_coefficient_fields();
    void meter_type_outside_the_codes_shows_as_unknown();

    void lcd_line_packs_data();
    void lcd_line_packs();
    void lcd_report_selects_item_and_unit_data();
    void lcd_report_selects_item_and_unit();
    void lcd_screen_lines_share_one_enable_box_data();
    void lcd_screen_lines_share_one_enable_box();
    void lcd_unit_or_interval_out_of_range_is_not_saved_as_garbage();

    void k0_offset_data();
    void k0_offset();
    void debug_read_and_write();
    void todays_date_button();
    void live_value_reaches_the_display_frame();

    void screenshots();
};

// Every widget the tables name exists on the form with the class the
// tables use it as; a misspelt name would leave a field silently dead.
void TabWidgets::tables_name_widgets_of_the_form()
{
    using namespace fields;
    using namespace tabs;
    QStringList missing;
    // The pointer argument is always null and only carries the widget class W to look the name up
    // as; a null name is skipped, so optional parts such as a row without a unit combo pass.
    auto need = [&](auto *typed, const char *name) {
        using W = std::remove_pointer_t<decltype(typed)>;
        if (name && !fx.widget<W>(name))
            missing << QString::fromLatin1(name);
    };
    // Display rows with no widget are not shown on the form and are skipped; the show kind decides
    // which class the widget must have, and any kind not listed falls to QComboBox.
    for (const DisplayRow &r : display_rows()) {
        if (!r.widget)
            continue;
        switch (r.show) {
        case Show::Text:
        case Show::InUnit:
        case Show::Fixed4:
        case Show::AlarmLimit:
            need((QLineEdit *)nullptr, r.widget);
            break;
        case Show::CheckedIfOne:
        case Show::CheckedIfPositive:
            need((QCheckBox *)nullptr, r.widget);
            break;
        case Show::Date:
            need((QDateEdit *)nullptr, r.widget);
            break;
        default:
            need((QComboBox *)nullptr, r.widget);
        }
        need((QComboBox *)nullptr, r.unit_combo);
    }
    // A Clear step may target a line edit or a date edit, so a name is reported only when it is
    // neither of the two.
    for (int tab = 0; tab < TAB_COUNT; ++tab)
        for (const ReadStep &s : tab_reads(tab))
            if (s.op == ReadOp::Uncheck)
                need((QCheckBox *)nullptr, s.widget);
            else if (s.op == ReadOp::Clear && !fx.widget<QLineEdit>(s.widget))
                need((QDateEdit *)nullptr, s.widget);
    // Written widgets are only required to exist: QWidget accepts any class.
    for (int tab = 0; tab < TAB_COUNT; ++tab)
        for (const SaveRow &r : tab_writes(tab)) {
            need((QWidget *)nullptr, r.widget);
            need((QComboBox *)nullptr, r.unit_combo);
        }
    for (const AnalogOutput &o : analog_outputs) {
        need((QCheckBox *)nullptr, o.enable);
        need((QComboBox *)nullptr, o.item);
        need((QComboBox *)nullptr, o.units);
        need((QLineEdit *)nullptr, o.zero);
        need((QLineEdit *)nullptr, o.full);
        need((QLineEdit *)nullptr, o.fixed);
        need((QCheckBox *)nullptr, o.fixed_enable);
    }
    for (const Alarm &a : alarms) {
        need((QCheckBox *)nullptr, a.enable);
        need((QComboBox *)nullptr, a.item);
        need((QComboBox *)nullptr, a.units);
        need((QLineEdit *)nullptr, a.low);
        need((QLineEdit *)nullptr, a.high);
    }
    for (const PlainItem &p : output_corrections())
        need((QLineEdit *)nullptr, p.widget);
    for (const InputRange &r : input_ranges()) {
        need((QComboBox *)nullptr, r.unit_combo);
        need((QLineEdit *)nullptr, r.min_edit);
        need((QLineEdit *)nullptr, r.max_edit);
    }
    for (const CoefficientUse &c : coefficient_use)
        need((QLineEdit *)nullptr, c.edit);
    for (const LcdLine &l : lcd_lines) {
        need((QComboBox *)nullptr, l.item_combo);
        need((QComboBox *)nullptr, l.unit_combo);
        need((QCheckBox *)nullptr, l.enable_box);
    }
    // Every name is collected before failing, so one run reports all misspelt names at once.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

    // Every field of the table is bound to its widget, and a reply reaches
    // every field it fills through a binding (one it lacked would keep
    // showing the last processor's value and pass the Save's guard).
    FieldBindings &bindings = fx.w->settings().bindings();
    QStringList unbound;
    // A field counts as unbound when no binding has its name, when the binding points at a
    // different widget than the form's one of that name, or when its unit combo differs from the
    // form's.
    for (const fields::Field &f : fields::field_table()) {
        const FieldBinding *b = bindings.find(QString::fromLatin1(f.name));
        if (!b || b->widget() != fx.widget<QWidget>(f.name))
            unbound << QString::fromLatin1(f.name);
        else if (f.unit_combo && b->unit_combo() != fx.widget<QComboBox>(f.unit_combo))
            unbound << QStringLiteral("%1's unit").arg(f.name);
    }
    // For each display row, every field that the item fills must be among the bindings the item
    // reaches; otherwise a reply for that item would not update it.
    for (const DisplayRow &r : display_rows())
        for (const char *name : item_field_names(r.id))
            if (!bindings.of_item(r.id).contains(bindings.find(QString::fromLatin1(name))))
                unbound << QStringLiteral("%1 for item %2").arg(name).arg(r.id);
    QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join(", ")));

    // The LCD item combos list the items in the packing order.
    for (const LcdLine &l : lcd_lines) {
        QComboBox *combo = fx.widget<QComboBox>(l.item_combo);
        // Only the first std::size(lcd_items) entries are compared, in the order of lcd_items.
        for (int i = 0; i < int(std::size(lcd_items)); ++i)
            QCOMPARE(combo->itemText(i), QString(lcd_items[i].name));
    }
}

// The outputs, alarms and LCD lines name their parts by object name and
// item; each part is the field table's field of that item.
void TabWidgets::record_tables_agree_with_the_field_table()
{
    using namespace fields;
    using namespace tabs;
    // True when the field of that name exists, carries that item id, and, if a unit combo is
    // given, names exactly that combo (compared by qstrcmp, not by pointer).
    auto is = [](const char *name, int item, const char *unit_combo = nullptr) {
        const fields::Field *f = fields::field(QLatin1String(name));
        return f && f->item == item && (!unit_combo || qstrcmp(f->unit_combo, unit_combo) == 0);
    };
    for (const AnalogOutput &o : analog_outputs) {
        for (const char *part : {o.enable, o.item, o.fixed})
            QVERIFY2(is(part, o.record_id), part);
        QVERIFY2(is(o.zero, o.record_id, o.units), o.zero);
        QVERIFY2(is(o.full, o.record_id, o.units), o.full);
        // Unit combos are checked to be fields whose item is -1, as are the alarm and LCD enable
        // boxes and the K0 density fields below.
        QVERIFY2(is(o.units, -1), o.units);
        QVERIFY2(is(o.fixed_enable, o.fixed_enable_id), o.fixed_enable);
    }
    for (const Alarm &a : alarms) {
        QVERIFY2(is(a.enable, a.enable_id), a.enable);
        QVERIFY2(is(a.item, a.source_id), a.item);
        QVERIFY2(is(a.units, -1), a.units);
        QVERIFY2(is(a.low, a.low_id, a.units), a.low);
        QVERIFY2(is(a.high, a.high_id, a.units), a.high);
    }
    for (const LcdLine &l : lcd_lines) {
        QVERIFY2(is(l.item_combo, l.id), l.item_combo);
        QVERIFY2(is(l.unit_combo, l.id), l.unit_combo);
        QVERIFY2(!l.enable_box || is(l.enable_box, -1), l.enable_box);
    }
    QVERIFY(is(LCD_INTERVAL_COMBO, LCD_INTERVAL_ID));
    QVERIFY(is(K0_ENABLE, K0_ENABLE_ID));
    QVERIFY(is(K0_CALCULATED, K0_CALCULATED_ID));
    QVERIFY(is(METER_FACTOR, METER_FACTOR_ID));
    for (const char *name : K0_DENSITY_FIELDS)
        QVERIFY2(is(name, -1), name);

    // Made from the table, as they were written out before.
    const InputRange ranges[] = {
        {"fluid_temp_unit", 51, "fluid_temp_min", 52, "fluid_temp_max", 65},
        {"case_temp_unit", 234, "case_temp_min", 235, "case_temp_max", 136},
        {"aux1_fluid_pressure_unit", 227, "aux1_fluid_pressure_min", 228, "aux1_fluid_pressure_max",
         242},
        {"aux2_temp_probe_unit", 232, "aux2_temp_probe_min", 233, "aux2_temp_probe_max", 248},
    };
    // The count is compared first, so indexing input_ranges() by i below stays within bounds.
    QCOMPARE(int(input_ranges().size()), int(std::size(ranges)));
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        const InputRange &got = input_ranges()[i];
        QCOMPARE(QByteArray(got.unit_combo), QByteArray(ranges[i].unit_combo));
        QCOMPARE(got.min_id, ranges[i].min_id);
        QCOMPARE(QByteArray(got.min_edit), QByteArray(ranges[i].min_edit));
        QCOMPARE(got.max_id, ranges[i].max_id);
        QCOMPARE(QByteArray(got.max_edit), QByteArray(ranges[i].max_edit));
        QCOMPARE(got.measured_id, ranges[i].measured_id);
        // The units the form's combo offers are the ones the core knows.
        const auto *combo = fx.widget<QComboBox>(got.unit_combo);
        QStringList offered;
        // A combo missing from the form leaves the list empty, which then fails the comparison
        // with the core's units instead of crashing.
        for (int k = 0; combo && k < combo->count(); ++k)
            offered << combo->itemText(k);
        QCOMPARE(offered, input_range_units(got.unit_combo));
    }
    const PlainItem corrections[] = {
        {256, "output_4ma_corr_1"},
        {257, "output_20ma_corr_1"},
        {258, "output_4ma_corr_2"},
        {259, "output_20ma_corr_2"},
    };
    QCOMPARE(int(output_corrections().size()), int(std::size(corrections)));
    for (std::size_t i = 0; i < std::size(corrections); ++i) {
        QCOMPARE(output_corrections()[i].id, corrections[i].id);
        QCOMPARE(QByteArray(output_corrections()[i].widget), QByteArray(corrections[i].widget));
    }
}

// Stored range values stay fixed while the shown ones are recomputed for the selected source and
// unit.
void TabWidgets::output_source_choice_fills_its_unit_list()
{
    // Output 1 on density over 14.5 .. 145.038 (psi when read as pressure).
    fx.sim->store().set_range(123, 1, 70, 14.5f, 145.038f, 12.0f, 4.0f, 20.0f);
    QVERIFY(fx.show_tab(OUTPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    QCOMPARE(ui->output_item_1->currentText(), QString("Density"));
    QCOMPARE(ui->output_units_1->currentText(), QString("gr / cm^3"));
    QCOMPARE(ui->output_zero_1->text(), QString("14.5"));

    // Switching to Pressure refills the unit list and selects its first entry, bar, so the stored
    // 14.5 and 145.038 show as 0.99974 and 10.
    select_text(ui->output_item_1, "Pressure");
    QCOMPARE(items_of(ui->output_units_1), PRESSURE_UNITS);
    QCOMPARE(ui->output_zero_1->text(), QString("0.99974"));
    QCOMPARE(ui->output_full_1->text(), QString("10"));

    // Same list again: the chosen unit survives, the values follow it.
    select_text(ui->output_units_1, "psi");
    QCOMPARE(ui->output_zero_1->text(), QString("14.5"));
    ui->output_full_1->setText("999"); // typed, not saved: replaced below
    // The typed 999 is dropped: the full value is rendered again from the stored 145.038, now in
    // kPa.
    select_text(ui->output_units_1, "kPa");
    QCOMPARE(ui->output_full_1->text(), QString("999.712"));

    // No unit: the values show as stored.
    select_text(ui->output_item_1, "Specific Gravity");
    // With no unit list the stored numbers are shown unconverted.
    QCOMPARE(ui->output_units_1->count(), 0);
    QCOMPARE(ui->output_zero_1->text(), QString("14.5"));
    QCOMPARE(ui->output_full_1->text(), QString("145.038"));
}

// The reported source is not one of the combo's entries, so after the tab is shown the combo has
// no selection and its unit list is emptied.
void TabWidgets::output_source_the_combo_does_not_offer_shows_no_selection()
{
    fx.sim->store().set_range(124, 1, 175, 1.0f, 2.0f, 4.0f, 4.0f, 20.0f);
    Ui::MainWindowClass *ui = fx.w->ui();
    // Pressure is chosen first so that the unit list holds its five entries before the report; the
    // later count of 0 shows the report cleared it.
    select_text(ui->output_item_2, "Pressure");
    QCOMPARE(ui->output_units_2->count(), 5);
    QVERIFY(fx.show_tab(OUTPUT));
    QCOMPARE(ui->output_item_2->currentIndex(), -1);
    QCOMPARE(ui->output_units_2->count(), 0);
    // Without a unit the stored 1.0 and 2.0 are shown as plain numbers.
    QCOMPARE(ui->output_zero_2->text(), QString("1"));
    QCOMPARE(ui->output_full_2->text(), QString("2"));
}

void TabWidgets::alarm_source_choice_keeps_or_clears_the_unit()
{
    // Item 295 holds the low limit and 296 the high limit of alarm 2, both in Fahrenheit.
    fx.sim->set_item_text(293, "65"); // alarm 2 on fluid temperature
    fx.sim->set_item_text(295, "50");
    fx.sim->set_item_text(296, "212");
    QVERIFY(fx.show_tab(OUTPUT));
    Ui::MainWindowClass *ui = fx.w->ui();
    QCOMPARE(ui->alarm_item_2->currentText(), QString("Fluid Temp"));
    QCOMPARE(items_of(ui->alarm_units_2), TEMPERATURE_UNITS);
    QCOMPARE(ui->low_alarm_2->text(), QString("50"));

    // Celcius re-renders the stored 50 F as (50 - 32) * 5 / 9 = 10.
    select_text(ui->alarm_units_2, "Celcius");
    QCOMPARE(ui->low_alarm_2->text(), QString("10"));
    ui->high_alarm_2->setText("5"); // typed, not saved
    // Ext Temp uses the same temperature list, so Celcius stays selected and the high limit is
    // rendered again from the stored 212 F as 100, dropping the typed 5.
    select_text(ui->alarm_item_2, "Ext Temp");
    QCOMPARE(ui->alarm_units_2->currentText(), QString("Celcius"));
    QCOMPARE(ui->high_alarm_2->text(), QString("100"));

    // With source none the unit list empties and both limits show their stored Fahrenheit numbers.
    select_text(ui->alarm_item_2, "none");
    QCOMPARE(ui->alarm_units_2->count(), 0);
    QCOMPARE(ui->low_alarm_2->text(), QString("50"));
    QCOMPARE(ui->high_alarm_2->text(), QString("212"));

    // A reported source 0 is "none" as well.
    select_text(ui->alarm_item_2, "Pressure");
    // Pressure is selected first so the following report of source 0 has to move the combo back to
    // index 0.
    fx.sim->set_item_text(293, "0");
    QVERIFY(fx.show_tab(OUTPUT));
    QCOMPARE(ui->alarm_item_2->currentIndex(), 0);
    QCOMPARE(ui->alarm_units_2->count(), 0);
}

void TabWidgets::input_unit_change_rerenders_stored_values()
{
    // Item 51 is the fluid temperature minimum and 52 its maximum, as the input range table below
    // pairs them.
    fx.sim->set_item_text(51, "50");
    fx.sim->set_item_text(52, "212");
    Ui::MainWindowClass *ui = fx.w->ui();
    // Fahrenheit is selected before the tab is read so that the stored values show unconverted.
    select_text(ui->fluid_temp_unit, "Fahrenheit");
    QVERIFY(fx.show_tab(INPUT));
    QCOMPARE(ui->fluid_temp_min->text(), QString("50"));

    ui->fluid_temp_max->setText("100"); // typed, not saved
    // Changing the unit re-renders from the stored values: 50 F becomes 10 and the stored 212 F
    // becomes 100 C, which happens to equal the typed text.
    select_text(ui->fluid_temp_unit, "Celcius");
    QCOMPARE(ui->fluid_temp_min->text(), QString("10"));
    QCOMPARE(ui->fluid_temp_max->text(), QString("100")); // 212 F, not the typed 100
    // Back in Fahrenheit the maximum shows the stored 212, proving the typed 100 was never taken
    // as the value.
    select_text(ui->fluid_temp_unit, "Fahrenheit");
    QCOMPARE(ui->fluid_temp_max->text(), QString("212"));
}

// The combo's order differs from the processor's codes: code 1 is at index 2 and code 3 at index
// 1, so the index column is not the code.
void TabWidgets::meter_type_report_sets_coefficient_fields_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("combo_index");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::newRow("M714") << 0 << "M714" << 0
                          << QStringList{"ktv_edit", "kt0_edit", "kp0_edit", "kpv_edit"}
                          << QStringList{"kt2_edit", "kt5_edit",  "ktn0_edit",
                                         "tc_edit",  "pref_edit", "kp2_edit"};
    QTest::newRow("JDL") << 1 << "JDL" << 2
                         << QStringList{"kt2_edit",  "kt3_edit",  "kt4_edit",  "kt5_edit",
                                        "kt6_edit",  "kt7_edit",  "kt8_edit",  "kt9_edit",
                                        "kt10_edit", "ktn0_edit", "ktn1_edit", "ktn2_edit",
                                        "tc_edit",   "dr_edit"}
                         << QStringList{"ktv_edit", "pref_edit"};
    QTest::newRow("QRX_M714") << 3 << "QRX_M714" << 1 << QStringList{"pref_edit", "ktv_edit"}
                              << QStringList{"kt2_edit", "tc_edit"};
    QTest::newRow("Ext. Meter") << 4 << "Ext. Meter" << 4
                                << QStringList{"kp2_edit", "kp3_edit", "tc_edit", "dr_edit",
                                               "pref_edit"}
                                << QStringList{"kt0_edit", "kp0_edit", "kpv_edit"};
}

void TabWidgets::meter_type_report_sets_coefficient_fields()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(int, combo_index);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    Ui::MainWindowClass *ui = fx.w->ui();
    // Item 4 carries the meter type code; showing the Density tab reads it and sets the combo, the
    // meter_type label and which coefficient edits are enabled.
    fx.sim->set_item_text(4, QString::number(code));
    QVERIFY(fx.show_tab(DENSITY));
    QCOMPARE(ui->meter_type_combo_box->currentIndex(), combo_index);
    QCOMPARE(ui->meter_type_combo_box->currentText(), name);
    QCOMPARE(ui->meter_type->text(), name);
    for (const QString &e : enabled)
        QVERIFY2(fx.widget<QLineEdit>(e.toLatin1().constData())->isEnabled(), qPrintable(e));
    for (const QString &d : disabled)
        QVERIFY2(!fx.widget<QLineEdit>(d.toLatin1().constData())->isEnabled(), qPrintable(d));
    // Untouched by the type.
    QVERIFY(ui->kt1_edit->isEnabled());
    // kt1 and k0 are checked separately because no row lists them: they stay enabled whatever the
    // type.
    QVERIFY(ui->k0_edit->isEnabled());
    // The picture view shows the type's picture.
    QVERIFY(ui->meter_type_image->scene());
    // A scene with at least one item shows that a picture was loaded for the type.
    QVERIFY(!ui->meter_type_image->scene()->items().isEmpty());
}

// A code the combo does not list shows as such, not as the type shown
// before; the coefficient fields keep their states.
void TabWidgets::meter_type_outside_the_codes_shows_as_unknown()
{
    Ui::MainWindowClass *ui = fx.w->ui();
    // JDL is reported first so that a stale "JDL" would show if the unknown code left the label
    // alone.
    fx.sim->set_item_text(4, "1");
    QVERIFY(fx.show_tab(DENSITY));
    QCOMPARE(ui->meter_type->text(), QString("JDL"));
    fx.sim->set_item_text(4, "7");
    QVERIFY(fx.show_tab(DENSITY));
    // Code 7 is not among the combo's codes, so the combo has no selection and shows the code in
    // its placeholder text.
    QCOMPARE(ui->meter_type_combo_box->currentIndex(), -1);
    QCOMPARE(ui->meter_type_combo_box->currentText(), QString());
    QCOMPARE(ui->meter_type_combo_box->placeholderText(), QString("unknown (7)"));
    QCOMPARE(ui->meter_type->text(), QString("unknown (7)"));
    // The coefficient states remain as JDL set them: kt6 enabled, pref disabled.
    QVERIFY(ui->kt6_edit->isEnabled());
    QVERIFY(!ui->pref_edit->isEnabled());

    // Choosing another entry changes the picture only.
    select_text(ui->meter_type_combo_box, "Ext. Meter");
    QVERIFY(ui->kt6_edit->isEnabled());
    QCOMPARE(ui->meter_type->text(), QString("unknown (7)"));
}

// Rows for one item share the low three hex digits and differ in the top digit with the unit, e.g.
// Pressure psi 0x80F2 and kg / cm^2 0xB0F2; items without a unit pack as the bare number, e.g. 71
// = 0x047.
void TabWidgets::lcd_line_packs_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("packed");
    QTest::newRow("Density kg/m^3") << "Density"
                                    << "kg / m^3" << 0x2046;
    QTest::newRow("Fluid Temp Celcius") << "Fluid Temp"
                                        << "Celcius" << 0x6041;
    QTest::newRow("Pressure psi") << "Pressure"
                                  << "psi" << 0x80F2;
    QTest::newRow("Pressure kg/cm^2") << "Pressure"
                                      << "kg / cm^2" << 0xB0F2;
    QTest::newRow("Period uS") << "Period"
                               << "uS" << 0xC0ED;
    QTest::newRow("Frequency kHz") << "Frequency"
                                   << "kHz" << 0xE03C;
    QTest::newRow("Specific Gravity") << "Specific Gravity"
                                      << "" << 71;
    QTest::newRow("API Gravity") << "API Gravity"
                                 << "" << 59;
}

void TabWidgets::lcd_line_packs()
{
    QFETCH(QString, item);
    QFETCH(QString, unit);
    QFETCH(int, packed);
    Ui::MainWindowClass *ui = fx.w->ui();
    // From another item, so that choosing this one refills the unit list.
    select_text(ui->LCDScreen3ItemComboBox2, item == "API Gravity" ? "Density" : "API Gravity");
    select_text(ui->LCDScreen3ItemComboBox2, item);
    if (unit.isEmpty())
        QCOMPARE(ui->LCDScreen3UnitComboBox2->count(), 0);
    else
        select_text(ui->LCDScreen3UnitComboBox2, unit);
    // lcd_line_code is computed from the two combos alone; no frame is needed for it.
    QCOMPARE(tabs::lcd_line_code(ui->LCDScreen3ItemComboBox2, ui->LCDScreen3UnitComboBox2), packed);
    // Nothing is sent until Save.
    QVERIFY(fx.settle());
    // No 'W' frame after settling shows that choosing an item or unit only changes the form.
    QVERIFY(fx.frames('W').isEmpty());
}

// A 0 or an unknown item code selects the first entries, Density in gr / cm^3.
void TabWidgets::lcd_report_selects_item_and_unit_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("unit");
    QTest::newRow("0x70F2") << 0x70F2 << "Pressure"
                            << "bar";
    QTest::newRow("0x1046") << 0x1046 << "Density"
                            << "gr / cm^3";
    QTest::newRow("0x6041") << 0x6041 << "Fluid Temp"
                            << "Celcius";
    QTest::newRow("0xC0ED") << 0xC0ED << "Period"
                            << "uS";
    QTest::newRow("0xE03C") << 0xE03C << "Frequency"
                            << "kHz";
    QTest::newRow("71") << 71 << "Specific Gravity"
                        << "";
    QTest::newRow("0") << 0 << "Density"
                       << "gr / cm^3";
    QTest::newRow("unknown item") << 0x3123 << "Density"
                                  << "gr / cm^3";
    // As a negative long, as the processor keeps what the Save wrote.
    QTest::newRow("-32526") << -32526 << "Pressure"
                            << "psi";
}

void TabWidgets::lcd_report_selects_item_and_unit()
{
    QFETCH(int, value);
    QFETCH(QString, item);
    QFETCH(QString, unit);
    Ui::MainWindowClass *ui = fx.w->ui();
    // Start from another item, so that the report has to change both.
    select_text(ui->LCDScreen1ItemComboBox2, "API Gravity");
    // Item 207 holds screen 1's second line as a packed item and unit code.
    fx.sim->set_item_text(207, QString::number(value));
    QVERIFY(fx.show_tab(LCD_DISPLAY));
    QCOMPARE(ui->LCDScreen1ItemComboBox2->currentText(), item);
    QCOMPARE(ui->LCDScreen1UnitComboBox2->currentText(), unit);
    QVERIFY(ui->LCDScreen1ItemComboBox2->isEnabled()); // screen 1 is always on
}

// Items 208 and 209 are screen 2's two lines; saved1 and saved2 are what the Save must write back
// to them.
void TabWidgets::lcd_screen_lines_share_one_enable_box_data()
{
    QTest::addColumn<int>("line1");
    QTest::addColumn<int>("line2");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("item1"); // shown on line 1
    QTest::addColumn<QString>("unit1");
    QTest::addColumn<int>("saved1");
    QTest::addColumn<int>("saved2");
    QTest::newRow("both off") << 0 << 0 << false << "Density"
                              << "gr / cm^3" << 0 << 0;
    QTest::newRow("both on") << 0x70F2 << 0xE03C << true << "Pressure"
                             << "bar" << 0x70F2 << 0xE03C;
    // A screen is on while either line shows something, and a Save of what
    // the processor showed writes each line back as it was: a line that is
    // off stays off, and the other is not wiped.
    QTest::newRow("line 1 only") << 0x80F2 << 0 << true << "Pressure"
                                 << "psi" << 0x80F2 << 0;
    QTest::newRow("line 2 only") << 0 << 0x80F2 << true << "Density"
                                 << "gr / cm^3" << 0 << 0x80F2;
}

void TabWidgets::lcd_screen_lines_share_one_enable_box()
{
    QFETCH(int, line1);
    QFETCH(int, line2);
    QFETCH(bool, on);
    QFETCH(QString, item1);
    QFETCH(QString, unit1);
    QFETCH(int, saved1);
    QFETCH(int, saved2);
    Ui::MainWindowClass *ui = fx.w->ui();
    // Start from the opposite state.
    ui->LCDScreen2EnablecheckBox->setChecked(!on);
    fx.sim->set_item_text(208, QString::number(line1));
    fx.sim->set_item_text(209, QString::number(line2));
    QVERIFY(fx.show_tab(LCD_DISPLAY));

    QCOMPARE(ui->LCDScreen2EnablecheckBox->isChecked(), on);
    for (QComboBox *c : {ui->LCDScreen2ItemComboBox1, ui->LCDScreen2UnitComboBox1,
                         ui->LCDScreen2ItemComboBox2, ui->LCDScreen2UnitComboBox2})
        QVERIFY2(c->isEnabled() == on, qPrintable(c->objectName()));
    QCOMPARE(ui->LCDScreen2ItemComboBox1->currentText(), item1);
    QCOMPARE(ui->LCDScreen2UnitComboBox1->currentText(), unit1);

    // Tab 6 is saved; the store's values for 208 and 209 then show what was written.
    fx.w->settings().save(6);
    QVERIFY(fx.settle());
    // Only the low 16 bits are compared, since the store may keep the packed code as a
    // sign-extended long, as the -32526 row shows.
    QCOMPARE(int(fx.sim->store().get_uint(208) & 0xFFFF), saved1);
    QCOMPARE(int(fx.sim->store().get_uint(209) & 0xFFFF), saved2);

    // Switching the screen by hand enables or disables all four combos.
    ui->LCDScreen2EnablecheckBox->setChecked(!on);
    for (QComboBox *c : {ui->LCDScreen2ItemComboBox1, ui->LCDScreen2UnitComboBox1,
                         ui->LCDScreen2ItemComboBox2, ui->LCDScreen2UnitComboBox2})
        QVERIFY2(c->isEnabled() == !on, qPrintable(c->objectName()));
}

void TabWidgets::lcd_unit_or_interval_out_of_range_is_not_saved_as_garbage()
{
    Ui::MainWindowClass *ui = fx.w->ui();
    // Item 205 is the display interval and 206 screen 1's first line.
    fx.sim->set_item_text(205, "0");     // below the combo's "2"
    fx.sim->set_item_text(206, "61682"); // 0xF0F2: pressure, unit code 15
    QVERIFY(fx.show_tab(LCD_DISPLAY));
    // Neither value matches a combo entry, so the interval combo and the unit combo show no
    // selection while the item still resolves to Pressure.
    QCOMPARE(ui->lcd_display_time_interval_ComboBox->currentIndex(), -1);
    QCOMPARE(ui->LCDScreen1ItemComboBox1->currentText(), QString("Pressure"));
    QCOMPARE(ui->LCDScreen1UnitComboBox1->currentIndex(), -1);
    // Clearing the received frames leaves only the Save's writes for fx.ids('W') to list.
    fx.sim->clear_received_frames();

    fx.w->settings().save(6);
    QVERIFY(fx.settle());
    // No interval chosen: none written. A unit code the form does not
    // list is kept as the processor has it, as an unlisted meter type or
    // source is: never a unit code of another quantity, nor one nobody chose.
    QCOMPARE(fx.ids('W'), (QList<int>{206, 207, 208, 209, 210, 211}));
    QCOMPARE(fx.sim->store().get_uint(205), 0u);
    QCOMPARE(fx.sim->store().get_uint(206) & 0xFFFF, 0xF0F2u);

    // Chosen by the user, the line goes out with the pressure's unit.
    ui->LCDScreen1UnitComboBox1->setCurrentIndex(1);
    emit ui->LCDScreen1UnitComboBox1->activated(1);
    fx.w->settings().save(6);
    QVERIFY(fx.settle());
    QCOMPARE(fx.sim->store().get_uint(206) & 0xFFFF, 0x80F2u);
}

void TabWidgets::k0_offset_data()
{
    QTest::addColumn<QString>("k0");
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("calculated");
    // The result is k0 + actual - meter: 0.5 + 1.002 - 1.0 = 0.502 and -1.2 + 0.8 - 0.8125 =
    // -1.2125, shown with nine decimals.
    QTest::newRow("meter reads low") << "0.5"
                                     << "1.0"
                                     << "1.002"
                                     << "0.502000000";
    QTest::newRow("meter reads high") << "-1.2"
                                      << "0.8125"
                                      << "0.8"
                                      << "-1.212500000";
    // An input that is no number gives no result rather than one that
    // counts it as 0.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "";
    QTest::newRow("not numbers") << "x"
                                 << "y"
                                 << "0.25"
                                 << "";
}

void TabWidgets::k0_offset()
{
    QFETCH(QString, k0);
    QFETCH(QString, meter);
    QFETCH(QString, actual);
    QFETCH(QString, calculated);
    Ui::MainWindowClass *ui = fx.w->ui();
    ui->k0_edit->setText(k0);
    ui->meter_density->setText(meter);
    ui->actual_density->setText(actual);
    // calculate_k0 is called directly; its result appears only in k0_calculated.
    fx.w->settings().calculate_k0();
    QCOMPARE(ui->k0_calculated->text(), calculated);
    QVERIFY(fx.settle());
    // Nothing is sent to the processor by the calculation.
    QVERIFY(fx.sim->received_frames().isEmpty()); // sent only by the Density save
}

void TabWidgets::debug_read_and_write()
{
    Ui::MainWindowClass *ui = fx.w->ui();
    fx.set_level(0); // the Debug tab is there at Factory level only
    fx.sim->set_item_text(0, "VRX-7");
    // An empty address reads item 0, as the single 'A' frame with id 0 shows.
    ui->test_address->clear();
    ui->test_read->click();
    QVERIFY(fx.settle());
    QCOMPARE(fx.ids('A'), QList<int>{0});
    QCOMPARE(ui->test_value->text(), QString("VRX-7"));

    // An item that a settings tab shows is refreshed there as well.
    fx.sim->set_item_text(64, "17");
    ui->test_address->setText("64");
    ui->test_read->click();
    QVERIFY(fx.settle());
    QCOMPARE(ui->test_value->text(), QString("17"));
    // Item 64 is also shown on a settings tab, so the Debug read refreshes tube_freq_damping too.
    QCOMPARE(ui->tube_freq_damping->text(), QString("17"));

    ui->test_value->setText("33");
    ui->test_write->click();
    QVERIFY(fx.settle());
    QCOMPARE(fx.sim->item_text(64), QString("33"));

    // A value the item cannot hold, or a level below Factory: nothing goes.
    ui->test_value->setText("many");
    ui->test_write->click();
    fx.set_level(2);
    ui->test_value->setText("34");
    ui->test_write->click();
    QVERIFY(fx.settle());
    QCOMPARE(fx.sim->item_text(64), QString("33"));
    // The Factory level is set again so the last check runs with the Debug tools allowed.
    fx.set_level(0);

    // No such item: nothing goes out, neither read nor write.
    fx.sim->clear_received_frames();
    ui->test_address->setText("999");
    ui->test_read->click();
    ui->test_write->click();
    QVERIFY(fx.settle());
    QVERIFY(fx.sim->received_frames().isEmpty());
    // Neither the read nor the write may count a lost exchange for an address that has no item.
    QCOMPARE(fx.w->line()->lost_count(), 0u);
}

void TabWidgets::todays_date_button()
{
    Ui::MainWindowClass *ui = fx.w->ui();
    // A fixed past date makes the change to today's date visible.
    ui->calibration_date->setDate(QDate(2011, 2, 1));
    // The button is enabled only at the levels that may save the date.
    emit ui->currentDate_pushButton->clicked();
    QCOMPARE(ui->calibration_date->date(), QDate::currentDate());
    QVERIFY(fx.settle());
    // Filling in the date writes nothing; the value goes out only with a Save.
    QVERIFY(fx.frames('W').isEmpty());
}

void TabWidgets::live_value_reaches_the_display_frame()
{
    Ui::MainWindowClass *ui = fx.w->ui();
    select_text(ui->DisplayItemComboBox1, "Fluid Temp");
    select_text(ui->DisplayUnitsComboBox1, "Celcius");
    // Item 65 is the measured fluid temperature: 68 F shown in Celcius is (68 - 32) * 5 / 9 = 20.
    fx.sim->set_item_text(65, "68"); // held at 68 F
    ui->test_address->setText("65");
    ui->test_read->click();
    QVERIFY(fx.settle());
    QCOMPARE(ui->test_value->text(), QString("68"));
    QCOMPARE(ui->DisplayLcdNumber1->value(), 20.0);
    // The display frame also fills its date label when a value arrives.
    QVERIFY(!ui->DisplayDateLabel->text().isEmpty());
}

// Pictures of the filled tabs, for a person to look at: written only when
// VAROLUX_SCREENSHOT_DIR names a folder.
void TabWidgets::screenshots()
{
    const QString out = qEnvironmentVariable("VAROLUX_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("VAROLUX_SCREENSHOT_DIR not set");
    // A fixed level and window size keep the pictures comparable between runs; the window must be
    // shown for grab to render it.
    fx.set_level(1);
    fx.w->resize(1000, 649);
    fx.w->show();
    const struct {
        Tab tab;
        const char *file;
    } shots[] = {{MAIN, "main.png"},
                 {INPUT, "input.png"},
                 {OUTPUT, "output.png"},
                 {DENSITY, "density.png"},
                 {LCD_DISPLAY, "lcd_display.png"}};
    for (const auto &shot : shots) {
        QVERIFY(fx.show_tab(shot.tab));
        // The short wait lets the event loop lay out and paint the tab before it is grabbed.
        QTest::qWait(100);
        // Each file is written into the named folder, and a failed save fails the test.
        QVERIFY(fx.w->grab().save(QDir(out).filePath(shot.file)));
    }
}

QTEST_MAIN(TabWidgets)
#include "tst_tab_widgets.moc"
