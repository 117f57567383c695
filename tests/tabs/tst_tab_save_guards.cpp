// A Save writes only values that came from the processor on the line or
// from the user, and only values the item can hold; whatever it leaves out
// it names. Each case a field engineer ran into (lost replies, cut texts,
// decimal commas, wrapped integers, codes the form does not list, another
// processor on the port) against the simulated processor.
#include "item_validators.h"
#include "link_check.h"
#include "processor_session.h"
#include "save_messages.h"
#include "settings_page.h"
#include "tab_fixture.h"
#include "tab_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <cmath>

namespace {

using Items = QList<QPair<int, QString>>;
using Edits = QList<QPair<QString, QString>>;

enum Before { NOTHING, CALCULATE_K0, SWITCH_PORT };

// The ids a tab's Save may write, as its read-back reads them.
QList<int> tab_item_ids(int tab)
{
    QList<int> ids;
    for (const fields::ReadStep &step : fields::tab_reads(tab))
        if (step.op == fields::ReadOp::Read)
            ids << step.id;
    return ids;
}

// What the processor holds for an item, as it would send it.
QMap<int, QByteArray> snapshot(SimulatedProcessor &sim, const QList<int> &ids)
{
    QMap<int, QByteArray> out;
    for (int id : ids)
        out.insert(id, sim.store().wire_value(id));
    return out;
}

// Whether the processor holds `expected` for `id`: a number for number
// items (a range record: its fixed output value), the text for texts.
bool holds(SimulatedProcessor &sim, int id, const QString &expected, QString *actual)
{
    if (id == 123 || id == 124) {
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        sim.store().get_range(id, EN, ID, Vm, VM, Oa, Om, OM);
        *actual = QString::number(double(Oa));
        return Oa == expected.toFloat();
    }
    uint8_t type = 0;
    sim.store().storage(id, &type);
    *actual = sim.item_text(id);
    if (type == ITEM_FLOAT)
        return sim.store().get_float(id) == expected.toFloat();
    if (type == ITEM_BYTE || type == ITEM_LONG)
        return sim.store().get_uint(id) == uint32_t(expected.toLongLong());
    return *actual == expected;
}

// Types into a field as the user does: keys into a line edit (replacing
// its text), a click on a check box.
void user_types(MainWindow *w, const QString &field, const QString &text)
{
    QWidget *widget = w->findChild<QWidget *>(field);
    QVERIFY2(widget, qPrintable(field));
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        box->click();
        return;
    }
    auto *edit = qobject_cast<QLineEdit *>(widget);
    QVERIFY2(edit && !edit->isReadOnly(), qPrintable(field + " takes no typing"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

const char *const SAVE_BUTTONS[] = {"main_save",       "input_save",         "output_save",
                                    "density_save",    "configuration_save", "meter_proving_save",
                                    "lcd_display_save"};

} // namespace

class TabSaveGuards : public QObject {
    Q_OBJECT
    TabFixture fx;
    std::unique_ptr<SimulatedProcessor> other; // a second processor for port changes
    QLocale locale_before;

    // Replies that reached the window while `read` ran.
    QList<int> arrivals(const std::function<void()> &read)
    {
        QList<int> ids;
        auto c = connect(fx.w->session(), &ProcessorSession::itemArrived, this,
                         [&ids](int id) { ids << id; });
        read();
        disconnect(c);
        return ids;
    }

    bool switch_port_to_other(const Items &values)
    {
        other.reset(new SimulatedProcessor);
        if (!other->start())
            return false;
        for (const auto &v : values)
            other->set_item_text(v.first, v.second);
        const int index = fx.w->add_device_port(other->device_path());
        if (index < 0)
            return false;
        fx.w->ui()->serialportList->setCurrentIndex(index);
        if (fx.w->line()->port_name() != other->device_path())
            return false;
        return fx.settle();
    }

    QString status() const { return fx.w->statusBar()->currentMessage(); }

private slots:
    // Every test here leans on the line.
    void initTestCase() { VAROLUX_REQUIRE_LINK(); }
    void init()
    {
        locale_before = QLocale();
        // Decimals take a point unless a row says otherwise, whatever the
        // machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(fx.open());
    }
    void cleanup()
    {
        fx.close();
        other.reset();
        QLocale::setDefault(locale_before);
    }

    void cases_seen_in_the_field_data();
    void cases_seen_in_the_field();
    void typed_values_reach_the_wire_as_meant_data();
    void typed_values_reach_the_wire_as_meant();
    void codes_the_form_does_not_list_stay_as_they_are_data();
    void codes_the_form_does_not_list_stay_as_they_are();
    void a_fresh_window_writes_nothing_it_has_not_read_data();
    void a_fresh_window_writes_nothing_it_has_not_read();
    void a_port_or_baud_change_shows_nothing_of_the_previous_processor_data();
    void a_port_or_baud_change_shows_nothing_of_the_previous_processor();

    void screenshots();
};

// Each row: a tab read from the processor (holding `processor`, with lost
// replies when `drop`), the user's typing, an action, the tab's Save at
// `level`. Afterwards the processor holds `written`, no write frame went out
// for `not_written`, every other item of the tab is as it was, and the
// status bar names `named` (with drops: also every field whose reply was
// lost); a typed field named there is framed red.
void TabSaveGuards::cases_seen_in_the_field_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Items>("processor");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<Edits>("typed");
    QTest::addColumn<int>("before");
    QTest::addColumn<Items>("written");
    QTest::addColumn<QList<int>>("not_written");
    QTest::addColumn<QStringList>("named");

    // 1: a lost reply leaves a field blank; the blank is not written.
    QTest::newRow("1 lost Main replies")
        << int(MAIN) << 0 << "" << Items{} << true << Edits{} << int(NOTHING) << Items{}
        << QList<int>{} << QStringList{};
    // 2: identification texts take all 15 characters of their items.
    QTest::newRow("2 fifteen characters kept")
        << int(MAIN) << 0 << "" << Items{{6, "SN-1234567890AB"}} << false
        << Edits{{"tag_number", "TAG-0123456789X"}} << int(NOTHING)
        << Items{{6, "SN-1234567890AB"}, {223, "TAG-0123456789X"}} << QList<int>{} << QStringList{};
    // 3: the K0 calculation takes no density that is no number.
    // A decimal comma counts in every locale when it can mean nothing else;
    // "1,000" could be a thousand.
    for (const char *density : {"1,000", "", "abc", "inf"})
        QTest::newRow(qPrintable(QString("3 K0 from meter density \"%1\"").arg(density)))
            << int(DENSITY) << 1 << "" << Items{} << false
            << Edits{{"meter_density", density}, {"actual_density", "1.0"}, {"K0_enable", ""}}
            << int(CALCULATE_K0) << Items{} << QList<int>{193, 194}
            << QStringList{"k0_calculated", "K0_enable"};
    QTest::newRow("3 K0 from a decimal comma")
        << int(DENSITY) << 1 << "" << Items{} << false
        << Edits{{"meter_density", "0,872"}, {"actual_density", "1,0"}, {"K0_enable", ""}}
        << int(CALCULATE_K0) << Items{{194, "-1.072"}, {193, "1"}} << QList<int>{} << QStringList{};
    QTest::newRow("3 K0 from a decimal comma where the locale writes one")
        << int(DENSITY) << 1 << "de_DE" << Items{} << false
        << Edits{{"meter_density", "0,872"}, {"actual_density", "1,0"}, {"K0_enable", ""}}
        << int(CALCULATE_K0) << Items{{194, "-1.072"}, {193, "1"}} << QList<int>{} << QStringList{};
    // 4: the meter factor shows 4 decimals; the processor's own is kept.
    QTest::newRow("4 meter factor not edited")
        << int(METER_PROVING) << 2 << "" << Items{{179, "1.00025"}} << false << Edits{}
        << int(NOTHING) << Items{{179, "1.00025"}} << QList<int>{} << QStringList{};
    QTest::newRow("4 meter factor 0") << int(METER_PROVING) << 2 << "" << Items{{179, "1.00025"}}
                                      << false << Edits{{"DMF_value", "0"}} << int(NOTHING)
                                      << Items{} << QList<int>{179} << QStringList{"DMF_value"};
    QTest::newRow("4 meter factor inf")
        << int(METER_PROVING) << 2 << "" << Items{} << false << Edits{{"DMF_value", "inf"}}
        << int(NOTHING) << Items{} << QList<int>{179} << QStringList{"DMF_value"};
    QTest::newRow("4 meter factor of 10 and more whole")
        << int(METER_PROVING) << 2 << "" << Items{} << false << Edits{{"DMF_value", "10.125"}}
        << int(NOTHING) << Items{{179, "10.125"}} << QList<int>{} << QStringList{};
    // 5: a meter type the combo does not list is not written as another.
    QTest::newRow("5 unknown meter type")
        << int(MAIN) << 0 << "" << Items{{4, "7"}} << false << Edits{} << int(NOTHING)
        << Items{{4, "7"}} << QList<int>{4} << QStringList{"meter_type_combo_box"};
    // 6: a calibration date the field could not take is not the one written.
    QTest::newRow("6 calibration date not taken")
        << int(MAIN) << 0 << "" << Items{{225, "31/31/2011"}} << false << Edits{} << int(NOTHING)
        << Items{{225, "31/31/2011"}} << QList<int>{225} << QStringList{"calibration_date"};
    // 7: integers outside their item are not wrapped into it.
    QTest::newRow("7 byte 300") << int(MAIN) << 0 << "" << Items{} << false
                                << Edits{{"rs485_id", "300"}} << int(NOTHING) << Items{}
                                << QList<int>{1} << QStringList{"rs485_id"};
    QTest::newRow("7 byte -1") << int(MAIN) << 0 << "" << Items{} << false
                               << Edits{{"rs485_id", "-1"}} << int(NOTHING) << Items{}
                               << QList<int>{1} << QStringList{"rs485_id"};
    QTest::newRow("7 long -1") << int(SAMPLING) << 0 << "" << Items{} << false
                               << Edits{{"tube_freq_damping", "-1"}} << int(NOTHING) << Items{}
                               << QList<int>{64} << QStringList{"tube_freq_damping"};
    QTest::newRow("7 two-byte long 70000")
        << int(SAMPLING) << 0 << "" << Items{} << false << Edits{{"period_max_change", "70000"}}
        << int(NOTHING) << Items{} << QList<int>{195} << QStringList{"period_max_change"};
    // 8: a decimal comma or a non-finite number is not read as 0 or sent.
    QTest::newRow("8 fixed output 12,5")
        << int(OUTPUT) << 1 << "" << Items{} << false << Edits{{"output_fixed_1", "12,5"}}
        << int(NOTHING) << Items{{123, "12.5"}} << QList<int>{} << QStringList{};
    QTest::newRow("8 fixed output 1,000 (a thousand, or one?)")
        << int(OUTPUT) << 1 << "" << Items{} << false << Edits{{"output_fixed_1", "1,000"}}
        << int(NOTHING) << Items{} << QList<int>{123, 126} << QStringList{"output_fixed_1"};
    QTest::newRow("8 fixed output 12,5 where the locale writes a comma")
        << int(OUTPUT) << 1 << "de_DE" << Items{} << false << Edits{{"output_fixed_1", "12,5"}}
        << int(NOTHING) << Items{{123, "12.5"}} << QList<int>{} << QStringList{};
    QTest::newRow("8 K0 inf") << int(DENSITY) << 1 << "" << Items{} << false
                              << Edits{{"k0_edit", "inf"}} << int(NOTHING) << Items{}
                              << QList<int>{72} << QStringList{"k0_edit"};
    QTest::newRow("8 K1 nan") << int(DENSITY) << 1 << "" << Items{} << false
                              << Edits{{"k1_edit", "nan"}} << int(NOTHING) << Items{}
                              << QList<int>{155} << QStringList{"k1_edit"};
    // 9: after a port change the tab in front shows the new processor,
    // whose values are then what its Save writes.
    QTest::newRow("9 port changed on the Output tab")
        << int(OUTPUT) << 1 << "" << Items{{256, "0.5"}, {290, "0.8"}} << false << Edits{}
        << int(SWITCH_PORT) << Items{{256, "0.5"}, {290, "0.8"}} << QList<int>{} << QStringList{};
    // 10: what the link would drop is named, and the field stays marked
    // after the read-back has put the processor's value back.
    QTest::newRow("10 1.5 in an integer field")
        << int(SAMPLING) << 0 << "" << Items{} << false << Edits{{"period_change_samples", "1.5"}}
        << int(NOTHING) << Items{} << QList<int>{196} << QStringList{"period_change_samples"};
}

void TabSaveGuards::cases_seen_in_the_field()
{
    QFETCH(int, tab);
    QFETCH(int, level);
    QFETCH(QString, locale);
    QFETCH(Items, processor);
    QFETCH(bool, drop);
    QFETCH(Edits, typed);
    QFETCH(int, before);
    QFETCH(Items, written);
    QFETCH(QList<int>, not_written);
    QFETCH(QStringList, named);

    if (!locale.isEmpty())
        QLocale::setDefault(QLocale(locale));
    fx.set_level(level);
    SimulatedProcessor *target = fx.sim.get();
    if (before == SWITCH_PORT) {
        QVERIFY(fx.show_tab(tab)); // the first processor's values on view
        QVERIFY(switch_port_to_other(processor));
        target = other.get();
    } else {
        for (const auto &v : processor)
            fx.sim->set_item_text(v.first, v.second);
    }

    QList<int> lost;
    if (drop) {
        // Lost replies are drawn at random; read until some are lost.
        SimulatedProcessor::Faults faults;
        faults.drop_share = 0.4;
        fx.sim->set_faults(faults);
        for (uint32_t seed = 7; lost.isEmpty() && seed < 12; ++seed) {
            fx.sim->set_random_seed(seed);
            const QList<int> came = arrivals([this, tab] { QVERIFY(fx.show_tab(tab)); });
            for (int id : tab_item_ids(tab))
                if (!came.contains(id))
                    lost << id;
        }
        fx.sim->set_faults(SimulatedProcessor::Faults());
        QVERIFY2(!lost.isEmpty(), "no reply was lost");
        for (const fields::SaveRow &row : fields::tab_writes(0))
            if (lost.contains(row.id)) {
                not_written << row.id;
                named << row.widget;
            }
    } else if (before != SWITCH_PORT) {
        QVERIFY(fx.show_tab(tab));
    }

    for (const auto &edit : typed)
        user_types(fx.w.get(), edit.first, edit.second);
    if (before == CALCULATE_K0)
        fx.w->ui()->k0_offset_calculate->click();

    const QList<int> ids = tab_item_ids(tab);
    const QMap<int, QByteArray> held = snapshot(*target, ids);
    target->clear_received_frames();
    QPushButton *save = fx.widget<QPushButton>(SAVE_BUTTONS[tab]);
    QVERIFY(save && save->isEnabled());
    save->click();
    const QString message = status();
    QVERIFY(fx.settle());

    QList<int> sent;
    for (const QByteArray &raw : target->received_frames()) {
        const SentFrame f = parse_frame(raw);
        if (f.command == 'W')
            sent << f.id;
    }
    for (int id : not_written)
        QVERIFY2(!sent.contains(id), qPrintable(QString("item %1 was written").arg(id)));
    QList<int> changed;
    for (const auto &v : written) {
        QString actual;
        QVERIFY2(
            holds(*target, v.first, v.second, &actual),
            qPrintable(QString("item %1 holds %2, not %3").arg(v.first).arg(actual, v.second)));
        changed << v.first;
    }
    for (int id : ids)
        if (!changed.contains(id))
            QVERIFY2(target->store().wire_value(id) == held.value(id),
                     qPrintable(QString("item %1 changed to %2")
                                    .arg(id)
                                    .arg(QString(target->store().wire_value(id)))));

    // The status bar has a short sentence; the fields, by their captions,
    // and the reasons are behind its details.
    const QString details = SaveMessages::of(&fx.w->settings())->details();
    for (const QString &field : named) {
        const QString caption = field_caption(&fx.w->settings(), field);
        QVERIFY2(details.contains(caption), qPrintable(caption + " is not named in: " + details));
    }
    if (named.isEmpty())
        QVERIFY2(!message.contains("left out"), qPrintable(message));
    else
        QVERIFY2(message.contains("left out — see details"), qPrintable(message));
    for (const auto &edit : typed) {
        auto *field = fx.widget<QLineEdit>(edit.first.toLatin1().constData());
        if (field && named.contains(edit.first) && !edit.second.isEmpty())
            QVERIFY2(details.contains(edit.second), qPrintable(details));
    }
    // Texts are shown whole, so that what a Save writes back is whole.
    for (const auto &v : processor) {
        const fields::DisplayRow *row = fields::display_row(v.first);
        uint8_t type = 0;
        target->store().storage(v.first, &type);
        if (row && row->widget && type == ITEM_TEXT)
            if (auto *field = fx.widget<QLineEdit>(row->widget))
                QCOMPARE(field->text(), v.second);
    }
}

// Accepted texts go out with the bits the user meant; refused ones do not
// go out at all.
void TabSaveGuards::typed_values_reach_the_wire_as_meant_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("wire"); // empty: refused

