// Placeholder bodies until this area is implemented.
#include "mainwindow.h"

bool MainWindow::finish_configuration_save() { return true; }
void MainWindow::update_queue_progress() {  }
bool MainWindow::configuration_save_ready() const { return {}; }
void MainWindow::saveConfiguration() {  }
void MainWindow::loadConfiguration() {  }
