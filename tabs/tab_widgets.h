// Widget operations the settings tabs share.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtGlobal>

namespace tabs {

// The line a screen's item and unit combos show, packed (0 without item).
int lcd_line_code(const QComboBox *item, const QComboBox *unit);

// Calls `fn` with the text of the entry `combo` shows each time its choice
// changes (empty when none is chosen), for as long as `context` lives.
template <class F> void on_choice(QComboBox *combo, QObject *context, F fn)
{
    if (!combo)
        return;
    QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), context,
                     [combo, fn](int) { fn(combo->currentText()); });
}

// Gives a unit combo `list` unless it holds that list already, so that a
// unit the user picked survives a repeated call.
inline void offer_units(QComboBox *combo, const QStringList &list)
{
    if (combo->count() > 0 && combo->itemText(0) == list.value(0))
        return;
    combo->clear();
    combo->addItems(list);
}

// A combo box showing a code the processor reported that no entry offers:
// no current entry, and the code in its place ("unknown (7)"). A Save leaves
// such an item as the processor has it, and a configuration file written
// from the form gets an empty element, not a made-up entry.
inline void show_unknown_code(QComboBox *combo, qlonglong code)
{
    if (!combo)
        return;
    const QString text = QObject::tr("unknown (%1)").arg(code);
    combo->setPlaceholderText(text);
    combo->setCurrentIndex(-1);
    // Room for the text, which may be wider than every entry.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.currentText = text;
    const QSize content(combo->fontMetrics().horizontalAdvance(text),
                        combo->fontMetrics().height());
    const int width =
        combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, combo).width();
    if (combo->minimumWidth() < width)
        combo->setMinimumWidth(width);
}

} // namespace tabs
