#include "access_password.h"
#include "mainwindow.h"
#include "password_check.h"
#include "plain_text.h"
#include "serial_command.h"
#include "ui_mainwindowclass.h"

#include <QInputDialog>
#include <QMessageBox>
#include <initializer_list>

namespace {

void set_read_only(std::initializer_list<QLineEdit *> edits, bool read_only)
{
    for (QLineEdit *edit : edits)
        edit->setReadOnly(read_only);
}

void set_enabled(std::initializer_list<QWidget *> widgets, bool enabled)
{
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
}

// The radio buttons go back to the level in force after a prompt that
// changed nothing, rather than pretending to have switched.
void show_level_in_force(MainWindow *window)
{
    Ui::MainWindowClass *ui = window->ui;
    if (window->factory_mode || window->access_level == 0)
        ui->access_factory->setChecked(true);
    else if (window->access_level == 1)
        ui->access_admin->setChecked(true);
    else
        ui->access_user->setChecked(true);
}

void set_level_buttons_enabled(MainWindow *window, bool enabled)
{
    Ui::MainWindowClass *ui = window->ui;
    set_enabled({ui->access_factory, ui->access_admin, ui->access_user}, enabled);
}

} // namespace

bool MainWindow::check_password(int level, const QString &typed)
{
    if (level != access_password::Factory && level != access_password::Administrator)
        return false;
    return access_password::verify(
        password_check->override_file.hash_for(access_password::Level(level)).hash, typed);
}

void MainWindow::ask_password(int level, bool checked)
{
    Q_UNUSED(checked);
    // One check at a time; the buttons are disabled meanwhile, this only
    // catches a click that was already on its way.
    if (password_check->running()) {
        show_level_in_force(this);
        return;
    }
    const access_password::Lookup lookup =
        password_check->override_file.hash_for(access_password::Level(level));
    if (!lookup.refusal.isEmpty()) {
        // Told in place of the prompt: no password could open the level.
        show_level_in_force(this);
        qWarning("%s", qPrintable(lookup.refusal));
        plain_text::message(this, QMessageBox::Warning, tr("Access Level"), lookup.refusal);
        return;
    }

    bool accepted = false;
    const QString typed = QInputDialog::getText(
        this, "Enter Password", "Password:", QLineEdit::Password, QString(), &accepted);
    // The level in force stays shown until the check has said yes.
    show_level_in_force(this);
    if (!accepted)
        return;
    set_level_buttons_enabled(this, false);
    setCursor(Qt::BusyCursor);
    password_check->start(level, lookup.hash, typed);
}

void MainWindow::password_checked(int level, bool accepted)
{
    unsetCursor();
    set_level_buttons_enabled(this, true);
    if (!accepted)
        return; // a failed prompt changes nothing
    if (level == 0) {
        factory_mode = true;
        access_level = 0;
        ui->access_factory->setChecked(true);
    } else {
        factory_mode = false;
        access_level = 1;
        ui->access_admin->setChecked(true);
    }
    apply_access_level(level);
}

void MainWindow::on_access_factory_clicked(bool checked)
{
    ask_password(0, checked);
}

void MainWindow::on_access_admin_clicked(bool checked)
{
    ask_password(1, checked);
}

void MainWindow::on_access_user_clicked(bool checked)
{
    if (!checked)
        return;
    if (password_check->running()) {
        show_level_in_force(this);
        return;
    }
    factory_mode = false;
    access_level = 2;
    ui->access_user->setChecked(true);
    // A lower level takes effect at once, whatever is queued: what it may
    // not change must not stay open until the line is idle. Save buttons
    // a save still in flight has disabled stay so until the queue is
    // empty, as they would at any level.
    QList<QWidget *> busy;
    if (serial_command && serial_command->queue_length() > 0)
        for (QWidget *save : {static_cast<QWidget *>(ui->meter_proving_save),
                              static_cast<QWidget *>(ui->lcd_display_save)})
            if (!save->isEnabled())
                busy << save;
    apply_access_level(access_level);
    for (QWidget *save : busy)
        save->setEnabled(false);
}

