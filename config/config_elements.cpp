#include "config_elements.h"

#include "field_provenance.h"
#include "input_guards.h"
#include "item_validators.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHash>
#include <QIODevice>
#include <QLineEdit>
#include <QWidget>
#include <QXmlStreamReader>

namespace {

using K = ConfigValueKind;

QVector<ConfigSection> build_sections()
{
    QVector<ConfigSection> sections;
    sections.append({"main_tab",
                     {
                         {"Meter_Type", "meter_type_combo_box", K::CurrentText},
                         {"Model_Number", "model_number_major", K::Text},
                         {"Serial_Number", "serial_number", K::Text},
                         {"Processor_Serial_Number", "processor_serial_number", K::Text},
                         {"Amplifier_Serial_Number", "amplifier_serial_number", K::Text},
                         {"tag_number", "tag_number", K::Text},
                         {"Calibration_Date", "calibration_date", K::Date},
                         {"rs485_id", "rs485_id", K::Text},
                     }});
    sections.append({"input_tab",
                     {
                         {"fluid_temp_unit", "fluid_temp_unit", K::CurrentText},
                         {"fluid_temp_min", "fluid_temp_min", K::Text},
                         {"fluid_temp_max", "fluid_temp_max", K::Text},
                         {"case_temp_unit", "case_temp_unit", K::CurrentText},
                         {"case_temp_min", "case_temp_min", K::Text},
                         {"case_temp_max", "case_temp_max", K::Text},
                         {"aux1_fluid_pressure_unit", "aux1_fluid_pressure_unit", K::CurrentText},
                         {"aux1_fluid_pressure_min", "aux1_fluid_pressure_min", K::Text},
                         {"aux1_fluid_pressure_max", "aux1_fluid_pressure_max", K::Text},
                         {"aux2_temp_probe_unit", "aux2_temp_probe_unit", K::CurrentText},
                         {"aux2_temp_probe_min", "aux2_temp_probe_min", K::Text},
                         {"aux2_temp_probe_max", "aux2_temp_probe_max", K::Text},
                         {"external_temp_enable", "external_temp_enable", K::Boolean},
                         {"aux1_slope_corr", "aux1_slope_corr", K::Text},
                         {"aux1_offset_corr", "aux1_offset_corr", K::Text},
                         {"aux2_slope_corr", "aux2_slope_corr", K::Text},
                         {"aux2_offset_corr", "aux2_offset_corr", K::Text},
                     }});
    sections.append({"output_tab",
                     {
                         {"output_1_enable", "output_1_enable", K::Boolean},
                         {"output_item_1", "output_item_1", K::CurrentText},
                         {"output_units_1", "output_units_1", K::CurrentText},
                         {"output_zero_1", "output_zero_1", K::Text},
                         {"output_full_1", "output_full_1", K::Text},
                         {"output_fixed_1_enable", "output_fixed_1_enable", K::Boolean},
                         {"output_fixed_1", "output_fixed_1", K::Text},
                         {"output_2_enable", "output_2_enable", K::Boolean},
                         {"output_item_2", "output_item_2", K::CurrentText},
                         {"output_units_2", "output_units_2", K::CurrentText},
                         {"output_zero_2", "output_zero_2", K::Text},
                         {"output_full_2", "output_full_2", K::Text},
                         {"output_fixed_2_enable", "output_fixed_2_enable", K::Boolean},
                         {"output_fixed_2", "output_fixed_2", K::Text},
                         {"output_4ma_corr_1", "output_4ma_corr_1", K::Text},
                         {"output_20ma_corr_1", "output_20ma_corr_1", K::Text},
                         {"output_4ma_corr_2", "output_4ma_corr_2", K::Text},
                         {"output_20ma_corr_2", "output_20ma_corr_2", K::Text},
                         {"alarm_enable_1", "alarm_enable_1", K::Boolean},
                         {"alarm_item_1", "alarm_item_1", K::CurrentText},
                         {"alarm_units_1", "alarm_units_1", K::CurrentText},
                         {"low_alarm_1", "low_alarm_1", K::Text},
                         {"high_alarm_1", "high_alarm_1", K::Text},
                         {"alarm_enable_2", "alarm_enable_2", K::Boolean},
                         {"alarm_item_2", "alarm_item_2", K::CurrentText},
                         {"alarm_units_2", "alarm_units_2", K::CurrentText},
                         {"low_alarm_2", "low_alarm_2", K::Text},
                         {"high_alarm_2", "high_alarm_2", K::Text},
                     }});
    sections.append({"density_tab",
                     {
                         {"k0", "k0_edit", K::Text},
                         {"k1", "k1_edit", K::Text},
                         {"k2", "k2_edit", K::Text},
                         {"ktv", "ktv_edit", K::Text},
                         {"kt0", "kt0_edit", K::Text},
                         {"kt1", "kt1_edit", K::Text},
                         {"kt2", "kt2_edit", K::Text},
                         {"kt3", "kt3_edit", K::Text},
                         {"kt4", "kt4_edit", K::Text},
                         {"kt5", "kt5_edit", K::Text},
                         {"tref", "tref_edit", K::Text},
                         {"kpv", "kpv_edit", K::Text},
                         {"kp0", "kp0_edit", K::Text},
                         {"kp1", "kp1_edit", K::Text},
                         {"kp2", "kp2_edit", K::Text},
                         {"kp3", "kp3_edit", K::Text},
                         {"pref", "pref_edit", K::Text},
                         {"kt6", "kt6_edit", K::Text},
                         {"kt7", "kt7_edit", K::Text},
                         {"kt8", "kt8_edit", K::Text},
                         {"kt9", "kt9_edit", K::Text},
                         {"kt10", "kt10_edit", K::Text},
                         {"ktn0", "ktn0_edit", K::Text},
                         {"ktn1", "ktn1_edit", K::Text},
                         {"ktn2", "ktn2_edit", K::Text},
                         {"tc", "tc_edit", K::Text},
                         {"dr", "dr_edit", K::Text},
                         {"actual_density", "actual_density", K::Text},
                         {"meter_density", "meter_density", K::Text},
                         {"K0_enable", "K0_enable", K::Boolean},
                     }});
    sections.append({"sampling_tab",
                     {
                         {"averaging", "tube_freq_damping", K::Text},
                         {"tube_freq_min", "tube_freq_min", K::Text},
                         {"tube_freq_max", "tube_freq_max", K::Text},
                         {"period_max_change", "period_max_change", K::Text},
                         {"period_change_samples", "period_change_samples", K::Text},
                     }});
    sections.append({"meter_proving_tab",
                     {
                         {"density_meter_factor", "DMF_value", K::MeterFactor},
                     }});
    sections.append(
        {"lcd_tab",
         {
             {"lcd_screen1_item1", "LCDScreen1ItemComboBox1", K::CurrentText},
             {"lcd_screen1_unit1", "LCDScreen1UnitComboBox1", K::CurrentText},
             {"lcd_screen1_item2", "LCDScreen1ItemComboBox2", K::CurrentText},
             {"lcd_screen1_unit2", "LCDScreen1UnitComboBox2", K::CurrentText},
             {"lcd_screen2_item1", "LCDScreen2ItemComboBox1", K::CurrentText},
             {"lcd_screen2_unit1", "LCDScreen2UnitComboBox1", K::CurrentText},
             {"lcd_screen2_item2", "LCDScreen2ItemComboBox2", K::CurrentText},
             {"lcd_screen2_unit2", "LCDScreen2UnitComboBox2", K::CurrentText},
             {"lcd_screen2_enable", "LCDScreen2EnablecheckBox", K::ScreenEnable},
             {"lcd_screen3_item1", "LCDScreen3ItemComboBox1", K::CurrentText},
             {"lcd_screen3_unit1", "LCDScreen3UnitComboBox1", K::CurrentText},
             {"lcd_screen3_item2", "LCDScreen3ItemComboBox2", K::CurrentText},
             {"lcd_screen3_unit2", "LCDScreen3UnitComboBox2", K::CurrentText},
             {"lcd_screen3_enable", "LCDScreen3EnablecheckBox", K::ScreenEnable},
             {"lcd_screen_time_interval", "lcd_display_time_interval_ComboBox", K::CurrentText},
         }});
    return sections;
}

template <class W> W *widget_of(const QWidget *window, const ConfigElement &element)
{
    return qobject_cast<W *>(config_element_widget(window, element));
}

} // namespace

