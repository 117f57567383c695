// The LCD Display tab: item and unit combos of the screen lines, and the
// enable boxes of screens 2 and 3.
#include "mainwindow.h"
#include "tab_tables.h"
#include "tab_widgets.h"

using namespace tabs;

namespace {

void item_chosen(MainWindow *w, int line, const QString &text)
{
    w->fill_lcd_unit_combo(text, tab_widget<QComboBox>(w, lcd_lines[line].unit_combo));
}

void enable_screen(MainWindow *w, const LcdScreen &screen)
{
    const bool on = box_checked(w, screen.enable_box);
    for (const char *name : screen.combos)
        if (QComboBox *combo = tab_widget<QComboBox>(w, name))
            combo->setEnabled(on);
}

} // namespace

void MainWindow::fill_lcd_unit_combo(QString item, QComboBox *units)
{
    if (!units)
        return;
    units->setEnabled(true);
    for (const UnitFamily &family : lcd_unit_families) {
        if (item != QLatin1String(family.item_name))
            continue;
        const QStringList &list = this->*family.units;
        if (units->count() > 0 && units->itemText(0) == list.value(0))
            return;
        units->clear();
        units->addItems(list);
        return;
    }
    units->clear(); // no unit: "Specific Gravity", "API Gravity"
}

int MainWindow::lcd_display_get_id_units(QComboBox *item, QComboBox *units)
{
    if (!item)
        return 0;
    return lcd_pack(item->currentIndex(), units ? units->currentIndex() : -1);
}

void MainWindow::get_lcd_display_unit_id_indices(int item_code, int unit_code, int *item_index,
                                                 int *unit_index)
{
    lcd_unpack(item_code, unit_code, item_index, unit_index);
}

void MainWindow::on_LCDScreen1ItemComboBox1_currentIndexChanged(QString text)
{
    item_chosen(this, 0, text);
}

void MainWindow::on_LCDScreen1ItemComboBox2_currentIndexChanged(QString text)
{
    item_chosen(this, 1, text);
}

void MainWindow::on_LCDScreen2ItemComboBox1_currentIndexChanged(QString text)
{
    item_chosen(this, 2, text);
}

void MainWindow::on_LCDScreen2ItemComboBox2_currentIndexChanged(QString text)
{
    item_chosen(this, 3, text);
}

void MainWindow::on_LCDScreen3ItemComboBox1_currentIndexChanged(QString text)
{
    item_chosen(this, 4, text);
}

void MainWindow::on_LCDScreen3ItemComboBox2_currentIndexChanged(QString text)
{
    item_chosen(this, 5, text);
}

void MainWindow::on_LCDScreen2EnablecheckBox_stateChanged(int)
{
    enable_screen(this, lcd_switchable_screens[0]);
}

void MainWindow::on_LCDScreen3EnablecheckBox_stateChanged(int)
{
    enable_screen(this, lcd_switchable_screens[1]);
}

// The interval goes to the processor only with the tab's Save.
void MainWindow::on_lcd_display_time_interval_ComboBox_currentIndexChanged(QString) {}
