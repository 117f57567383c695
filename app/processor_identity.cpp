/*
 * Tracks the serial number the processor on the line last gave. After the line is reopened, it
 * reads that number again to decide whether the window's tabs still belong to the same processor.
 * of() finds or makes the one instance parented to the window. The constructor ties it to the
 * session: arriving items refresh the stored serial, and request outcomes end an identification
 * that reconnected() started. conclude() either keeps the tabs and counts the unsaved edits kept,
 * or cancels queued requests and drops the processor values. Either way it then shows a status bar
 * message and emits identified().
 */
#include "processor_identity.h"

#include "field_provenance.h"
#include "item_codec.h"
#include "log_categories.h"
#include "mainwindow.h"
#include "processor_session.h"
#include "settings_page.h"

#include <QStatusBar>

namespace {
constexpr int SERIAL_ID = 6;
// As a tab read asks a read again.
constexpr int IDENTIFY_RETRIES = 2;
// The conclusion stays in the status bar for 30 seconds.
constexpr int MESSAGE_MS = 30000;
} // namespace

ProcessorIdentity *ProcessorIdentity::of(MainWindow *window)
{
    // Only a direct child of the window counts, so repeated calls return the instance made by the
    // first one.
    if (auto *existing =
            window->findChild<ProcessorIdentity *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ProcessorIdentity(window);
}

ProcessorIdentity::ProcessorIdentity(MainWindow *window) : QObject(window), w_(window)
{
    // Without a session at construction nothing is connected, and this object then learns no
    // serial number and sees no outcome.
    if (ProcessorSession *session = window->session()) {
        connect(session, &ProcessorSession::itemArrived, this, &ProcessorIdentity::item_arrived);
        connect(session, &ProcessorSession::requestFinished, this,
                [this](int, quint64 ticket, RequestOutcome outcome) {
                    request_ended(ticket, outcome);
                });
    }
}

void ProcessorIdentity::item_arrived(int id)
{
    // Any arrival of the serial item refreshes it, whether or not an identification is under way,
    // so the last reply before a loss becomes the expected serial later.
    if (id == SERIAL_ID && w_->session())
        serial_ = w_->session()->text(SERIAL_ID).trimmed();
}

void ProcessorIdentity::request_ended(quint64 ticket, RequestOutcome outcome)
{
    // Outcomes of other requests, and any outcome while nothing is being identified, are ignored;
    // an outcome that is neither Answered nor Lost leaves identifying_ set.
    if (!identifying_ || ticket != ticket_)
        return;
    // A read dropped with the line is asked again when the line is back.
    if (outcome == RequestOutcome::Answered)
        conclude(true);
    else if (outcome == RequestOutcome::Lost)
        conclude(false);
}

void ProcessorIdentity::reconnected()
{
    ProcessorSession *link = w_->line();
    if (!link)
        return;
    // The old serial becomes the one to match, and serial_ is emptied so only the new reply can
    // fill it; e.g. "A12" before the loss is compared against whatever item_arrived stores next.
    expected_ = serial_;
    serial_.clear();
    identifying_ = true;
    // The line was just opened, so the queue is empty: this read goes first.
    ticket_ = w_->session()->read(SERIAL_ID, IDENTIFY_RETRIES);
}

void ProcessorIdentity::conclude(bool answered)
{
    identifying_ = false;
    const QString found = serial_;
    // An empty expected serial never counts as the same processor, so a first identification
    // always has the tabs read again; e.g. expected "" and found "B7" gives "serial B7, tabs read
    // again".
    const bool same = answered && !expected_.isEmpty() && found == expected_;
    QString text;
    if (same) {
        const int kept = w_->settings().provenance()->typed_count();
        text = tr("Reconnected to the same processor (serial %1)").arg(found);
        if (kept > 0)
            text += tr("; %n unsaved edit(s) kept", "", kept);
    } else {
        // Whatever was queued since the line came back was meant for the
        // processor the tabs showed.
        if (w_->line())
            w_->line()->cancel_queued(tr("another processor on the line"));
        // The return value is used as the number of unsaved edits lost, and is added to the
        // message only when above zero.
        const int dropped = w_->settings().forget_processor_values();
        if (!answered)
            text = tr("The processor on the line did not give its serial number: tabs read again");
        else if (expected_.isEmpty())
            text = tr("Processor on the line: serial %1, tabs read again").arg(found);
        else
            text = tr("Another processor is on the line (serial %1, was %2): tabs read again")
                       .arg(found, expected_);
        if (dropped > 0)
            text += tr("; %n unsaved edit(s) dropped", "", dropped);
    }
    w_->statusBar()->showMessage(text, MESSAGE_MS);
    qCDebug(lcApp, "%s", qPrintable(text));
    // Emitted on every conclusion; an unanswered read always reports false.
    emit identified(same);
}