    auto row = [](const char *name, Tab tab, const char *field, int id, const char *typed,
                  const char *wire, const char *locale = "") {
        QTest::newRow(name) << int(tab) << QString(field) << id << QString(typed) << QString(locale)
                            << QByteArray(wire);
    };
    row("byte 255", MAIN, "rs485_id", 1, "255", "FF");
    row("byte 0", MAIN, "rs485_id", 1, "0", "00");
    row("byte 256", MAIN, "rs485_id", 1, "256", "");
    row("byte written as 7.0", MAIN, "rs485_id", 1, "7.0", "07");
    row("byte 1.5", MAIN, "rs485_id", 1, "1.5", "");
    row("long top of its bytes", SAMPLING, "tube_freq_damping", 64, "4294967295", "FFFFFFFF");
    row("long above the signed range", SAMPLING, "tube_freq_damping", 64, "2147483648", "80000000");
    row("two-byte long 65535", SAMPLING, "period_max_change", 195, "65535", "0000FFFF");
    row("two-byte long 65536", SAMPLING, "period_max_change", 195, "65536", "");
    row("float", DENSITY, "k1_edit", 155, "0.16", "3E23D70A");
    row("float beyond a float", DENSITY, "k1_edit", 155, "1e39", "");
    row("float with a comma", DENSITY, "k1_edit", 155, "12,5", "41480000");
    row("float with a comma that may group thousands", DENSITY, "k1_edit", 155, "12,500", "");
    row("float with a comma in a comma locale", DENSITY, "k1_edit", 155, "12,5", "41480000",
        "de_DE");
    row("float with a point in a comma locale", DENSITY, "k1_edit", 155, "1.5", "3FC00000",
        "de_DE");
    row("comma and point in a comma locale", DENSITY, "k1_edit", 155, "1.000,5", "", "de_DE");
    row("text of 15 characters", MAIN, "serial_number", 6, "SN-1234567890AB", "SN-1234567890AB");
    row("text beyond ASCII", MAIN, "serial_number", 6, "Stra\u00dfe-1", "");
    row("meter factor", METER_PROVING, "DMF_value", 179, "10.25", "41240000");
    row("meter factor below 0", METER_PROVING, "DMF_value", 179, "-1", "");
}

