// Placeholder bodies until this area is implemented.
#include "mainwindow.h"

// Each body in this file ignores its arguments and returns at once, so calling any of them changes
// no widget, sends no write and shows no message.
void MainWindow::populate_units_combo(QString, QComboBox *) {  }
void MainWindow::on_lcd_save_clicked() {  }
void MainWindow::apply_meter_type_code(int) {  }
void MainWindow::itemUpdated(int) {  }
void MainWindow::on_tabWidget_currentChanged(int) {  }
void MainWindow::on_main_save_clicked() {  }
void MainWindow::on_input_save_clicked() {  }
void MainWindow::on_output_save_clicked() {  }
void MainWindow::on_density_save_clicked() {  }
void MainWindow::on_configuration_save_clicked() {  }
void MainWindow::on_meter_proving_save_clicked() {  }
void MainWindow::on_lcd_display_save_clicked() {  }
// These change handlers receive the combo's new text and discard it.
void MainWindow::on_output_item_1_currentIndexChanged(QString) {  }
void MainWindow::on_output_item_2_currentIndexChanged(QString) {  }
void MainWindow::on_alarm_item_1_currentIndexChanged(QString) {  }
void MainWindow::on_alarm_item_2_currentIndexChanged(QString) {  }
void MainWindow::on_output_units_1_currentIndexChanged(QString) {  }
void MainWindow::on_output_units_2_currentIndexChanged(QString) {  }
void MainWindow::on_alarm_units_1_currentIndexChanged(QString) {  }
void MainWindow::on_alarm_units_2_currentIndexChanged(QString) {  }
void MainWindow::on_fluid_temp_unit_currentIndexChanged(QString) {  }
void MainWindow::on_case_temp_unit_currentIndexChanged(QString) {  }
void MainWindow::on_aux1_fluid_pressure_unit_currentIndexChanged(QString) {  }
void MainWindow::on_aux2_temp_probe_unit_currentIndexChanged(QString) {  }
void MainWindow::on_meter_type_combo_box_currentIndexChanged(QString) {  }
void MainWindow::Populate_LCD_Display_Units(QString, QComboBox *) {  }
// Returns a value-initialized int, 0, for any pair of combos, null ones included, since neither
// pointer is read.
int MainWindow::lcd_display_get_id_units(QComboBox *, QComboBox *) { return {}; }
// The two out-pointers are never written, so a caller sees whatever it stored in them beforehand;
// null pointers are accepted because nothing dereferences them.
void MainWindow::get_lcd_display_unit_id_indices(int, int, int *, int *) {  }
void MainWindow::on_LCDScreen1ItemComboBox1_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen1ItemComboBox2_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen2ItemComboBox1_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen2ItemComboBox2_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen3ItemComboBox1_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen3ItemComboBox2_currentIndexChanged(QString) {  }
void MainWindow::on_LCDScreen2EnablecheckBox_stateChanged(int) {  }
void MainWindow::on_LCDScreen3EnablecheckBox_stateChanged(int) {  }
void MainWindow::on_lcd_display_time_interval_ComboBox_currentIndexChanged(QString) {  }
// Clicking these buttons or finishing an edit of the test address computes, reads and writes
// nothing.
void MainWindow::on_k0_offset_calculate_clicked() {  }
void MainWindow::on_test_read_clicked() {  }
void MainWindow::on_test_write_clicked() {  }
void MainWindow::on_test_address_editingFinished() {  }
void MainWindow::currentDateButtonHandler() {  }
// Returns an empty QString whatever value and unit are passed; convert_to_base_units on the next
// line behaves the same way.
QString MainWindow::convert_to_display_units(QString, QString) { return {}; }
QString MainWindow::convert_to_base_units(QString, QString) { return {}; }
// Returns 0 for any pair of strings, so a caller that formats with this precision gets no
// decimals.
int MainWindow::calculate_decimal_precision(QString, QString) { return {}; }