const QVector<ConfigSection> &config_sections()
{
    static const QVector<ConfigSection> sections = build_sections();
    return sections;
}

const ConfigElement *find_config_element(const QString &lower_name)
{
    static const QHash<QString, const ConfigElement *> by_name = [] {
        QHash<QString, const ConfigElement *> map;
        for (const ConfigSection &section : config_sections())
            for (const ConfigElement &element : section.elements)
                map.insert(QString::fromLatin1(element.name).toLower(), &element);
        return map;
    }();
    return by_name.value(lower_name, nullptr);
}

QWidget *config_element_widget(const QWidget *window, const ConfigElement &element)
{
    return window->findChild<QWidget *>(QString::fromLatin1(element.widget));
}

QString config_element_value(const QWidget *window, const ConfigElement &element)
{
    switch (element.kind) {
    case K::Text:
    case K::MeterFactor:
        if (auto *edit = widget_of<QLineEdit>(window, element))
            return edit->text();
        break;
    case K::CurrentText:
        if (auto *combo = widget_of<QComboBox>(window, element))
            return combo->currentText();
        break;
    case K::Boolean:
    case K::ScreenEnable:
        if (auto *box = widget_of<QCheckBox>(window, element))
            return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case K::Date:
        if (auto *edit = widget_of<QDateEdit>(window, element))
            return edit->date().toString(QStringLiteral("MM/dd/yyyy"));
        break;
    }
    return QString();
}

