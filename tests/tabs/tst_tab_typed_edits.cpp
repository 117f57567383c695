// What the user types stays until it is saved or dropped: opening another
// tab, a comparison's or a configuration save's reading of the processor,
// and a reply that brings another value leave the edit on view, marked, and
// say what the processor now holds; the Save writes exactly the edit, and
// its read-back shows the processor's value again. A unit chosen meanwhile
// leaves the number as typed; F5 drops the edit.
#include "comparison.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "field_provenance.h"
#include "item_validators.h"
#include "processor_reading.h"
#include "tab_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

enum Through { TAB_SWITCH, COMPARISON_READ, CONFIGURATION_SAVE };

// Chooses an entry as the user does: the choice, then the signal only the
// user's choice gives.
void user_chooses(QComboBox *combo, const QString &text)
{
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(combo->objectName() + ": no entry " + text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QPair<int, QString> id_text(const QString &pair)
{
    const int at = pair.indexOf(QLatin1Char('='));
    return {pair.left(at).toInt(), pair.mid(at + 1)};
}

// The processor holds "id=text": a float as that number in single
// precision, anything else as that text.
bool holds(SimulatedProcessor &sim, const QString &pair)
{
    const auto [id, text] = id_text(pair);
    const QString now = sim.item_text(id);
    bool a = false, b = false;
    const float x = now.toFloat(&a), y = text.toFloat(&b);
    if (now == text || (a && b && x == y))
        return true;
    qWarning("item %d holds %s, not %s", id, qPrintable(now), qPrintable(text));
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Through)

class TabTypedEdits : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(fx.open()); }
    void cleanup() { fx.close(); }

    void an_edit_stays_until_it_is_saved_data();
    void an_edit_stays_until_it_is_saved();
    void a_unit_keeps_the_number_and_f5_drops_it();

private:
    // The edit on view as the user sees it.
    QString on_view(QWidget *field) const
    {
        if (auto *edit = qobject_cast<QLineEdit *>(field))
            return edit->text();
        if (auto *combo = qobject_cast<QComboBox *>(field))
            return combo->currentText();
        return QString();
    }

    TabFixture fx;
};

void TabTypedEdits::an_edit_stays_until_it_is_saved_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("edit");    // typed, or the entry chosen
    QTest::addColumn<QString>("behind");  // "id=text" the processor takes meanwhile
    QTest::addColumn<Through>("through"); // what reads the field's item
    QTest::addColumn<QString>("held");    // what the mark then says the processor holds
    QTest::addColumn<QString>("saved");   // "id=text" the processor holds after the Save
    QTest::addColumn<int>("edits");       // fields holding an edit (a line's unit follows its item)

    QTest::newRow("Input range, another tab opened and this one again")
        << int(INPUT) << "fluid_temp_max"
        << "222" << QString() << TAB_SWITCH << "212 Fahrenheit"
        << "52=222" << 1;
    QTest::newRow("Input range, a reply with another value")
        << int(INPUT) << "fluid_temp_max"
        << "222"
        << "52=230" << TAB_SWITCH << "230 Fahrenheit"
        << "52=222" << 1;
    QTest::newRow("alarm limit, a comparison's reading")
        << int(OUTPUT) << "high_alarm_1"
        << "1.2"
        << "291=1.1" << COMPARISON_READ << "1.1 gr / cm^3"
        << "291=1.2" << 1;
    QTest::newRow("averaging, a configuration save's reading")
        << int(SAMPLING) << "tube_freq_damping"
        << "7"
        << "64=12" << CONFIGURATION_SAVE << "12"
        << "64=7" << 1;
    QTest::newRow("LCD line chosen, another tab opened")
        << int(LCD_DISPLAY) << "LCDScreen1ItemComboBox2"
        << "Pressure" << QString() << TAB_SWITCH << "Fluid Temp"
        << "207=" + QString::number(0x7000 | 242) << 2;
    QTest::newRow("meter type chosen, a reply with another type")
        << int(MAIN) << "meter_type_combo_box"
        << "JDL"
        << "4=2" << TAB_SWITCH << "4HX2"
        << "4=1" << 1;
}

