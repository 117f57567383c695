// The meter type: its name, its picture and the Density coefficients it uses.
#include "mainwindow.h"
#include "tab_tables.h"
#include "tab_widgets.h"
#include "ui_mainwindowclass.h"

using namespace tabs;

void MainWindow::apply_meter_type_code(int code)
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

void MainWindow::on_meter_type_combo_box_currentIndexChanged(QString text)
{
    meter_scene.clear();
    meter_pixmap = QPixmap();
    if (const MeterType *type = meter_type_by_name(text))
        meter_pixmap.load(QString::fromLatin1(type->picture));
    if (!meter_pixmap.isNull()) {
        meter_scene.addPixmap(meter_pixmap);
        meter_scene.setSceneRect(meter_pixmap.rect());
    }
    ui->meter_type_image->setScene(&meter_scene);
    ui->meter_type_image->show();
}
