/*
 * Makes outside text show as plain text in message boxes, tooltips and item views. markup escapes
 * text for the places that take only markup. The application-wide PlainToolTips filter catches
 * each tooltip event and shows the tip through markup before Qt's own handling can guess its
 * format.
 */
#include "plain_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace plain_text {

QString markup(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Always markup (it starts with a tag), so that no guess reads the
    // escaped text as plain and shows the entities.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    // exec returns the value of the standard button that was clicked.
    return QMessageBox::StandardButton(box.exec());
}

void set_informative_text(QMessageBox *box, const QString &text)
{
    box->setInformativeText(text);
    // This is Qt's object name for the informative label; if no such child is found, the text is
    // left to the box's own guess.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

namespace {

class PlainToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        QString tip;
        auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        // Item views show per-entry tips on their viewport, so the entry under the cursor supplies
        // the tip.
        if (view && view->viewport() == widget) {
            const QModelIndex index = view->indexAt(help->pos());
            if (!index.isValid())
                return false;
            tip = index.data(Qt::ToolTipRole).toString();
            if (tip.isEmpty()) {
                // Hiding the tip and consuming the event keeps the view from showing a tip of its
                // own for an entry without one.
                QToolTip::hideText();
                return true;
            }
            // Passing the entry's rectangle hides the tip once the cursor leaves that entry.
            QToolTip::showText(help->globalPos(), markup(tip), widget, view->visualRect(index));
            return true;
        }
        tip = widget->toolTip();
        if (tip.isEmpty())
            return false; // the parent's tooltip, if any, comes next
        QToolTip::showText(help->globalPos(), markup(tip), widget, QRect(),
                           widget->toolTipDuration());
        return true;
    }
};

} // namespace

void install_plain_tooltips()
{
    static PlainToolTips *filter = nullptr;
    // Repeated calls do nothing. Before a QApplication exists nothing is installed, so a later
    // call can still install the filter.
    if (filter || !qApp)
        return;
    filter = new PlainToolTips(qApp);
    qApp->installEventFilter(filter);
}

} // namespace plain_text
