#include "mainwindow.h"
#include "random_plot.h"
#include "serial_command.h"
#include "ui_mainwindowclass.h"

#include <QAction>

void MainWindow::displayUpdate()
{
    auto counters = [this] {
        return QString::asprintf(
            "Packet: queue=%d, processed=%d, pending=%d, lost=%d, port open=%d",
            serial_command->queue_length(), int(serial_command->processed_count()),
            serial_command->pending_count(), int(serial_command->lost_count()),
            serial_command->port_open() ? 1 : 0);
    };

    QString text;
    if (!config_save_active) {
        text = counters();
    } else if (!configuration_save_ready()) {
        text = counters() + ". Save in progress.  Please wait...";
    } else {
        // Clears config_save_active, re-enables the action and reports a
        // failed file itself; only a file that was really written is
        // announced as complete.
        const bool ok = finish_configuration_save();
        text = ok ? counters() + ". Save complete.." : counters();
    }
    packet_status_label.setText(text);

    if (serial_command->queue_length() == 0)
        apply_access_level(access_level);

    if (serial_command->lost_count() != 0) {
        serial_command->clear_lost();
        comm_status_label.setText("<font color='red  '>COMM ERROR!</font>");
    } else if (serial_command->processed_count() > last_processed) {
        comm_status_label.setText("<font color='green'>COMM OK    </font>");
        last_processed = serial_command->processed_count();
    }

    update_queue_progress();
    plot->stop();
}
