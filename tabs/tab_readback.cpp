// Refreshing a settings tab from the processor, and forgetting everything
// shown when another processor may be on the line.
#include "field_provenance.h"
#include "item_validators.h"
#include "processor_session.h"
#include "read_batch.h"
#include "serial_command.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"

#include <QCoreApplication>
#include <QStatusBar>

using namespace tabs;

namespace {

// How often a tab's read is asked again before its field stays blank.
constexpr int TAB_READ_RETRIES = 2;

// Empties a date edit's whole text. QDateEdit::clear() empties only the
// section under the cursor, which leaves most of the old date on view.
void blank_date(QDateEdit *date)
{
    date->QAbstractSpinBox::clear();
}

} // namespace

void SettingsPage::show_processor_values(int index)
{
    read_tab(index);
}

void SettingsPage::read_tab(int index, ReadBatch *batch)
{
    if (!serial_command || !serial_command->port_open())
        return;
    if (index < 0 || index >= SETTINGS_TAB_COUNT)
        return;

    FieldProvenance::Filling filling(field_provenance);
    // Each field is blanked just before its own read is queued, so that it
    // stays empty until its reply arrives; until then no Save writes it.
    for (const ReadStep &step : tab_reads(index)) {
        switch (step.op) {
        case ReadOp::Clear:
            if (QLineEdit *edit = window_->findChild<QLineEdit *>(QString::fromLatin1(step.widget)))
                edit->clear();
            else if (QDateEdit *date = tab_widget<QDateEdit>(this, step.widget))
                blank_date(date);
            break;
        case ReadOp::Uncheck:
            set_box_checked(this, step.widget, false);
            break;
        case ReadOp::Read:
            if (field_provenance)
                for (const char *name : item_field_names(step.id))
                    field_provenance->forget(tab_widget<QWidget>(this, name));
            // A lossy line should not leave a field blank for one lost reply.
            if (batch)
                batch->read(step.id, TAB_READ_RETRIES);
            else
                session->read(step.id, TAB_READ_RETRIES);
            break;
        }
    }
}

int SettingsPage::forget_processor_values()
{
    // Before the link exists nothing has been read, and the form's own
    // start values stay.
    if (!serial_command)
        return 0;

    FieldProvenance::Filling filling(field_provenance);
    const int dropped = field_provenance ? field_provenance->typed_count() : 0;
    if (field_provenance)
        field_provenance->forget_all();
    emit processorForgotten();
    for (const DisplayRow &row : display_rows()) {
        for (const char *name : item_field_names(row.id)) {
            QWidget *field = tab_widget<QWidget>(this, name);
            clear_refusal(field);
            if (auto *edit = qobject_cast<QLineEdit *>(field)) {
                edit->clear();
            } else if (auto *date = qobject_cast<QDateEdit *>(field)) {
                blank_date(date);
            } else if (auto *box = qobject_cast<QCheckBox *>(field)) {
                box->setChecked(false);
            } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
                combo->setPlaceholderText(QString());
                combo->setCurrentIndex(-1);
            }
        }
    }
    ui->meter_type->clear();

    show_processor_values(0);
    const int shown = ui->tabWidget->currentIndex();
    if (shown > 0 && shown < SETTINGS_TAB_COUNT)
        show_processor_values(shown);
    if (dropped > 0)
        statusBar()->showMessage(
            tr("%n unsaved edit(s) dropped: another processor may be on the line", "", dropped),
            30000);
    return dropped;
}
