// Closing the window while the processor is still being written to: a
// configuration half uploaded is worse than either the old one or the new,
// so the user decides whether to wait for the writes or to drop them.
#include "configuration_commands.h"
#include "connection_status.h"
#include "mainwindow.h"
#include "processor_session.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// Bytes a write costs on the line: its frame (up to 17) and the
// acknowledgement (about 8), ten bits each.
constexpr int WRITE_BYTES = 25;
constexpr int DRAIN_BOUND_MS = 10000;
constexpr int LONGEST_DRAIN_MS = 60000;

} // namespace

int MainWindow::outstanding_writes() const
{
    return line_ ? line_->queued_writes() : 0;
}

bool MainWindow::work_outstanding() const
{
    return outstanding_writes() > 0 || configuration().save_running() ||
           configuration().upload_running();
}

int MainWindow::write_drain_bound_ms() const
{
    // Ten seconds, unless the line is so slow that the queued writes' bytes
    // alone need longer; never more than a minute.
    const qint32 baud = line_ ? line_->line_baud_rate() : 0;
    if (baud <= 0)
        return DRAIN_BOUND_MS;
    const qint64 needed = qint64(outstanding_writes()) * WRITE_BYTES * 10 * 1000 / baud;
    return int(qBound<qint64>(DRAIN_BOUND_MS, needed, LONGEST_DRAIN_MS));
}

ShutdownSignals::Drain MainWindow::shutdown_drain()
{
    return {[this] { return outstanding_writes(); }, [this] { return write_drain_bound_ms(); },
            [this] { abandon_writes(); },
            [this](QObject *context, std::function<void()> progress) {
                connect(session_, &ProcessorSession::requestFinished, context,
                        [progress] { progress(); });
            }};
}

void MainWindow::abandon_writes()
{
    if (line_) {
        const int dropped = line_->cancel_queued();
        if (dropped > 0)
            qWarning("Ending with %d request(s) to the processor not sent", dropped);
    }
    quit_without_asking = true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (quit_without_asking || !work_outstanding()) {
        waiting_to_quit = false;
        event->accept();
        return;
    }
    event->ignore();

    const int writes = outstanding_writes();
    QString text = writes == 1  ? tr("1 write to the processor not done yet.")
                   : writes > 1 ? tr("%1 writes to the processor not done yet.").arg(writes)
                                : tr("A configuration save is still reading the processor.");
    if (writes > 0 && (configuration().save_running() || configuration().upload_running()))
        text += QLatin1Char(' ') + tr("A configuration save or upload is still running.");
    QMessageBox box(QMessageBox::Warning, tr("Quit"), text, QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        writes > 0 ? tr("Quitting now leaves the processor with only part of them.") : QString());
    QPushButton *wait = box.addButton(tr("Wait, then Quit"), QMessageBox::AcceptRole);
    QPushButton *drop = box.addButton(writes > 0 ? tr("Cancel Writes and Quit") : tr("Quit Now"),
                                      QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(wait);
    box.exec();

    if (box.clickedButton() == drop) {
        abandon_writes();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (box.clickedButton() != wait)
        return; // stays open
    // Closes once the work is done: told by the line as each request ends
    // and by a save as it ends, not found by looking again and again.
    waiting_to_quit = true;
    connect(session_, &ProcessorSession::requestFinished, this, &MainWindow::quit_if_done,
            Qt::UniqueConnection);
    connect(&configuration(), &ConfigurationCommands::saveFinished, this, &MainWindow::quit_if_done,
            Qt::UniqueConnection);
    quit_if_done();
}

void MainWindow::quit_if_done()
{
    if (!waiting_to_quit)
        return;
    if (work_outstanding()) {
        const int left = outstanding_writes();
        statusBar()->showMessage(
            left == 1 ? tr("Quitting once the processor has the last write")
                      : tr("Quitting once the processor has the last %1 writes").arg(left),
            1000);
        return;
    }
    waiting_to_quit = false;
    quit_without_asking = true;
    // After the request's other listeners: the queue may still report it.
    QTimer::singleShot(0, this, &QWidget::close);
}
