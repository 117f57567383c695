// The meter type: its name, its picture and the Density coefficients it uses.
#include "settings_page.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"

using namespace tabs;

void SettingsPage::apply_meter_type_code(int code)
{
    const MeterType *type = meter_type_by_code(code);
    if (!type) {
        // Shown as what it is; the coefficient fields keep their states, as
        // nobody knows which ones this meter uses.
        show_unknown_code(ui->meter_type_combo_box, code);
        ui->meter_type->setText(ui->meter_type_combo_box->placeholderText());
        return;
    }

    // By name: the combo lists the types in another order than their codes.
    const int index = ui->meter_type_combo_box->findText(QString::fromLatin1(type->name));
    if (index >= 0)
        ui->meter_type_combo_box->setCurrentIndex(index);
    ui->meter_type->setText(QString::fromLatin1(type->name));

    for (const CoefficientUse &use : coefficient_use)
        if (QWidget *edit = tab_widget<QWidget>(this, use.edit))
            edit->setEnabled(use.on[code]);
}

void SettingsPage::meter_type_chosen(const QString &name)
{
    meter_scene_.clear();
    meter_pixmap_ = QPixmap();
    if (const MeterType *type = meter_type_by_name(name))
        meter_pixmap_.load(QString::fromLatin1(type->picture));
    if (!meter_pixmap_.isNull()) {
        meter_scene_.addPixmap(meter_pixmap_);
        meter_scene_.setSceneRect(meter_pixmap_.rect());
    }
    ui->meter_type_image->setScene(&meter_scene_);
    ui->meter_type_image->show();
}
