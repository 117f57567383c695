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
        return tr("Requests: queued %1, answered %2, awaiting reply %3, lost %4; port %5")
            .arg(line_->queue_length())
            .arg(line_->processed_count())
            .arg(line_->pending_count())
            .arg(line_->lost_count())
            .arg(line_->port_open() ? tr("open") : tr("closed"));
    };

    // A save whose reads are over is finished first, so that the words
    // follow it at once.
    const QString save_words = configuration().status_words();
    packet_status_label_.setText(counters() + save_words);

    if (line_->queue_length() == 0)
        apply_access_level(access_level_);

    // Each tick shows the requests lost since the one before; COMM follows
    // the line's state (update_connection_status()).
    if (line_->lost_count() != 0)
        line_->clear_lost();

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