const ConfigElement *config_element_of_widget(const QString &widget)
{
    for (const ConfigSection &section : config_sections())
        for (const ConfigElement &element : section.elements)
            if (widget == QLatin1String(element.widget))
                return &element;
    return nullptr;
}

bool apply_config_element(const QWidget *window, const ConfigElement &element, const QString &text,
                          QString *refusal)
{
    auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    switch (element.kind) {
    case K::Text:
        if (auto *edit = widget_of<QLineEdit>(window, element)) {
            // The field would cut the text, and the cut text is no value
            // the file holds.
            if (text.size() > edit->maxLength())
                return refuse(QObject::tr("\"%1\" is longer than %2 characters")
                                  .arg(text)
                                  .arg(edit->maxLength()));
            edit->setText(text);
        }
        break;
    case K::MeterFactor:
        if (auto *edit = widget_of<QLineEdit>(window, element)) {
            bool ok = false;
            const double factor = text.toDouble(&ok);
            edit->setText(QString::number(factor, 'f', 4)); // no number gives 0
            if (!ok)
                return refuse(QObject::tr("\"%1\" is not a number").arg(text));
        }
        break;
    case K::CurrentText:
        if (auto *combo = widget_of<QComboBox>(window, element)) {
            // No longer the processor's code that no entry offers.
            combo->setPlaceholderText(QString());
            const int index =
                combo->findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index != combo->currentIndex()) {
                combo->setCurrentIndex(index);
            } else {
                // The same entry as before: no change signal would run, and
                // what hangs on this combo (the unit list of an output, an
                // alarm or an LCD line) might never have been filled. It is
                // applied as if the entry had just been chosen.
                QMetaObject::invokeMethod(combo, "currentIndexChanged", Qt::DirectConnection,
                                          Q_ARG(int, index));
                QMetaObject::invokeMethod(combo, "currentIndexChanged", Qt::DirectConnection,
                                          Q_ARG(QString, combo->currentText()));
                QMetaObject::invokeMethod(combo, "currentTextChanged", Qt::DirectConnection,
                                          Q_ARG(QString, combo->currentText()));
            }
        }
        break;
    case K::Boolean:
    case K::ScreenEnable:
        if (auto *box = widget_of<QCheckBox>(window, element)) {
            box->setChecked(text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
            if (element.kind == K::ScreenEnable) {
                // The box's own slot only runs on a change; the combos must
                // follow the loaded state either way.
                const QString screen = QString::fromLatin1(element.widget).mid(9, 1);
                for (const char *part :
                     {"ItemComboBox1", "ItemComboBox2", "UnitComboBox1", "UnitComboBox2"}) {
                    const QString name = QStringLiteral("LCDScreen") + screen + part;
                    if (auto *combo = window->findChild<QComboBox *>(name))
                        combo->setEnabled(box->isChecked());
                }
            }
        }
        break;
    case K::Date:
        if (auto *edit = widget_of<QDateEdit>(window, element)) {
            const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
            if (!date.isValid())
                return refuse(QObject::tr("\"%1\" is no date").arg(text));
            edit->setDate(date);
        }
        break;
    }
    return true;
}

QString ConfigReadError::located() const
{
    if (line <= 0)
        return text;
    return QObject::tr("%1 (line %2, column %3)").arg(text).arg(line).arg(column);
}

bool read_config_values(QIODevice *file, QVector<ConfigFileValue> *values, ConfigReadError *error)
{
    if (file->size() > input_guards::max_xml_file_size) {
        *error = {
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size),
            0, 0};
        return false;
    }
    const qint64 references = input_guards::count_entity_references(file);
    QXmlStreamReader xml(file);
    input_guards::read_next_guarded(xml, references);
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            input_guards::read_next_guarded(xml, references);
            continue;
        }
        const ConfigElement *element = find_config_element(xml.name().toString().toLower());
        input_guards::read_next_guarded(xml, references);
        if (!element)
            continue;
        // A comment or processing instruction inside the value does not
        // end it: "12<!-- x -->34" is 1234, not 12.
        QString text;
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                text += xml.text();
            input_guards::read_next_guarded(xml, references);
        }
        if (xml.hasError())
            break;
        values->append({element, text});
        // The token after the text (normally the end tag, possibly a nested
        // element) is examined by the next pass.
    }
    if (!xml.hasError())
        return true;
    *error = {xml.errorString(), xml.lineNumber(), xml.columnNumber()};
    return false;
}

bool take_config_value(const QWidget *window, FieldProvenance *provenance,
                       const ConfigElement &element, const QString &text, QString *refusal)
{
    QWidget *widget = config_element_widget(window, element);
    if (apply_config_element(window, element, text, refusal)) {
        if (provenance)
            provenance->typed(widget);
        clear_refusal(widget);
        return true;
    }
    if (provenance)
        provenance->forget(widget);
    mark_refused(widget, *refusal);
    return false;
}