void TabSaveGuards::typed_values_reach_the_wire_as_meant()
{
    QFETCH(int, tab);
    QFETCH(QString, field);
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, locale);
    QFETCH(QByteArray, wire);
    if (!locale.isEmpty())
        QLocale::setDefault(QLocale(locale));
    fx.set_level(0);
    QVERIFY(fx.show_tab(tab));
    user_types(fx.w.get(), field, typed);
    fx.sim->clear_received_frames();
    fx.widget<QPushButton>(SAVE_BUTTONS[tab])->click();
    QVERIFY(fx.settle());
    if (wire.isEmpty()) {
        QVERIFY(!fx.ids('W').contains(id));
        const QString details = SaveMessages::of(&fx.w->settings())->details();
        QVERIFY2(details.contains(field_caption(&fx.w->settings(), field)), qPrintable(details));
    } else {
        QCOMPARE(fx.written(id), wire);
    }
}

// A code the processor reports that the combo does not offer is shown as
// "unknown (n)", never as an entry it is not, and a Save keeps it, also
// when other fields of the same record change.
void TabSaveGuards::codes_the_form_does_not_list_stay_as_they_are_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<Edits>("typed");
    QTest::addColumn<int>("code");         // where the processor keeps it
    QTest::addColumn<int>("also_written"); // the typed field's item, -1: none

    QTest::newRow("meter type") << int(MAIN) << 4 << "meter_type_combo_box" << Edits{} << 7 << -1;
    QTest::newRow("alarm source") << int(OUTPUT) << 288 << "alarm_item_1"
                                  << Edits{{"low_alarm_1", "0.5"}} << 152 << 290;
    QTest::newRow("output source")
        << int(OUTPUT) << 123 << "output_item_1" << Edits{{"output_fixed_1", "6"}} << 175 << 123;
}

