// Status-bar progress of the requests a configuration save or upload queued.
#include "mainwindow.h"
#include "serial_command.h"

#include <QProgressBar>
#include <QStatusBar>

void MainWindow::start_queue_progress()
{
    progress_total = serial_command ? serial_command->queue_length() : 0;
    if (progress_total <= 0) {
        progress_total = 0;
        if (queue_progress)
            queue_progress->hide();
        return;
    }
    if (!queue_progress) {
        queue_progress = new QProgressBar(this);
        queue_progress->setFormat(tr("%v / %m"));
        queue_progress->setMaximumWidth(160);
        statusBar()->addPermanentWidget(queue_progress);
    }
    queue_progress->setRange(0, progress_total);
    queue_progress->setValue(0);
    queue_progress->show();
}

void MainWindow::update_queue_progress()
{
    const int queued = serial_command ? serial_command->queue_length() : 0;
    if (progress_total <= 0 || queued == 0) {
        progress_total = 0;
        if (queue_progress)
            queue_progress->hide();
        return;
    }
    // Requests queued by others meanwhile (a tab opened) widen the bar
    // instead of driving it below zero.
    if (queued > progress_total) {
        progress_total = queued;
        queue_progress->setMaximum(progress_total);
    }
    queue_progress->setValue(progress_total - queued);
}
