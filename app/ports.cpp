#include "input_guards.h"
#include "mainwindow.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QSerialPortInfo>

void MainWindow::fill_port_list()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    qDebug("List of ports:\n");
    for (const QSerialPortInfo &port : ports) {
        ui->serialportList->addItem(port.portName());
        qDebug("port name: %s\n", port.portName().toLocal8Bit().constData());
        qDebug("friendly name: %s\n", port.description().toLocal8Bit().constData());
        qDebug("physical name: %s\n", port.systemLocation().toLocal8Bit().constData());
        qDebug("enumerator name: %s\n", port.manufacturer().toLocal8Bit().constData());
        qDebug("===================================\n\n");
    }
    ui->serialportList->addItem(SIMULATOR_PORT_NAME);
}

int MainWindow::add_device_port(const QString &path)
{
    if (path == SIMULATOR_PORT_NAME || !input_guards::is_serial_line(path))
        return -1;
    QComboBox *box = ui->serialportList;
    const int existing = box->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        return existing;
    // "Simulator" stays the last entry.
    int index = box->findText(SIMULATOR_PORT_NAME, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = box->count();
    box->insertItem(index, path);
    return index;
}

QString MainWindow::selected_port() const
{
    // Not currentText(): the box is editable and may hold half-typed text.
    return ui->serialportList->itemText(ui->serialportList->currentIndex());
}

QString MainWindow::port_device(const QString &port_text)
{
    if (port_text != SIMULATOR_PORT_NAME)
        return port_text;
    if (!simulator) {
        simulator = new SimulatedProcessor();
        if (!simulator->start())
            qWarning("The simulated processor could not be started.");
    }
    return simulator->running() ? simulator->device_path() : QString();
}

void MainWindow::on_port_refresh_clicked(bool)
{
    ui->serialportList->clear();
    fill_port_list();
}

void MainWindow::on_serialportList_currentIndexChanged(QString text)
{
    if (!serial_command)
        return;
    serial_command->Open_Port(port_device(text));
    forget_processor_values();
}

void MainWindow::on_baudrateList_currentIndexChanged(QString text)
{
    if (serial_command)
        serial_command->Set_Baud_Rate(text);
    forget_processor_values();
}