void TabTypedEdits::an_edit_stays_until_it_is_saved()
{
    QFETCH(int, tab);
    QFETCH(QString, field);
    QFETCH(QString, edit);
    QFETCH(QString, behind);
    QFETCH(Through, through);
    QFETCH(QString, held);
    QFETCH(QString, saved);
    QFETCH(int, edits);

    fx.set_level(0);
    QVERIFY(fx.show_tab(tab));
    QWidget *widget = fx.widget<QWidget>(field.toLatin1().constData());
    QVERIFY(widget);
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        user_types(line, edit);
    else
        user_chooses(qobject_cast<QComboBox *>(widget), edit);
    QVERIFY(is_marked_edited(widget));
    QVERIFY2(!widget->toolTip().contains("now holds"), qPrintable(widget->toolTip()));
    if (!behind.isEmpty())
        fx.sim->set_item_text(id_text(behind).first, id_text(behind).second);

    QTabWidget *tabs = fx.w->ui()->tabWidget;
    switch (through) {
    case TAB_SWITCH:
        QVERIFY(fx.show_tab(tab == OUTPUT ? INPUT : OUTPUT));
        tabs->setCurrentIndex(tab);
        break;
    case COMPARISON_READ: {
        ProcessorReading reading(fx.w->configuration());
        QVERIFY(reading.start());
        QTRY_VERIFY_WITH_TIMEOUT(!reading.running(), 30000);
        break;
    }
    case CONFIGURATION_SAVE: {
        const QString file = fx.dir->filePath("saved.xml");
        fx.w->configuration().save_file_dialog = [file] { return file; };
        fx.w->configuration().save_configuration();
        QTRY_VERIFY_WITH_TIMEOUT(!fx.w->configuration().save_running(), 30000);
        // The file holds the processor's configuration, not the edit.
        configuration::File saved_file;
        configuration::ReadError error;
        QVERIFY2(configuration::read(file, &saved_file, &error), qPrintable(error.located()));
        const configuration::Element *element = configuration::of_field(field);
        QVERIFY(element);
        QCOMPARE(saved_file.value(*element), id_text(behind).second);
        break;
    }
    }
    QVERIFY(fx.settle());

    QCOMPARE(on_view(widget), edit);
    QVERIFY(is_marked_edited(widget));
    QVERIFY2(widget->toolTip().contains("Edited, not saved"), qPrintable(widget->toolTip()));
    QVERIFY2(widget->toolTip().contains("The processor now holds " + held),
             qPrintable(widget->toolTip()));
    QCOMPARE(fx.w->settings().provenance()->typed_count(), edits);

    // The Save writes the edit; its read-back shows the processor's value.
    QPushButton *const saves[] = {fx.w->ui()->main_save,          fx.w->ui()->input_save,
                                  fx.w->ui()->output_save,        fx.w->ui()->density_save,
                                  fx.w->ui()->configuration_save, fx.w->ui()->meter_proving_save,
                                  fx.w->ui()->lcd_display_save};
    saves[tab]->click();
    QVERIFY(fx.settle());
    QVERIFY(holds(*fx.sim, saved));
    QVERIFY(!is_marked_edited(widget));
    QCOMPARE(fx.w->settings().provenance()->typed_count(), 0);
    QCOMPARE(on_view(widget), edit);
}

// A unit chosen after typing leaves the number as typed (it is then read in
// that unit), and the mark tells the processor's value in it; F5 drops the
// edit and shows the processor's value.
void TabTypedEdits::a_unit_keeps_the_number_and_f5_drops_it()
{
    fx.set_level(0);
    QVERIFY(fx.show_tab(INPUT));
    QLineEdit *max = fx.w->ui()->fluid_temp_max;
    QCOMPARE(max->text(), QString("212"));
    user_types(max, "222");
    select_text(fx.w->ui()->fluid_temp_unit, "Celcius");
    QCOMPARE(max->text(), QString("222"));
    QCOMPARE(fx.w->ui()->fluid_temp_min->text(), QString("0"));
    QVERIFY2(max->toolTip().contains("The processor now holds 100 Celcius"),
             qPrintable(max->toolTip()));

    fx.w->settings().show_processor_values(INPUT); // what F5 does
    QVERIFY(fx.settle());
    QCOMPARE(max->text(), QString("100"));
    QVERIFY(!is_marked_edited(max));
    QCOMPARE(fx.w->settings().provenance()->typed_count(), 0);
}

QTEST_MAIN(TabTypedEdits)
#include "tst_tab_typed_edits.moc"