void MainWindow::apply_access_level(int level)
{
    QTabWidget *tabs = ui->tabWidget;
    const int plot_at = tabs->indexOf(ui->plot_tab);
    if (plot_at >= 0)
        tabs->removeTab(plot_at);

    const bool factory = factory_mode || level == 0;
    const bool admin = !factory && level == 1;
    const bool user = !factory && !admin;

    const int debug_at = tabs->indexOf(debug_tab_page);
    if (factory) {
        if (debug_at < 0)
            tabs->addTab(debug_tab_page, "Debug");
    } else if (debug_at > 0) {
        tabs->removeTab(debug_at);
    }

    // Identification: Factory only.
    set_read_only({ui->rs485_id, ui->model_number_major, ui->serial_number,
                   ui->processor_serial_number, ui->amplifier_serial_number, ui->tag_number},
                  !factory);
    ui->firmware_revision->setReadOnly(true);
    set_enabled(
        {ui->calibration_date, ui->meter_type_combo_box, ui->currentDate_pushButton, ui->main_save},
        factory);

    // Input ranges and units: Administrator and up; the corrections Factory only.
    set_read_only({ui->fluid_temp_min, ui->fluid_temp_max, ui->case_temp_min, ui->case_temp_max,
                   ui->aux1_fluid_pressure_min, ui->aux1_fluid_pressure_max,
                   ui->aux2_temp_probe_min, ui->aux2_temp_probe_max},
                  user);
    set_enabled({ui->fluid_temp_unit, ui->case_temp_unit, ui->aux1_fluid_pressure_unit,
                 ui->aux2_temp_probe_unit, ui->external_temp_enable, ui->input_save},
                !user);
    set_read_only(
        {ui->aux1_slope_corr, ui->aux1_offset_corr, ui->aux2_slope_corr, ui->aux2_offset_corr},
        !factory);

    // Outputs and alarms: Administrator and up.
    set_read_only({ui->output_zero_1, ui->output_full_1, ui->output_fixed_1, ui->output_zero_2,
                   ui->output_full_2, ui->output_fixed_2, ui->output_4ma_corr_1,
                   ui->output_20ma_corr_1, ui->output_4ma_corr_2, ui->output_20ma_corr_2,
                   ui->low_alarm_1, ui->high_alarm_1, ui->low_alarm_2, ui->high_alarm_2},
                  user);
    set_enabled({ui->output_1_enable, ui->output_item_1, ui->output_units_1,
                 ui->output_fixed_1_enable, ui->output_2_enable, ui->output_item_2,
                 ui->output_units_2, ui->output_fixed_2_enable, ui->alarm_enable_1,
                 ui->alarm_item_1, ui->alarm_units_1, ui->alarm_enable_2, ui->alarm_item_2,
                 ui->alarm_units_2, ui->output_save},
                !user);

    // Density: K0..K2 and the field calibration Administrator and up; the
    // meter's own calibration coefficients Factory only.
    set_read_only({ui->k0_edit, ui->k1_edit, ui->k2_edit, ui->meter_density, ui->actual_density},
                  user);
    set_read_only({ui->ktv_edit, ui->kt0_edit,  ui->kt1_edit,  ui->kt2_edit,  ui->kt3_edit,
                   ui->kt4_edit, ui->kt5_edit,  ui->kt6_edit,  ui->kt7_edit,  ui->kt8_edit,
                   ui->kt9_edit, ui->kt10_edit, ui->ktn0_edit, ui->ktn1_edit, ui->ktn2_edit,
                   ui->tc_edit,  ui->dr_edit,   ui->tref_edit, ui->kpv_edit,  ui->kp0_edit,
                   ui->kp1_edit, ui->kp2_edit,  ui->kp3_edit,  ui->pref_edit},
                  !factory);
    ui->k0_calculated->setReadOnly(true);
    set_enabled({ui->K0_enable, ui->k0_offset_calculate, ui->density_save}, !user);

    // Sampling: Factory only.
    set_read_only({ui->tube_freq_damping, ui->tube_freq_min, ui->tube_freq_max,
                   ui->period_max_change, ui->period_change_samples},
                  !factory);
    ui->configuration_save->setEnabled(factory);

    set_enabled({ui->meter_proving_save, ui->lcd_display_save}, true);
    ui->actionLoad_Configuration->setEnabled(!user);
}