void TabSaveGuards::codes_the_form_does_not_list_stay_as_they_are()
{
    QFETCH(int, tab);
    QFETCH(int, id);
    QFETCH(QString, combo);
    QFETCH(Edits, typed);
    QFETCH(int, code);
    QFETCH(int, also_written);
    if (id == 123)
        fx.sim->store().set_range(123, 1, uint8_t(code), 0.6f, 1.1f, 12.0f, 4.0f, 20.0f);
    else
        fx.sim->set_item_text(id, QString::number(code));
    fx.set_level(0);
    QVERIFY(fx.show_tab(tab));
    auto *box = fx.widget<QComboBox>(combo.toLatin1().constData());
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->placeholderText(), QString("unknown (%1)").arg(code));

    for (const auto &edit : typed)
        user_types(fx.w.get(), edit.first, edit.second);
    fx.sim->clear_received_frames();
    fx.widget<QPushButton>(SAVE_BUTTONS[tab])->click();
    const QString message = status();
    QVERIFY(fx.settle());
    if (id == 123) {
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        fx.sim->store().get_range(123, EN, ID, Vm, VM, Oa, Om, OM);
        QCOMPARE(int(ID), code);
        QCOMPARE(Oa, 6.0f); // the rest of the record went out
    } else {
        QVERIFY(!fx.ids('W').contains(id));
        QCOMPARE(int(fx.sim->store().get_uint(id)), code);
        const QString details = SaveMessages::of(&fx.w->settings())->details();
        QVERIFY2(details.contains(field_caption(&fx.w->settings(), combo)), qPrintable(details));
    }
    if (also_written >= 0)
        QVERIFY(fx.ids('W').contains(also_written));
}

