/*
 * SaveMessages tells the user what became of each settings Save. There is one instance per page, a
 * direct child of it. track() files each Save under its action id and reports at once any fields
 * it left out. When the session emits actionFinished for that id, finished() builds one outcome
 * sentence from the counts, shows it through show() and drops the entry. The details button sits
 * in the status bar and is visible only while details exist. It hides as soon as the bar shows any
 * text other than the last sentence shown here.
 */
#include "save_messages.h"

#include "log_categories.h"
#include "processor_session.h"
#include "settings_page.h"

#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Long enough to be read after a slow Save.
constexpr int MESSAGE_MS = 30000;

// Picks the singular or plural wording, e.g. 1 gives "1 field" and 3 gives "3 fields".
QString count_fields(int n)
{
    return n == 1 ? QObject::tr("1 field") : QObject::tr("%1 fields").arg(n);
}

} // namespace

SaveMessages *SaveMessages::of(SettingsPage *page)
{
    // The search covers direct children only, which is where the constructor below places the
    // instance, so a second call returns the first one instead of making another.
    if (auto *existing = page->findChild<SaveMessages *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SaveMessages(page);
}

SaveMessages::SaveMessages(SettingsPage *page) : QObject(page), w_(page)
{
    QMainWindow *window = page->window();
    button_ = new QToolButton(window);
    button_->setObjectName(QStringLiteral("save_details"));
    button_->setText(tr("Details…"));
    button_->setToolTip(tr("What the last Save left out, and why"));
    button_->setAutoRaise(true);
    // A permanent widget is not covered by showMessage(), so the button can sit next to the
    // sentence it belongs to.
    window->statusBar()->addPermanentWidget(button_);
    button_->hide();
    connect(button_, &QToolButton::clicked, this, &SaveMessages::show_details);
    // The button belongs to the Save's sentence: it goes when the sentence does.
    connect(window->statusBar(), &QStatusBar::messageChanged, this, [this](const QString &text) {
        // A timed-out or cleared message also changes the text, usually to empty, so the button
        // hides when the sentence expires as well.
        if (text != last_)
            button_->hide();
    });
    // Without a started session nothing connects to actionFinished, so tracked Saves get no
    // outcome sentence and their entries stay in pending_.
    if (ProcessorSession *session = page->started_session())
        connect(session, &ProcessorSession::actionFinished, this, &SaveMessages::finished);
}

QString SaveMessages::describe(const SaveReport &report) const
{
    QStringList lines;
    for (const auto &entry : report.entries())
        lines << tr("%1: %2").arg(field_caption(w_, entry.first), entry.second);
    return lines.join(QLatin1Char('\n'));
}

void SaveMessages::track(int tab, const QString &what, const SaveReport &report)
{
    // An entry already filed under the same action id is replaced by this one.
    pending_.insert(report.action, Pending{tab, what, report});
    if (!report.empty())
        show(tr("%1: %2 left out — see details").arg(what, count_fields(report.entries().size())),
             describe(report));
}

void SaveMessages::show(const QString &text, const QString &details)
{
    details_ = details;
    last_ = text;
    QStatusBar *bar = w_->statusBar();
    bar->showMessage(text, MESSAGE_MS);
    // The button is shown only when there is something behind it; an empty `details` hides it.
    button_->setVisible(!details.isEmpty());
    qCDebug(lcTabs, "%s",
            qPrintable(details.isEmpty() ? text : text + QLatin1Char('\n') + details));
}

void SaveMessages::show_details()
{
    if (details_.isEmpty())
        return;
    // The reasons quote what was typed or loaded: plain text only.
    QMessageBox box(QMessageBox::Information, tr("Save"), last_ + QStringLiteral("\n\n") + details_,
                    QMessageBox::Ok, w_->window());
    // Plain text keeps any markup characters in quoted field values from being rendered.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SaveMessages::finished(int action, const ActionCounts &c)
{
    auto it = pending_.find(action);
    if (it == pending_.end())
        return;
    // The entry is copied before erase() so that `save` stays valid after the hash entry is gone.
    const Pending save = *it;
    pending_.erase(it);

    const int left_out = save.report.entries().size();
    const QString left_out_text =
        left_out ? tr("; %1 left out — see details").arg(count_fields(left_out)) : QString();
    // Writes that went out are the acknowledged ones plus those sent without an answer.
    const int went_out = c.acknowledged + c.lost;
    QString text;
    // The checks run in this order: a cancel with unsent writes, any other unsent writes,
    // unanswered writes, nothing queued, and then full success. For example, queued 10,
    // acknowledged 6, lost 1 and not_sent 3 with reason "cancelled" gives "Input Save cancelled: 7
    // of 10 writes went out, 3 not sent".
    if (c.why_not_sent == tr("cancelled") && c.not_sent > 0) {
        text = tr("%1 cancelled: %2 of %3 writes went out, %4 not sent")
                   .arg(save.what)
                   .arg(went_out)
                   .arg(c.queued)
                   .arg(c.not_sent);
    } else if (c.not_sent > 0) {
        text = tr("%1 not completed: %2 of %3 writes not sent — %4")
                   .arg(save.what)
                   .arg(c.not_sent)
                   .arg(c.queued)
                   .arg(c.why_not_sent);
        // Writes that went out without an answer are added to the not-sent sentence so that
        // neither count is hidden.
        if (c.lost > 0)
            text += tr(", %1 sent without an answer").arg(c.lost);
    } else if (c.lost > 0) {
        text = tr("%1 not completed: %2 of %3 writes got no answer")
                   .arg(save.what)
                   .arg(c.lost)
                   .arg(c.queued);
    } else if (c.queued == 0) {
        // With nothing queued, the wording tells apart a Save whose fields were all left out from
        // one that had no changes to send.
        text = left_out ? tr("%1: nothing written").arg(save.what)
                        : tr("%1: nothing to write").arg(save.what);
    } else {
        text = tr("%1: %2 written, confirmed").arg(save.what).arg(c.acknowledged);
    }
    // The left-out part is appended to every outcome and the details stay reachable through the
    // button.
    show(text + left_out_text, describe(save.report));

    // A cancelled Save also dropped its read-back, which would leave the
    // tab half blank: what the processor now holds is read again.
    if (c.why_not_sent == tr("cancelled") && c.not_sent > 0 && w_->started_session() &&
        w_->started_session()->port_open() && save.tab == w_->current_tab())
        w_->show_processor_values(save.tab);
}
