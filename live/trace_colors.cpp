// Trace colours: the picker buttons of the Plot tab and the operation that
// sets a trace's colour by index (defaults and preferences use it).
#include "mainwindow.h"
#include "ui_mainwindowclass.h"

#include <QColorDialog>
#include <QPixmap>
#include <QPushButton>

namespace {

// A 12 by 12 swatch filled with the colour, used as a picker button's icon.
QIcon color_icon(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Pairs a picker button with its trace name as it is spelled in plot_index, spaces included.
struct Picker {
    QPushButton *button;
    const char *trace_name;
};

// The pickers of the traces, in the order of the Plot tab's rows.
QVector<Picker> trace_pickers(Ui::MainWindowClass *ui)
{
    // The two outputs are left out because they are not traces; their colours live in
    // output_colors.
    return {{ui->Density_color_picker, "Density"},
            {ui->DU_color_picker, "DU"},
            {ui->DT_color_picker, "DT"},
            {ui->Frequency_color_picker, "Frequency"},
            {ui->Period_color_picker, "Period"},
            {ui->FluidTemp_color_picker, "Fluid Temp"},
            {ui->CaseTemp_color_picker, "Case Temp"},
            {ui->Pressure_color_picker, "Pressure"},
            {ui->ExtTemp_color_picker, "Ext Temp"}};
}

} // namespace

void MainWindow::set_color_picker_color(int index, QColor ChosenColor)
{
    // An index out of range changes nothing, neither an icon nor a stored colour.
    if (index < 0 || index >= TRACE_COUNT)
        return;
    // Without a form only the stored colour changes.
    if (ui) {
        for (const Picker &p : trace_pickers(ui)) {
            // A trace with no picker row, such as the gravities, gets no icon but still has its
            // colour stored below.
            if (plot_index.value(QString::fromLatin1(p.trace_name), -1) == index) {
                p.button->setIcon(color_icon(ChosenColor));
                break;
            }
        }
    }
    trace_colors[index] = ChosenColor;
}

// Asks for a colour; an invalid colour means the user cancelled.
static QColor pick_color(MainWindow *w)
{
    // The color_dialog hook replaces the dialog when it is set.
    if (w->color_dialog)
        return w->color_dialog();
    // Qt returns an invalid colour when the dialog is cancelled, and white is the starting choice.
    return QColorDialog::getColor(Qt::white, w);
}

static void pick_trace_color(MainWindow *w, QPushButton *button, const QString &name)
{
    const QColor c = pick_color(w);
    if (!c.isValid())
        return; // cancelled: the trace keeps its colour
    button->setIcon(color_icon(c));
    // When the name is not in plot_index the icon changes but no trace colour is stored.
    const int k = w->plot_index.value(name, -1);
    if (k >= 0 && k < TRACE_COUNT)
        w->trace_colors[k] = c;
}

static void pick_output_color(MainWindow *w, QPushButton *button, int output)
{
    const QColor c = pick_color(w);
    if (!c.isValid())
        return;
    button->setIcon(color_icon(c));
    // Output 0 or 1, as the Output1 and Output2 handlers pass it.
    w->output_colors[output] = c;
}

void MainWindow::on_Density_color_picker_clicked()
{
    pick_trace_color(this, ui->Density_color_picker, QStringLiteral("Density"));
}

void MainWindow::on_DU_color_picker_clicked()
{
    pick_trace_color(this, ui->DU_color_picker, QStringLiteral("DU"));
}

void MainWindow::on_DT_color_picker_clicked()
{
    pick_trace_color(this, ui->DT_color_picker, QStringLiteral("DT"));
}

void MainWindow::on_Frequency_color_picker_clicked()
{
    pick_trace_color(this, ui->Frequency_color_picker, QStringLiteral("Frequency"));
}

void MainWindow::on_Period_color_picker_clicked()
{
    pick_trace_color(this, ui->Period_color_picker, QStringLiteral("Period"));
}

void MainWindow::on_FluidTemp_color_picker_clicked()
{
    pick_trace_color(this, ui->FluidTemp_color_picker, QStringLiteral("Fluid Temp"));
}

void MainWindow::on_CaseTemp_color_picker_clicked()
{
    pick_trace_color(this, ui->CaseTemp_color_picker, QStringLiteral("Case Temp"));
}

void MainWindow::on_Output1_color_picker_clicked()
{
    pick_output_color(this, ui->Output1_color_picker, 0);
}

void MainWindow::on_Output2_color_picker_clicked()
{
    pick_output_color(this, ui->Output2_color_picker, 1);
}

void MainWindow::on_Pressure_color_picker_clicked()
{
    pick_trace_color(this, ui->Pressure_color_picker, QStringLiteral("Pressure"));
}

void MainWindow::on_ExtTemp_color_picker_clicked()
{
    pick_trace_color(this, ui->ExtTemp_color_picker, QStringLiteral("Ext Temp"));
}