// A window that has read only its first tab writes nothing of the others:
// their fields hold the form's own start values, not the processor's.
void TabSaveGuards::a_fresh_window_writes_nothing_it_has_not_read_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("Input") << int(INPUT);
    QTest::newRow("Output") << int(OUTPUT);
    QTest::newRow("Density") << int(DENSITY);
    QTest::newRow("Sampling") << int(SAMPLING);
    QTest::newRow("Meter Proving") << int(METER_PROVING);
    QTest::newRow("LCD Display") << int(LCD_DISPLAY);
}

void TabSaveGuards::a_fresh_window_writes_nothing_it_has_not_read()
{
    QFETCH(int, tab);
    fx.set_level(0);
    fx.sim->clear_received_frames();
    fx.widget<QPushButton>(SAVE_BUTTONS[tab])->click();
    const QString message = status();
    QVERIFY(fx.settle());
    QCOMPARE(fx.ids('W'), QList<int>());
    QVERIFY2(message.contains("left out"), qPrintable(message));
}

// Another port, or another baud rate (another processor may answer): the
// tab in front and Main show the new processor's values, every other
// settings field shows nothing until its tab is read, and nothing of the
// first processor can be written.
void TabSaveGuards::a_port_or_baud_change_shows_nothing_of_the_previous_processor_data()
{
    QTest::addColumn<bool>("port");
    QTest::newRow("port") << true;
    QTest::newRow("baud rate") << false;
}

