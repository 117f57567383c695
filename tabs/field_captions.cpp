/*
 * Builds a readable caption for a settings field named by object name, by preference: its
 * accessible name, a button's own text, its buddy label's row caption joined to its column
 * heading, the label's own words, and at last the object name. Captions are found by walking the
 * window's labels and the layouts around the field, with markup, mnemonics and closing colons
 * stripped. field_caption_with_element adds the configuration element's name in parentheses when
 * it differs from the caption.
 */
#include "field_captions.h"

#include "elements.h"
#include "settings_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

QWidget *find_field(const SettingsPage *page, const QString &name)
{
    return page ? page->find(name) : nullptr;
}

// A label's words as they read: without markup (K<sub>0</sub> is "K0"), a
// mnemonic's ampersand or a closing colon.
QString plain_words(const QString &text)
{
    QString words =
        Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    // "&&" is a literal ampersand: it is parked as 0x01 while single mnemonic ampersands are
    // removed, then put back, so "Save && &Load" becomes "Save & Load".
    words.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    words.remove(QLatin1Char('&'));
    words.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    words = words.simplified();
    // Every closing colon is cut, so "Rate::" gives "Rate".
    while (words.endsWith(QLatin1Char(':')))
        words.chop(1);
    return words.trimmed();
}

QLabel *buddy_label(const QWidget *field)
{
    // A label leading to the field sits near it: in its window or page.
    QWidget *top = field->window();
    // The whole window is searched; the first label whose buddy is the field wins.
    for (QLabel *label : top->findChildren<QLabel *>())
        if (label->buddy() == field)
            return label;
    return nullptr;
}

// The layout that holds `widget` directly, searched from `layout` down.
QLayout *layout_holding(QLayout *layout, const QWidget *widget, QLayout **parent = nullptr)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return layout;
        if (QLayout *found = layout_holding(item->layout(), widget, parent)) {
            // Set once, as the recursion unwinds: to the layout that directly holds the found
            // layout. It stays null when the widget sits in the top layout itself.
            if (parent && !*parent && found == item->layout())
                *parent = layout;
            return found;
        }
    }
    return nullptr;
}

QList<QLabel *> labels_of(const QLayout *layout)
{
    QList<QLabel *> labels;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            labels << label;
    return labels;
}

// A row of column headings: labels that lead to no field, and spacers.
bool is_heading_row(const QLayout *layout)
{
    bool any = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Spacers are skipped; any other widget, or a label that leads to a field, rules the row
        // out, and a row of only spacers is no heading row.
        if (item->spacerItem())
            continue;
        auto *label = qobject_cast<QLabel *>(item->widget());
        if (!label || label->buddy())
            return false;
        any = true;
    }
    return any;
}

// "0%" on the row "Fluid Temperature" under the heading "4mA": the row's
// caption and the column's heading (the label's own words where the
// headings end).
QString row_and_column(const QWidget *field, const QLabel *label)
{
    QWidget *parent = field->parentWidget();
    QLayout *rows = nullptr;
    QLayout *row = parent ? layout_holding(parent->layout(), field, &rows) : nullptr;
    // Only a horizontal row can give a row and column caption.
    if (!qobject_cast<QHBoxLayout *>(row))
        return QString();
    const QList<QLabel *> labels = labels_of(row);
    // The row needs at least two labels, the field's own label among them and not first, as the
    // first label is the row's caption.
    if (labels.size() < 2 || labels.first() == label ||
        !labels.contains(const_cast<QLabel *>(label)))
        return QString();
    const QString row_caption = plain_words(labels.first()->text());
    if (row_caption.isEmpty())
        return QString();
    QString column = plain_words(label->text());
    if (rows) {
        for (int i = 0; i < rows->count(); ++i) {
            QLayout *candidate = rows->itemAt(i)->layout();
            if (!candidate || candidate == row || !is_heading_row(candidate))
                continue;
            const QList<QLabel *> headings = labels_of(candidate);
            // The first heading row found is used. The row's first label has no heading above it,
            // hence the minus one: a field label third in its row takes the second heading. With
            // too few headings the label's own words stay.
            const int at = labels.indexOf(const_cast<QLabel *>(label)) - 1;
            if (at >= 0 && at < headings.size())
                column = plain_words(headings[at]->text());
            break;
        }
    }
    return row_caption + QLatin1Char(' ') + column;
}

} // namespace

QString field_caption(const SettingsPage *window, const QString &object_name)
{
    const QWidget *field = find_field(window, object_name);
    if (!field)
        return object_name;
    const QString accessible = field->accessibleName().simplified();
    if (!accessible.isEmpty())
        return accessible;
    if (auto *button = qobject_cast<const QAbstractButton *>(field)) {
        const QString text = plain_words(button->text());
        if (!text.isEmpty())
            return text;
    }
    if (const QLabel *label = buddy_label(field)) {
        const QString combined = row_and_column(field, label);
        if (!combined.isEmpty())
            return combined;
        const QString text = plain_words(label->text());
        if (!text.isEmpty())
            return text;
    }
    return object_name;
}

QString field_caption_with_element(const SettingsPage *window, const QString &object_name)
{
    const QString caption = field_caption(window, object_name);
    const configuration::Element *element = configuration::of_field(object_name);
    const QString name = element ? QString::fromLatin1(element->name) : QString();
    // Nothing is added when there is no element, or when its name is already the caption.
    if (name.isEmpty() || name == caption)
        return caption;
    return QStringLiteral("%1 (%2)").arg(caption, name);
}
