// K0 field calibration and the Debug tab's item read/write.
#include "field_provenance.h"
#include "item_table.h"
#include "item_validators.h"
#include "k0_offset.h"
#include "log_categories.h"
#include "processor_session.h"
#include "serial_command.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QDate>
#include <QStatusBar>

namespace {

// The Debug tab's item id; ids the dictionary does not hold are never
// queued: a read would only run into the link's watchdog, a write is
// dropped by the link anyway.
bool debug_item_id(const QString &address, int *id)
{
    *id = address.toInt(nullptr, 10);
    uint8_t type = 0;
    return item_type_of(*id, &type);
}

} // namespace

bool calculate_k0_offset(SettingsPage *w, SaveReport *refused)
{
    // Each input must be a number as typed: a density read as 0 (a decimal
    // comma, an empty field) would shift the calculated K0 by a whole
    // density, and the Density Save sends it.
    Ui::MainWindowClass *ui = w->ui;
    double values[3] = {};
    QLineEdit *inputs[3] = {ui->k0_edit, ui->actual_density, ui->meter_density};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        QLineEdit *edit = inputs[i];
        const auto *validator = qobject_cast<const ItemValidator *>(edit->validator());
        QString reason = validator ? validator->refusal(edit->text()) : QString();
        const QString number = validator ? validator->wire_text(edit->text()) : edit->text();
        if (reason.isEmpty() && !read_typed_number(number, &values[i]))
            reason = QObject::tr("\"%1\" is not a number").arg(edit->text());
        if (!reason.isEmpty()) {
            ok = false;
            if (refused)
                refused->leave_out(edit->objectName(), reason);
            mark_refused(edit, reason);
        } else {
            clear_refusal(edit);
        }
    }
    if (!ok) {
        // No result rather than a wrong one; a Save then leaves the
        // calculated K0 (and the switch that goes with it) out.
        ui->k0_calculated->clear();
        if (w->field_provenance)
            w->field_provenance->forget(ui->k0_calculated);
        return false;
    }
    const double k0 = values[0];
    const double actual = values[1];
    const double meter = values[2];
    ui->k0_calculated->setText(QString::number(actual - meter + k0, 'f', 9));
    if (w->field_provenance)
        w->field_provenance->typed(ui->k0_calculated);
    return true;
}

void SettingsPage::calculate_k0()
{
    SaveReport refused;
    if (calculate_k0_offset(this, &refused))
        return;
    const QString text = tr("K0 not calculated: %1").arg(refused.details());
    statusBar()->showMessage(text, 20000);
    qCDebug(lcTabs, "%s", qPrintable(text));
}

void SettingsPage::connect_debug_tab()
{
    connect(ui->test_read, &QPushButton::clicked, this, [this] {
        int id = 0;
        if (serial_command && debug_item_id(ui->test_address->text(), &id))
            session->read(id);
    });
    connect(ui->test_write, &QPushButton::clicked, this, [this] {
        int id = 0;
        if (serial_command && debug_item_id(ui->test_address->text(), &id)) {
            name_next_changes(tr("Debug tab write"), QString());
            session->write(id, ui->test_value->text());
        }
    });
}
