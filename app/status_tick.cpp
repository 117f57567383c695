// The status tick: the line's counters and state, the save's words, the
// queue's progress and the Display/Record page's clock.
#include "configuration_commands.h"
#include "connection_status.h"
#include "mainwindow.h"
#include "processor_session.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QDateTime>

void MainWindow::displayUpdate()
{
    auto counters = [this] {
        return QString::asprintf(
            "Packet: queue=%d, processed=%d, pending=%d, lost=%d, port open=%d",
            line_->queue_length(), int(line_->processed_count()),
            line_->pending_count(), int(line_->lost_count()),
            line_->port_open() ? 1 : 0);
    };

    // A save whose reads are over is finished first, so that the words
    // follow it at once.
    const QString save_words = configuration().status_words();
    packet_status_label_.setText(counters() + save_words);

    if (line_->queue_length() == 0)
        apply_access_level(access_level_);

    if (line_->lost_count() != 0) {
        line_->clear_lost();
        comm_status_label_.setText("<font color='red  '>COMM ERROR!</font>");
    } else if (!line_->port_open()) {
        // A port that is lost or never opened is no good line, whatever
        // was answered before.
        comm_status_label_.setText("<font color='red  '>COMM ERROR!</font>");
    } else if (line_->processed_count() > last_processed) {
        comm_status_label_.setText("<font color='green'>COMM OK    </font>");
        last_processed = line_->processed_count();
    }

    // The Display/Record page's clock runs whenever the page shows, not
    // only while values arrive.
    if (ui_->DisplayClockLcdValue->isVisible()) {
        const QDateTime now = QDateTime::currentDateTime();
        ui_->DisplayDateLabel->setText(now.toString(QStringLiteral("MM/dd/yyyy")));
        ui_->DisplayClockLcdValue->display(now.toString(QStringLiteral("HH:mm:ss")));
    }

    configuration().update_queue_progress();
    update_connection_status();
    if (connection_status_)
        connection_status_->set_queue_length(line_->queue_length());
}
