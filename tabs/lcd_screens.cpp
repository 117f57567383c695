// The LCD Display tab: item and unit combos of the screen lines, and the
// enable boxes of screens 2 and 3.
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"

using namespace tabs;

namespace {

// Reads the screen's enable box and enables or disables each combo the screen names; names that
// tab_widget does not find are skipped.
void enable_screen(SettingsPage *w, const LcdScreen &screen)
{
    const bool on = box_checked(w, screen.enable_box);
    for (const char *name : screen.combos)
        if (QComboBox *combo = tab_widget<QComboBox>(w, name))
            combo->setEnabled(on);
}

} // namespace

int tabs::lcd_line_code(const QComboBox *item, const QComboBox *unit)
{
    // A missing item combo gives code 0; a missing unit combo passes -1 as the unit index to
    // lcd_pack.
    if (!item)
        return 0;
    return lcd_pack(item->currentIndex(), unit ? unit->currentIndex() : -1);
}

void SettingsPage::fill_lcd_unit_combo(const QString &item, QComboBox *units_combo)
{
    if (!units_combo)
        return;
    units_combo->setEnabled(true);
    for (const UnitFamily &family : lcd_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        // A pointer to member selects which of the page's unit lists belongs to this item.
        const QStringList &list = units.*family.units;
        // If the first entry already matches, the list is taken as loaded and kept, so the user's
        // chosen unit is not reset.
        if (units_combo->count() > 0 && units_combo->itemText(0) == list.value(0))
            return;
        units_combo->clear();
        units_combo->addItems(list);
        return;
    }
    units_combo->clear(); // no unit: "Specific Gravity", "API Gravity"
}

void SettingsPage::connect_lcd_combos()
{
    // The lambdas capture the table entries `line` and `screen` by reference, so those entries
    // must stay alive for as long as the connections do.
    for (const LcdLine &line : lcd_lines)
        on_choice(tab_widget<QComboBox>(this, line.item_combo), this,
                  [this, &line](const QString &text) {
                      fill_lcd_unit_combo(text, tab_widget<QComboBox>(this, line.unit_combo));
                  });
    for (const LcdScreen &screen : lcd_switchable_screens)
        if (QCheckBox *box = tab_widget<QCheckBox>(this, screen.enable_box))
            connect(box, &QCheckBox::stateChanged, this,
                    [this, &screen] { enable_screen(this, screen); });
}
