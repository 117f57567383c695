// The window's settings tabs as the configuration commands see them.
#include "change_history_dialog.h"
#include "field_captions.h"
#include "k0_offset.h"
#include "mainwindow.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "write_guard.h"

// Lets the configuration commands reach the window's settings tabs through the window itself. Most
// calls hand the window to a free function that does the work, and unit lookups read the tabs
// tables, whose entries name MainWindow's QStringList members through member pointers.
void MainWindow::show_processor_values(int index)
{
    on_tabWidget_currentChanged(index);
}

QSet<int> MainWindow::uploadable_items(int level, const QSet<int> *only, SaveReport &report)
{
    return upload_items(this, level, only, report);
}

bool MainWindow::recalculate_k0(SaveReport *refused)
{
    return calculate_k0_offset(this, refused);
}

QWidget *MainWindow::field(const char *object_name) const
{
    return tabs::tab_widget<QWidget>(this, object_name);
}

QString MainWindow::field_caption(const QString &object_name) const
{
    return field_caption_with_element(this, object_name);
}

bool MainWindow::offered_units(const QString &item_name, QStringList *units) const
{
    for (const tabs::UnitFamily &family : tabs::output_unit_families) {
        if (item_name == QLatin1String(family.item_name)) {
            *units = family.units ? this->*family.units : QStringList();
            return true;
        }
    }
    // Left untouched when the item names no family.
    return false;
}

QStringList MainWindow::lcd_units(int item_index) const
{
    // The index is not range-checked: callers must pass a valid position in lcd_items.
    const tabs::LcdItem &item = tabs::lcd_items[item_index];
    return item.units ? this->*item.units : QStringList();
}

void MainWindow::name_next_changes(const QString &kind, const QString &file)
{
    describe_changes(this, kind, file);
}

void MainWindow::record_refused(const SaveReport &report)
{
    record_left_out(this, report);
}
