// The LCD Display tab: the display interval, the item and unit combos of the
// screen lines and the enable boxes of screens 2 and 3.
#include "field_provenance.h"
#include "processor_session.h"
#include "tab_controllers.h"
#include "tab_widgets.h"

using namespace fields;
using namespace tabs;

namespace {

// A reported LCD line: item and unit code packed into one value.
struct LcdReport {
    int item_index = 0;
    int unit_index = 0;
};

LcdReport lcd_report(const QString &text)
{
    const uint v = text.toUInt(nullptr, 10);
    const int item_code = int(v & 0xFFF);
    const int unit_code = int((v & 0xF000) >> 12);
    LcdReport lcd;
    lcd_unpack(item_code, unit_code, &lcd.item_index, &lcd.unit_index);
    return lcd;
}

} // namespace

int tabs::lcd_line_code(const QComboBox *item, const QComboBox *unit)
{
    if (!item)
        return 0;
    return lcd_pack(item->currentIndex(), unit ? unit->currentIndex() : -1);
}

LcdTab::LcdTab(FieldBindings &fields, const UnitLists &units, QObject *parent)
    : TabController(fields::LCD, fields, nullptr, parent), units_(units)
{
    for (const LcdLine &line : lcd_lines) {
        QComboBox *item_combo = fields_.widget<QComboBox>(line.item_combo);
        QComboBox *unit_combo = fields_.widget<QComboBox>(line.unit_combo);
        on_choice(item_combo, this,
                  [this, unit_combo](const QString &text) { fill_units(text, unit_combo); });
        // Choosing an item gives its line that item's unit list; the unit
        // then shown is the user's choice as much as the item.
        if (FieldBinding *unit = fields_[line.unit_combo]; unit && item_combo)
            connect(item_combo, QOverload<int>::of(&QComboBox::activated), this,
                    [unit] { unit->typed(); });
    }
    for (const LcdScreen &screen : lcd_switchable_screens)
        if (QCheckBox *box = fields_.widget<QCheckBox>(screen.enable_box))
            connect(box, &QCheckBox::stateChanged, this,
                    [this, &screen] { enable_screen(screen); });
}

void LcdTab::enable_screen(const LcdScreen &screen)
{
    const FieldBinding *box = fields_[screen.enable_box];
    const bool on = box && box->checked();
    for (const char *name : screen.combos)
        if (QWidget *combo = fields_.any_widget(name))
            combo->setEnabled(on);
}

void LcdTab::fill_units(const QString &item, QComboBox *unit_combo) const
{
    if (!unit_combo)
        return;
    unit_combo->setEnabled(true);
    for (const UnitFamily &family : lcd_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        offer_units(unit_combo, units_.*family.units);
        return;
    }
    unit_combo->clear(); // no unit: "Specific Gravity", "API Gravity"
}

void LcdTab::show_reply(const DisplayRow &row, const QString &text)
{
    switch (row.show) {
    case Show::LcdInterval:
        if (FieldBinding *interval = fields_[row.widget]) {
            const int index = text.toInt() - LCD_INTERVAL_FIRST;
            const auto *combo = qobject_cast<const QComboBox *>(interval->widget());
            if (combo && index >= 0 && index < combo->count())
                interval->present_index(index);
            else
                interval->present_unknown(text.toLongLong());
        }
        break;
    case Show::LcdLine: {
        const LcdReport lcd = lcd_report(text);
        for (const LcdLine &line : lcd_lines) {
            if (line.id != row.id)
                continue;
            FieldBinding *item = fields_[line.item_combo];
            FieldBinding *unit = fields_[line.unit_combo];
            QComboBox *unit_combo = fields_.widget<QComboBox>(line.unit_combo);
            if (!item || !unit || !unit_combo)
                break;
            item->present_index(lcd.item_index);
            // The item combo's slot refills the unit list only when the item
            // changes; the list the form starts with need not be the item's,
            // so make sure before choosing the unit. An item the user chose
            // keeps its list, in which the processor's unit is named apart.
            if (!item->is_typed()) {
                fill_units(qobject_cast<QComboBox *>(item->widget())->currentText(), unit_combo);
                unit->present_index(lcd.unit_index);
            } else {
                const QStringList units = lcd_units(lcd.item_index);
                unit->present_index(lcd.unit_index, units.value(lcd.unit_index));
            }
            if (line.enable_box) {
                // A screen is on while either of its lines shows something;
                // a line of it not read yet counts as what the store holds.
                const bool on = lcd_screen_on(line.enable_box, [this](int id) {
                    return int(fields_.session()->text(id).toUInt() & 0xFFFF);
                });
                FieldBinding *box = fields_[line.enable_box];
                if (box)
                    box->present_checked(on);
                // The combos follow the switch as it shows.
                const bool shown_on = box ? box->checked() : on;
                item->widget()->setEnabled(shown_on);
                unit_combo->setEnabled(shown_on);
            }
        }
        break;
    }
    default:
        break;
    }
}
