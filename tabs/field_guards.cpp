// The guards of the settings fields, set up once with the form: each value
// field gets the validator of the item it is written to, text fields take as
// many characters as their item holds, and every field is followed for the
// user's own changes.
#include "field_provenance.h"
#include "item_validators.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"

#include <QEvent>
#include <QSet>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

using namespace tabs;

namespace {

// The validator for a line edit that shows item `id` as `show` does.
ItemValidator *validator_for(const DisplayRow &row, const char *field, QLineEdit *edit)
{
    switch (row.show) {
    case Show::InUnit:
    case Show::AlarmLimit:
        return new RealItemValidator(edit); // in the unit shown, not the item's
    case Show::Fixed4:
        return RealItemValidator::above(0, edit); // a meter factor scales the density
    case Show::OutputRecord:
        for (const AnalogOutput &out : analog_outputs)
            if (qstrcmp(field, out.fixed) == 0)
                return new RealItemValidator(double(OUTPUT_LOW_MA), double(OUTPUT_HIGH_MA),
                                             QStringLiteral("mA"), edit);
        return new RealItemValidator(edit); // zero and full, in the unit shown
    default:
        return validator_for_item(row.id, edit);
    }
}

// While the user types, a text that cannot be written is marked at once;
// an empty field is not (it is being retyped).
void follow_typing(QWidget *field)
{
    auto *edit = qobject_cast<QLineEdit *>(field);
    const auto *validator = edit ? qobject_cast<const ItemValidator *>(edit->validator()) : nullptr;
    if (!validator)
        return;
    const QString reason = edit->text().isEmpty() ? QString() : validator->refusal(edit->text());
    if (reason.isEmpty())
        clear_refusal(edit);
    else
        mark_refused(edit, reason);
}

// Draws a combo box's placeholder ("unknown (7)") while it has no current
// entry; this Qt draws nothing at all then, which would hide the code.
class PlaceholderPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (!combo || event->type() != QEvent::Paint || combo->currentIndex() >= 0 ||
            combo->placeholderText().isEmpty())
            return false;
        QStylePainter painter(combo);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        option.currentText = combo->placeholderText();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }
};

} // namespace

void SettingsPage::install_field_guards()
{
    if (field_provenance)
        return;
    field_provenance = new FieldProvenance(this);

    auto *placeholders = new PlaceholderPainter(this);
    QSet<QWidget *> done;
    for (const DisplayRow &row : display_rows()) {
        for (const char *name : item_field_names(row.id)) {
            QWidget *field = tab_widget<QWidget>(this, name);
            if (!field || done.contains(field))
                continue;
            done.insert(field);
            field_provenance->watch(field);
            if (qobject_cast<QComboBox *>(field))
                field->installEventFilter(placeholders);
            auto *edit = qobject_cast<QLineEdit *>(field);
            if (!edit)
                continue;
            ItemValidator *validator = validator_for(row, name, edit);
            if (!validator)
                continue;
            edit->setValidator(validator);
            // A shorter field would cut the processor's text on display and
            // a Save would write the cut text back.
            if (auto *text = qobject_cast<TextItemValidator *>(validator))
                edit->setMaxLength(text->max_chars());
        }
    }

    for (const char *name : K0_DENSITY_FIELDS) {
        if (QLineEdit *edit = tab_widget<QLineEdit>(this, name)) {
            edit->setValidator(new RealItemValidator(edit));
            connect(edit, &QLineEdit::textEdited, this, [edit] { follow_typing(edit); });
        }
    }

    // Choosing an LCD item gives its line that item's unit list; the unit
    // then shown is the user's choice as much as the item.
    for (const LcdLine &line : lcd_lines) {
        QComboBox *item = tab_widget<QComboBox>(this, line.item_combo);
        QComboBox *unit = tab_widget<QComboBox>(this, line.unit_combo);
        if (item && unit)
            connect(item, QOverload<int>::of(&QComboBox::activated), this,
                    [this, unit] { field_provenance->typed(unit); });
    }

    connect(field_provenance, &FieldProvenance::edited, this, &follow_typing);

    // An account of what a Save left out may be wider than the window; the
    // status bar's tooltip holds all of it while it is shown.
    QStatusBar *bar = statusBar();
    connect(bar, &QStatusBar::messageChanged, bar,
            [bar](const QString &text) { bar->setToolTip(text); });
}
