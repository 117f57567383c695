// Placeholder bodies until this area is implemented.
#include "mainwindow.h"

// Gives an empty device name whatever port name is passed.
QString MainWindow::port_device(const QString &) { return {}; }
void MainWindow::read_preferences() {  }
void MainWindow::write_preferences() {  }
void MainWindow::fill_port_list() {  }
// Changes nothing, whatever level is passed.
void MainWindow::apply_access_level(int) {  }
// Returns false for every level and password, so no password check ever succeeds.
bool MainWindow::check_password(int, const QString &) { return {}; }
void MainWindow::aboutDialog() {  }
void MainWindow::on_port_refresh_clicked(bool) {  }
void MainWindow::on_serialportList_currentIndexChanged(QString) {  }
void MainWindow::on_baudrateList_currentIndexChanged(QString) {  }
void MainWindow::on_access_factory_clicked(bool) {  }
void MainWindow::on_access_admin_clicked(bool) {  }
void MainWindow::on_access_user_clicked(bool) {  }
void MainWindow::displayUpdate() {  }
// Builds no widgets and sets no state beyond what the QMainWindow base sets up.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {}
MainWindow::~MainWindow() {}
const char *const SIMULATOR_PORT_NAME = "Simulator";
