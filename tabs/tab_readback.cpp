// Refreshing a settings tab from the processor.
#include "mainwindow.h"
#include "serial_command.h"
#include "tab_tables.h"
#include "tab_widgets.h"

using namespace tabs;

void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (!serial_command || !serial_command->port_open())
        return;
    if (index < 0 || index >= SETTINGS_TAB_COUNT)
        return;

    // Each field is blanked just before its own read is queued, so that it
    // stays empty until its reply arrives.
    for (const ReadStep &step : tab_reads[index]) {
        switch (step.op) {
        case ReadOp::Clear:
            if (QLineEdit *edit = findChild<QLineEdit *>(QString::fromLatin1(step.widget)))
                edit->clear();
            else if (QDateEdit *date = tab_widget<QDateEdit>(this, step.widget))
                date->clear();
            break;
        case ReadOp::Uncheck:
            set_box_checked(this, step.widget, false);
            break;
        case ReadOp::Read:
            serial_command->Read_Item(step.id);
            break;
        }
    }
}
