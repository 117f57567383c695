#include "connection_status.h"
#include "mainwindow.h"
#include "read_batch.h"
#include "serial_command.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QDateTime>

void MainWindow::displayUpdate()
{
    auto counters = [this] {
        return QString::asprintf(
            "Packet: queue=%d, processed=%d, pending=%d, lost=%d, port open=%d",
            serial_command->queue_length(), int(serial_command->processed_count()),
            serial_command->pending_count(), int(serial_command->lost_count()),
            serial_command->port_open() ? 1 : 0);
    };

    // Clears config_save_active, re-enables the action and sets the words
    // the status line shows for the save: only a file that was really
    // written, with every value read, is announced as complete.
    if (config_save_active && (!save_batch || save_batch->done()))
        finish_configuration_save();

    QString text = counters();
    if (config_save_active) {
        text += ". Save in progress.  Please wait...";
    } else if (save_result_ticks > 0) {
        text += save_result;
        --save_result_ticks;
    }
    packet_status_label.setText(text);

    if (serial_command->queue_length() == 0)
        apply_access_level(access_level);

    if (serial_command->lost_count() != 0) {
        serial_command->clear_lost();
        comm_status_label.setText("<font color='red  '>COMM ERROR!</font>");
    } else if (!serial_command->port_open()) {
        // A port that is lost or never opened is no good line, whatever
        // was answered before.
        comm_status_label.setText("<font color='red  '>COMM ERROR!</font>");
    } else if (serial_command->processed_count() > last_processed) {
        comm_status_label.setText("<font color='green'>COMM OK    </font>");
        last_processed = serial_command->processed_count();
    }

    // The Display/Record page's clock runs whenever the page shows, not
    // only while values arrive.
    if (ui->DisplayClockLcdValue->isVisible()) {
        const QDateTime now = QDateTime::currentDateTime();
        ui->DisplayDateLabel->setText(now.toString(QStringLiteral("MM/dd/yyyy")));
        ui->DisplayClockLcdValue->display(now.toString(QStringLiteral("HH:mm:ss")));
    }

    update_queue_progress();
    update_connection_status();
    if (connection_status)
        connection_status->set_queue_length(serial_command->queue_length());
}
