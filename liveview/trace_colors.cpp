// Trace colours: the picker buttons of the Plot tab and the operation that
// sets a trace's colour by index (defaults and preferences use it).
#include "live_page.h"
#include "ui_mainwindowclass.h"

#include <QColorDialog>
#include <QPixmap>
#include <QPushButton>

namespace {

QIcon color_icon(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

struct Picker {
    QPushButton *button;
    const char *trace_name;
};

// The pickers of the traces, in the order of the Plot tab's rows.
QVector<Picker> trace_pickers(Ui::MainWindowClass *ui)
{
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

// An index out of range is ignored; otherwise the colour is stored even if no picker's trace name
// maps to that index.
void LivePage::set_trace_color(int trace, const QColor &color)
{
    if (trace < 0 || trace >= TRACE_COUNT)
        return;
    for (const Picker &p : trace_pickers(ui_)) {
        // Trace names are looked up in trace_index_, so a button's row is tied to a trace by name,
        // not by its position in the list.
        if (trace_index_.value(QString::fromLatin1(p.trace_name), -1) == trace) {
            p.button->setIcon(color_icon(color));
            break;
        }
    }
    trace_colors_[trace] = color;
}

QColor LivePage::trace_color(int trace) const
{
    // An index out of range yields an invalid QColor.
    return trace >= 0 && trace < TRACE_COUNT ? trace_colors_[trace] : QColor();
}

QColor LivePage::output_color(int output) const
{
    return output >= 0 && output < 2 ? output_colors_[output] : QColor();
}

void LivePage::connect_color_pickers()
{
    for (const Picker &p : trace_pickers(ui_)) {
        QPushButton *button = p.button;
        const QString name = QString::fromLatin1(p.trace_name);
        // The button and the name are captured by value, so each lambda keeps its own pair after
        // the loop ends.
        connect(button, &QPushButton::clicked, this,
                [this, button, name] { pick_trace_color(button, name); });
    }
    QPushButton *const output_pickers[] = {ui_->Output1_color_picker, ui_->Output2_color_picker};
    for (int output = 0; output < 2; ++output) {
        QPushButton *button = output_pickers[output];
        connect(button, &QPushButton::clicked, this,
                [this, button, output] { pick_output_color(button, output); });
    }
}

// Asks for a colour; an invalid colour means the user cancelled.
QColor LivePage::pick_color()
{
    // When color_dialog is set, its result is used in place of the dialog, which opens on white
    // over window_.
    if (color_dialog)
        return color_dialog();
    return QColorDialog::getColor(Qt::white, window_);
}

void LivePage::pick_trace_color(QPushButton *button, const QString &name)
{
    const QColor c = pick_color();
    if (!c.isValid())
        return; // cancelled: the trace keeps its colour
    // The icon is updated before the lookup, so a name absent from trace_index_ changes the button
    // but no stored colour.
    button->setIcon(color_icon(c));
    const int k = trace_index_.value(name, -1);
    if (k >= 0 && k < TRACE_COUNT)
        trace_colors_[k] = c;
}

void LivePage::pick_output_color(QPushButton *button, int output)
{
    const QColor c = pick_color();
    if (!c.isValid())
        return;
    button->setIcon(color_icon(c));
    // The stored output colour is replaced only after a valid pick.
    output_colors_[output] = c;
}
