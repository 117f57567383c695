// The status tick: the line's counters and state, the save's words, the
// queue's progress and the Display/Record page's clock.
#include "configuration_commands.h"
#include "connection_status.h"
#include "mainwindow.h"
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

    // A save whose reads are over is finished first, so that the words
    // follow it at once.
    const QString save_words = configuration().status_words();
    packet_status_label.setText(counters() + save_words);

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

    configuration().update_queue_progress();
    update_connection_status();
    if (connection_status)
        connection_status->set_queue_length(serial_command->queue_length());
}
