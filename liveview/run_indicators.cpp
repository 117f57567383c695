#include "run_indicators.h"

#include <QBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>

namespace {

const char *const STALE_PROPERTY = "varolux_stale";

// The box layout under `root` that holds `item` (a widget's item or a
// layout) directly, and the item's index there.
QBoxLayout *holder(QLayout *root, const std::function<bool(QLayoutItem *)> &is_item, int *index)
{
    if (!root)
        return nullptr;
    for (int i = 0; i < root->count(); ++i) {
        QLayoutItem *entry = root->itemAt(i);
        if (is_item(entry)) {
            *index = i;
            return qobject_cast<QBoxLayout *>(root);
        }
        if (QBoxLayout *found = holder(entry->layout(), is_item, index))
            return found;
    }
    return nullptr;
}

// Puts `label` right after `anchor` in the row that holds it. With
// `beside_column`, `anchor` stands in a column (a caption over a field) and
// the label goes into the row next to that column.
void place_beside(QLabel *label, QWidget *anchor, bool beside_column)
{
    QLayout *root = anchor && anchor->parentWidget() ? anchor->parentWidget()->layout() : nullptr;
    int index = -1;
    QBoxLayout *box = holder(
        root, [anchor](QLayoutItem *item) { return item->widget() == anchor; }, &index);
    if (box && beside_column) {
        QLayout *column = box;
        box = holder(
            root, [column](QLayoutItem *item) { return item->layout() == column; }, &index);
    }
    if (box)
        box->insertWidget(index + 1, label, 0, Qt::AlignVCenter);
}

// Puts `label` under `anchor`, in a column that takes the anchor's place in
// its row, so that the row keeps its width when the label shows. The label
// keeps its room while hidden: the row does not jump when it comes and goes.
void place_under(QLabel *label, QWidget *anchor)
{
    QLayout *root = anchor && anchor->parentWidget() ? anchor->parentWidget()->layout() : nullptr;
    int index = -1;
    QBoxLayout *box = holder(
        root, [anchor](QLayoutItem *item) { return item->widget() == anchor; }, &index);
    if (!box)
        return;
    QLayoutItem *item = box->takeAt(index);
    const Qt::Alignment alignment = item->alignment();
    delete item; // the layout item only; the button stays
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(anchor, 0, alignment);
    column->addWidget(label, 0, Qt::AlignHCenter);
    box->insertLayout(index, column);
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
}

} // namespace

RunIndicators::RunIndicators(QLineEdit *rate_field, QPushButton *run_button, QObject *parent)
    : QObject(parent)
{
    rate_ = new QLabel(rate_field ? rate_field->parentWidget() : nullptr);
    rate_->setObjectName(QStringLiteral("DisplayAchievedRate"));
    rate_->hide();
    place_beside(rate_, rate_field, true);

    note_ = new QLabel(run_button ? run_button->parentWidget() : nullptr);
    note_->setObjectName(QStringLiteral("DisplayRunNote"));
    note_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    QFont small = note_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note_->setFont(small);
    note_->hide();
    place_under(note_, run_button);
}

void RunIndicators::show_rate(double per_second, const QString &asked)
{
    QString text;
    if (per_second < 0)
        text = tr("-- rows/s");
    else if (per_second < 10)
        text = tr("%1 rows/s").arg(per_second, 0, 'f', 2);
    else
        text = tr("%1 rows/s").arg(per_second, 0, 'f', 0);
    rate_->setText(text);
    rate_->setToolTip(tr("Achieved over the last 10 s; asked for: %1").arg(asked));
    rate_->show();
}

void RunIndicators::show_note(const QString &note, const QString &detail)
{
    note_->setText(note);
    note_->setToolTip(detail);
    note_->setVisible(!note.isEmpty());
}

void RunIndicators::mark_frame(QLabel *caption, QLCDNumber *lcd, const QString &name, bool stale,
                               const QString &why)
{
    if (!caption || !lcd)
        return;
    const bool was = is_marked(lcd);
    if (stale == was && (!stale || lcd->toolTip() == why))
        return;
    lcd->setProperty(STALE_PROPERTY, stale);
    if (stale) {
        QPalette grey = lcd->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            grey.setColor(group, QPalette::WindowText,
                          grey.color(QPalette::Disabled, QPalette::WindowText));
            grey.setColor(group, QPalette::Light, grey.color(QPalette::Disabled, QPalette::Light));
            grey.setColor(group, QPalette::Dark, grey.color(QPalette::Disabled, QPalette::Dark));
        }
        lcd->setPalette(grey);
        // The mark stays readable in a narrow frame; the name gives way.
        const QString mark = tr(" (stale)");
        QString shown = name.toUpper();
        if (caption->isVisible()) {
            const QFontMetrics metrics(caption->font());
            const int room = caption->contentsRect().width() - metrics.horizontalAdvance(mark);
            shown = metrics.elidedText(shown, Qt::ElideRight, std::max(room, 0));
        }
        caption->setText(shown + mark);
        caption->setToolTip(why);
        lcd->setToolTip(why);
    } else {
        lcd->setPalette(QPalette()); // back to the window's own
        caption->setText(name.toUpper());
        caption->setToolTip(QString());
        lcd->setToolTip(QString());
    }
}

void RunIndicators::clear()
{
    rate_->hide();
    rate_->clear();
    show_note(QString());
}

bool RunIndicators::is_marked(const QLCDNumber *lcd)
{
    return lcd && lcd->property(STALE_PROPERTY).toBool();
}