void TabSaveGuards::a_port_or_baud_change_shows_nothing_of_the_previous_processor()
{
    QFETCH(bool, port);
    Ui::MainWindowClass *ui = fx.w->ui();
    fx.set_level(0);
    for (int tab : {int(LCD_DISPLAY), int(DENSITY), int(INPUT), int(SAMPLING)})
        QVERIFY(fx.show_tab(tab));
    QCOMPARE(ui->tube_freq_damping->text(), QString("10"));

    if (port) {
        QVERIFY(switch_port_to_other({{64, "25"}, {6, "SN-OTHER"}}));
    } else {
        ui->baudrateList->setCurrentIndex(ui->baudrateList->findText("57600"));
        QVERIFY(fx.settle());
    }
    SimulatedProcessor &now = port ? *other : *fx.sim;

    // Main and the tab in front are read again.
    QCOMPARE(ui->tube_freq_damping->text(), now.item_text(64));
    QCOMPARE(ui->serial_number->text(), now.item_text(6));
    // The others are blank.
    for (QLineEdit *edit :
         {ui->fluid_temp_min, ui->aux1_slope_corr, ui->k0_edit, ui->kt10_edit, ui->k0_calculated})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    for (QComboBox *combo : {ui->LCDScreen1ItemComboBox1, ui->lcd_display_time_interval_ComboBox})
        QVERIFY2(combo->currentIndex() < 0, qPrintable(combo->objectName()));
    QVERIFY(!ui->external_temp_enable->isChecked());

    now.clear_received_frames();
    fx.w->settings().save(1);
    fx.w->settings().save(3);
    fx.w->settings().save(6);
    QVERIFY(fx.settle());
    for (const QByteArray &raw : now.received_frames())
        QVERIFY2(parse_frame(raw).command != 'W',
                 qPrintable(QString("item %1 written").arg(parse_frame(raw).id)));
}

