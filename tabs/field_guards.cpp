// The guards of the settings fields, set up once with the form: each value
// field gets the validator of the item it is written to, text fields take as
// many characters as their item holds, and every field is followed for the
// user's own changes.
#include "field_binding.h"
#include "field_provenance.h"
#include "item_validators.h"
#include "settings_page.h"
#include "tab_tables.h"

#include <QComboBox>
#include <QEvent>
#include <QSet>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

using namespace fields;

namespace {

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
    auto *placeholders = new PlaceholderPainter(this);
    QSet<FieldBinding *> done;
    for (const DisplayRow &row : display_rows()) {
        for (FieldBinding *field : fields_->of_item(row.id)) {
            if (done.contains(field))
                continue;
            done.insert(field);
            field->guard(row);
            if (qobject_cast<QComboBox *>(field->widget()))
                field->widget()->installEventFilter(placeholders);
        }
    }

    connect(field_provenance_, &FieldProvenance::edited, this, &follow_typing);

    // An account of what a Save left out may be wider than the window; the
    // status bar's tooltip holds all of it while it is shown.
    QStatusBar *bar = statusBar();
    connect(bar, &QStatusBar::messageChanged, bar,
            [bar](const QString &text) { bar->setToolTip(text); });
}
