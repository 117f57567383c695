// K0 field calibration, the Debug tab's item read/write and today's date.
#include "item_table.h"
#include "mainwindow.h"
#include "serial_command.h"
#include "ui_mainwindowclass.h"

#include <QDate>

namespace {

// The Debug tab's item id; ids the dictionary does not hold are never
// queued: a read would only run into the link's watchdog, a write is
// dropped by the link anyway.
bool debug_item_id(const QString &address, int *id)
{
    *id = address.toInt(nullptr, 10);
    uint8_t type = 0;
    return find_item(*id, &type) != nullptr;
}

} // namespace

void MainWindow::on_k0_offset_calculate_clicked()
{
    const double k0 = ui->k0_edit->text().toDouble();
    const double actual = ui->actual_density->text().toDouble();
    const double meter = ui->meter_density->text().toDouble();
    ui->k0_calculated->setText(QString::number(actual - meter + k0, 'f', 9));
}

void MainWindow::on_test_read_clicked()
{
    int id = 0;
    if (serial_command && debug_item_id(ui->test_address->text(), &id))
        serial_command->Read_Item(id);
}

void MainWindow::on_test_write_clicked()
{
    int id = 0;
    if (serial_command && debug_item_id(ui->test_address->text(), &id))
        serial_command->Write_Item(id, ui->test_value->text());
}

void MainWindow::on_test_address_editingFinished() {}

void MainWindow::currentDateButtonHandler()
{
    ui->calibration_date->setDate(QDate::currentDate());
}
