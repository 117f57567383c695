// Resolving the tables' widget names on the settings page's form, and the
// few widget operations the tables need.
#pragma once

#include "settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QString>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtGlobal>

namespace tabs {

// The form's widget of that object name and class; nullptr (and a
// warning) when the form has none. The Debug page is searched as well,
// since it may be out of the tab widget.
template <class W> W *tab_widget(const SettingsPage *w, const char *name)
{
    if (!w || !name)
        return nullptr;
    const QString object_name = QString::fromLatin1(name);
    W *found = w->window()->findChild<W *>(object_name);
    if (!found && w->debug_tab_page)
        found = w->debug_tab_page->findChild<W *>(object_name);
    if (!found)
        qWarning("tabs: the form has no widget %s", name);
    return found;
}

inline QString edit_text(const SettingsPage *w, const char *name)
{
    const QLineEdit *e = tab_widget<QLineEdit>(w, name);
    return e ? e->text() : QString();
}

inline void set_edit_text(const SettingsPage *w, const char *name, const QString &text)
{
    if (QLineEdit *e = tab_widget<QLineEdit>(w, name)) {
        e->setText(text);
        e->setCursorPosition(0); // a long value shows its leading digits
    }
}

inline bool box_checked(const SettingsPage *w, const char *name)
{
    const QCheckBox *b = tab_widget<QCheckBox>(w, name);
    return b && b->isChecked();
}

inline void set_box_checked(const SettingsPage *w, const char *name, bool checked)
{
    if (QCheckBox *b = tab_widget<QCheckBox>(w, name))
        b->setChecked(checked);
}

inline QString combo_text(const SettingsPage *w, const char *name)
{
    const QComboBox *c = tab_widget<QComboBox>(w, name);
    return c ? c->currentText() : QString();
}

// Calls `fn` with the text of the entry `combo` shows each time its choice
// changes (empty when none is chosen), for as long as `context` lives.
template <class F> void on_choice(QComboBox *combo, QObject *context, F fn)
{
    if (!combo)
        return;
    QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), context,
                     [combo, fn](int) { fn(combo->currentText()); });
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
