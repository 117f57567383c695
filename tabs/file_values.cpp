// A configuration file's values shown in the settings fields, as the user's
// own: what Load Configuration and "Upload differences" put on view before
// their writes go out.
#include "configuration_file.h"
#include "field_binding.h"
#include "field_provenance.h"
#include "item_validators.h"
#include "settings_page.h"
#include "tab_controllers.h"
#include "write_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

using fields::ConfigValueKind;

namespace {

// Puts an element text into its widget the way loading a file does.
// Returns false, with the reason, when the widget could not take the text
// and was left as it was (a date that is no date, a text longer than the
// field and its item hold).
bool show_element(const SettingsPage &page, const configuration::Element &element,
                  const QString &text, QString *refusal)
{
    QWidget *widget = page.find(QString::fromLatin1(element.field));
    switch (element.kind) {
    case ConfigValueKind::Text:
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // The field would cut the text, and the cut text is no value
            // the file holds.
            if (text.size() > edit->maxLength()) {
                *refusal = QObject::tr("\"%1\" is longer than %2 characters")
                               .arg(text)
                               .arg(edit->maxLength());
                return false;
            }
            edit->setText(text);
            edit->setCursorPosition(0);
        }
        break;
    case ConfigValueKind::MeterFactor:
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            bool ok = false;
            const double factor = text.toDouble(&ok);
            if (!ok) {
                *refusal = QObject::tr("\"%1\" is not a number").arg(text);
                return false;
            }
            edit->setText(QString::number(factor, 'f', 4));
        }
        break;
    case ConfigValueKind::CurrentText:
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // No longer the processor's code that no entry offers.
            combo->setPlaceholderText(QString());
            const int index =
                combo->findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index != combo->currentIndex())
                combo->setCurrentIndex(index);
            else
                // The same entry as before: no change signal would run, and
                // what hangs on this combo (the unit list of an output, an
                // alarm or an LCD line) might never have been filled.
                emit combo->currentIndexChanged(index);
        }
        break;
    case ConfigValueKind::Boolean:
    case ConfigValueKind::ScreenEnable:
        if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            box->setChecked(text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
            if (element.kind == ConfigValueKind::ScreenEnable)
                for (const fields::LcdScreen &screen : fields::lcd_switchable_screens)
                    if (qstrcmp(screen.enable_box, element.field) == 0)
                        for (const char *name : screen.combos)
                            if (QWidget *combo = page.find(QString::fromLatin1(name)))
                                combo->setEnabled(box->isChecked());
        }
        break;
    case ConfigValueKind::Date:
        if (auto *edit = qobject_cast<QDateEdit *>(widget)) {
            const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
            if (!date.isValid()) {
                *refusal = QObject::tr("\"%1\" is no date").arg(text);
                return false;
            }
            edit->setDate(date);
        }
        break;
    }
    return true;
}

bool shares_item(const configuration::Element &element, const QSet<int> &items)
{
    for (int id : element.items)
        if (items.contains(id))
            return true;
    return false;
}

} // namespace

void SettingsPage::load_values(const configuration::File &file, const QSet<int> *only,
                               SaveReport *refused)
{
    // With `only`, the units the values of those items are given in come
    // along, as in the file.
    QSet<QString> unit_fields;
    if (only)
        for (const configuration::Entry &e : file.entries)
            if (shares_item(*e.element, *only))
                if (const char *unit = configuration::value_unit_field(e.element->field))
                    unit_fields.insert(QString::fromLatin1(unit));

    for (const configuration::Entry &e : file.entries) {
        const configuration::Element &element = *e.element;
        const QString name = QString::fromLatin1(element.field);
        if (only && !shares_item(element, *only) && !unit_fields.contains(name))
            continue;
        QString refusal;
        QWidget *widget = find(name);
        if (show_element(*this, element, e.text, &refusal)) {
            field_provenance_->typed(widget);
            clear_refusal(widget);
        } else {
            // Refused, the field keeps what it showed, which is no value to
            // write back either.
            field_provenance_->forget(widget);
            mark_refused(widget, refusal);
            if (refused)
                refused->leave_out(name, refusal);
        }
    }

    // The calculated K0 follows the loaded densities; a file without
    // densities leaves it as the processor has it.
    if (!only && (!file.values.value(QStringLiteral("actual_density")).isEmpty() ||
                  !file.values.value(QStringLiteral("meter_density")).isEmpty()))
        recalculate_k0(refused);
}
