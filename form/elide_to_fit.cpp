/*
 * Paints a QLabel itself, elided at the right end, so a narrow layout can shrink it; the filter is
 * a child of the label and goes with it.
 */
#include "elide_to_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

ElideToFit::ElideToFit(QLabel *label, int least_chars) : QObject(label), label_(label)
{
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * least_chars);
    // Preferred lets the layout shrink the label down to the minimum width set above.
    label->setSizePolicy(QSizePolicy::Preferred, label->sizePolicy().verticalPolicy());
    label->installEventFilter(this);
}

bool ElideToFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != label_ || event->type() != QEvent::Paint)
        return false;
    const QRect area = label_->contentsRect();
    // The counters are plain text; a rich text of the program's own is
    // shown as it comes.
    const QString text = label_->text();
    if (label_->textFormat() != Qt::PlainText && Qt::mightBeRichText(text))
        return false;
    const QString shown = label_->fontMetrics().elidedText(text, Qt::ElideRight, area.width());
    // The full text goes into the tooltip only while the text is cut; comparing first avoids
    // setting the tooltip on every paint.
    const QString tip = shown == text ? QString() : text;
    if (label_->toolTip() != tip)
        label_->setToolTip(tip);
    QPainter painter(label_);
    label_->style()->drawItemText(&painter, area, int(label_->alignment()), label_->palette(),
                                  label_->isEnabled(), shown, label_->foregroundRole());
    // Returning true skips QLabel's own painting.
    return true;
}
