// Status-bar progress of the requests a configuration save or upload
// queued, and the save's words in the status line.
#include "configuration_commands.h"
#include "processor_session.h"

#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

void ConfigurationCommands::start_queue_progress()
{
    progress_total_ = session_ ? session_->queue_length() : 0;
    if (progress_total_ <= 0) {
        progress_total_ = 0;
        if (queue_progress_)
            queue_progress_->hide();
        return;
    }
    if (!queue_progress_) {
        queue_progress_ = new QProgressBar(window_);
        queue_progress_->setFormat(tr("%v / %m"));
        queue_progress_->setMaximumWidth(160);
        window_->statusBar()->addPermanentWidget(queue_progress_);
    }
    queue_progress_->setRange(0, progress_total_);
    queue_progress_->setValue(0);
    queue_progress_->show();
}

void ConfigurationCommands::update_queue_progress()
{
    const int queued = session_ ? session_->queue_length() : 0;
    if (progress_total_ <= 0 || queued == 0) {
        progress_total_ = 0;
        if (queue_progress_)
            queue_progress_->hide();
        return;
    }
    // Requests queued by others meanwhile (a tab opened) widen the bar
    // instead of driving it below zero.
    if (queued > progress_total_) {
        progress_total_ = queued;
        queue_progress_->setMaximum(progress_total_);
    }
    queue_progress_->setValue(progress_total_ - queued);
}

QString ConfigurationCommands::status_words()
{
    // Only a file that was really written, with every value read, is
    // announced as complete.
    if (save_active_)
        return QStringLiteral(". Save in progress.  Please wait...");
    if (save_result_ticks_ > 0) {
        --save_result_ticks_;
        return save_result_;
    }
    return QString();
}