// Pictures of refused fields and unknown codes, for a person to look at:
// written only when VAROLUX_SCREENSHOT_DIR names a folder.
void TabSaveGuards::screenshots()
{
    const QString out = qEnvironmentVariable("VAROLUX_SCREENSHOT_DIR");
    if (out.isEmpty())
        QSKIP("VAROLUX_SCREENSHOT_DIR not set");
    fx.sim->set_item_text(4, "7");
    fx.sim->set_item_text(6, "SN-1234567890AB");
    fx.sim->set_item_text(288, "152");
    fx.sim->store().set_range(124, 1, 175, 0.0f, 200.0f, 4.0f, 4.0f, 20.0f);
    fx.set_level(0);
    fx.w->resize(1000, 649);
    fx.w->show();
    QVERIFY(fx.show_tab(MAIN));
    user_types(fx.w.get(), "rs485_id", "300");
    fx.w->ui()->main_save->click();
    QVERIFY(fx.settle());
    QTest::qWait(100);
    QVERIFY(fx.w->grab().save(QDir(out).filePath("main_refused.png")));

    QVERIFY(fx.show_tab(DENSITY));
    user_types(fx.w.get(), "meter_density", "0,872");
    user_types(fx.w.get(), "actual_density", "1.0");
    fx.w->ui()->k0_offset_calculate->click();
    QTest::qWait(100);
    QVERIFY(fx.w->grab().save(QDir(out).filePath("density_refused.png")));

    QVERIFY(fx.show_tab(OUTPUT));
    user_types(fx.w.get(), "output_fixed_1", "12,5");
    QTest::qWait(100);
    QVERIFY(fx.w->grab().save(QDir(out).filePath("output_unknown.png")));
}

QTEST_MAIN(TabSaveGuards)
#include "tst_tab_save_guards.moc"
