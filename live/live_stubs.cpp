// Placeholder bodies until this area is implemented.
#include "mainwindow.h"

void MainWindow::build_sample_list() {  }
void MainWindow::set_live_selection_enabled(bool) {  }
void MainWindow::write_record_row() {  }
void MainWindow::Sample() {  }
void MainWindow::realtimeUpdate() {  }
void MainWindow::on_runStop_clicked() {  }
void MainWindow::on_DisplaySampleRate_editingFinished() {  }
void MainWindow::on_sample_rate_editingFinished() {  }
// Returns an empty QString for every index, so a caller that builds text from it gets nothing
// added.
QString MainWindow::CheckboxesName(int) { return {}; }
void MainWindow::Populate_Display_Frame(QString, QComboBox *, QCheckBox *, QLabel *, QLCDNumber *) {  }
void MainWindow::Populate_Next_Display_Frame(QString, int) {  }
// Returns 0 for any combo box, a null pointer included, so a caller always gets the first index.
int MainWindow::get_index(QComboBox *) { return {}; }
void MainWindow::updateDisplayPageLCDValues2(int, QString, int) {  }
void MainWindow::on_DisplayItemComboBox1_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox2_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox3_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox4_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox5_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox6_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox7_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox8_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox9_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox10_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox11_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayItemComboBox12_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayUnitsComboBox1_currentIndexChanged(QString) {  }
void MainWindow::on_DisplayDensityPushButton_pressed() {  }
void MainWindow::on_DisplayDUPushButton_pressed() {  }
void MainWindow::on_DisplayDTPushButton_pressed() {  }
void MainWindow::on_DisplayFrequencyPushButton_pressed() {  }
void MainWindow::on_DisplayPeriodPushButton_pressed() {  }
void MainWindow::on_DisplayPressurePushButton_pressed() {  }
void MainWindow::on_DisplayFluidTempPushButton_pressed() {  }
void MainWindow::on_DisplayCaseTempPushButton_pressed() {  }
void MainWindow::on_DisplayExtTempPushButton_pressed() {  }
void MainWindow::on_DisplaySpecificGravityPushButton_pressed() {  }
void MainWindow::on_DisplayAPIGravityPushButton_pressed() {  }
void MainWindow::on_DisplayAddAllPushButton_pressed() {  }
void MainWindow::on_DisplayClearAllPushButton_pressed() {  }
void MainWindow::on_Density_color_picker_clicked() {  }
void MainWindow::on_DU_color_picker_clicked() {  }
void MainWindow::on_DT_color_picker_clicked() {  }
void MainWindow::on_Frequency_color_picker_clicked() {  }
void MainWindow::on_Period_color_picker_clicked() {  }
void MainWindow::on_FluidTemp_color_picker_clicked() {  }
void MainWindow::on_CaseTemp_color_picker_clicked() {  }
void MainWindow::on_Output1_color_picker_clicked() {  }
void MainWindow::on_Output2_color_picker_clicked() {  }
void MainWindow::on_Pressure_color_picker_clicked() {  }
void MainWindow::on_ExtTemp_color_picker_clicked() {  }
void MainWindow::set_color_picker_color(int, QColor) {  }
