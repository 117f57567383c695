#include "settings_page.h"

#include "change_recorder.h"
#include "field_captions.h"
#include "k0_offset.h"
#include "processor_session.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

using namespace tabs;

SettingsPage::SettingsPage(QMainWindow *window, Ui::MainWindowClass &form,
                           ProcessorSession *session)
    : QObject(window), ui(&form), session(session), debug_tab_page(form.debug_tab), window_(window)
{
    // Before the guards: a field's own handlers run first, as they did when
    // the form connected them by name.
    connect_widgets();
    install_field_guards();
    meter_type_chosen(ui->meter_type_combo_box->currentText());
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::start()
{
    serial_command = session->link();
    connect(session, &ProcessorSession::itemArrived, this, &SettingsPage::itemUpdated);
}

void SettingsPage::connect_widgets()
{
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SettingsPage::show_processor_values);
    QPushButton *const saves[SETTINGS_TAB_COUNT] = {
        ui->main_save,          ui->input_save,         ui->output_save,     ui->density_save,
        ui->configuration_save, ui->meter_proving_save, ui->lcd_display_save};
    for (int index = 0; index < SETTINGS_TAB_COUNT; ++index)
        connect(saves[index], &QPushButton::clicked, this, [this, index] { save(index); });
    connect_unit_combos();
    connect_lcd_combos();
    on_choice(ui->meter_type_combo_box, this,
              [this](const QString &name) { meter_type_chosen(name); });
    connect(ui->k0_offset_calculate, &QPushButton::clicked, this, &SettingsPage::calculate_k0);
    connect(ui->currentDate_pushButton, &QPushButton::clicked, this,
            [this] { ui->calibration_date->setDate(QDate::currentDate()); });
    connect_debug_tab();
}

int SettingsPage::user_level() const
{
    return level ? level() : int(USER);
}

QStatusBar *SettingsPage::statusBar() const
{
    return window_->statusBar();
}

QWidget *SettingsPage::find(const QString &object_name) const
{
    if (object_name.isEmpty())
        return nullptr;
    QWidget *found = window_->findChild<QWidget *>(object_name);
    if (!found && debug_tab_page)
        found = debug_tab_page->findChild<QWidget *>(object_name);
    return found;
}

QSet<int> SettingsPage::uploadable_items(int level, const QSet<int> *only, SaveReport &report)
{
    return upload_items(this, level, only, report);
}

bool SettingsPage::recalculate_k0(SaveReport *refused)
{
    return calculate_k0_offset(this, refused);
}

QWidget *SettingsPage::field(const char *object_name) const
{
    return tab_widget<QWidget>(this, object_name);
}

QString SettingsPage::field_caption(const QString &object_name) const
{
    return field_caption_with_element(this, object_name);
}

bool SettingsPage::offered_units(const QString &item_name, QStringList *list) const
{
    for (const UnitFamily &family : output_unit_families) {
        if (item_name == QLatin1String(family.item_name)) {
            *list = family.units ? units.*family.units : QStringList();
            return true;
        }
    }
    return false;
}

QStringList SettingsPage::lcd_units(int item_index) const
{
    const LcdItem &item = lcd_items[item_index];
    return item.units ? units.*item.units : QStringList();
}

void SettingsPage::name_next_changes(const QString &kind, const QString &file)
{
    history::ChangeRecorder *recorder = history::ChangeRecorder::of(session);
    if (!recorder)
        return;
    QByteArray sha;
    if (!file.isEmpty()) {
        QFile f(file);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && hash.addData(&f))
            sha = hash.result().toHex();
    }
    recorder->describe(kind, file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath(), sha);
}

void SettingsPage::record_refused(const SaveReport &report)
{
    if (history::ChangeRecorder *recorder = history::ChangeRecorder::of(session))
        for (const auto &entry : report.entries())
            recorder->refused(report.action, ::field_caption(this, entry.first), entry.second);
}
