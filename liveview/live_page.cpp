// Setting the page up: binding the form's widgets and connecting what they
// signal. The frames, the colours, the run and its recording are handled in
// display_frames.cpp, trace_colors.cpp, recording.cpp and sampling.cpp.
#include "live_page.h"

#include "live_plot.h"
#include "live_session.h"
#include "recorder.h"
#include "run_indicators.h"
#include "ui_mainwindowclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Entry i is the default colour of trace index i.
const QColor default_trace_colors[TRACE_COUNT] = {
    Qt::white, Qt::black,    Qt::red,  Qt::darkRed,  Qt::green,   Qt::darkGreen,
    Qt::blue,  Qt::darkBlue, Qt::cyan, Qt::darkCyan, Qt::magenta,
};

const char *const trace_names[TRACE_COUNT] = {
    "Density",    "DU",        "DT",       "Frequency",        "Period",      "Pressure",
    "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity",
};

} // namespace

LivePage::LivePage(Ui::MainWindowClass &ui, ProcessorSession *session, QWidget *window,
                   QObject *parent)
    : QObject(parent), ui_(&ui), session_(session), window_(window)
{
    for (int i = 0; i < TRACE_COUNT; ++i)
        trace_index_.insert(QString::fromLatin1(trace_names[i]), i);
    for (int i = 0; i < TRACE_COUNT; ++i)
        set_trace_color(i, default_trace_colors[i]);

    plot_ = new LivePlot(window_);
    ui_->plotLayout->addWidget(plot_);

    bind_frames();
    // The twelfth frame sits on the Debug tab and keeps what the form gave it.
    for (int i = 0; i < TRACE_COUNT; ++i)
        frames_[i].lcd->display(QString());
    ui_->DisplaySampleRate->setText(QStringLiteral("1.0"));

    connect_widgets();
}

LivePage::~LivePage()
{
    // The rounds end before the recording they feed.
    delete live_session_;
    live_session_ = nullptr;
}

void LivePage::bind_frames()
{
#define VAROLUX_FRAME(n)                                                                           \
    frames_[n - 1] = {ui_->DisplayItemComboBox##n, ui_->DisplayUnitsComboBox##n,                   \
                      ui_->DisplayRecordCheckBox##n, ui_->DisplayLcdNumber##n,                     \
                      ui_->DisplayItemLabel##n};
    VAROLUX_FRAME(1)
    VAROLUX_FRAME(2)
    VAROLUX_FRAME(3)
    VAROLUX_FRAME(4)
    VAROLUX_FRAME(5)
    VAROLUX_FRAME(6)
    VAROLUX_FRAME(7)
    VAROLUX_FRAME(8)
    VAROLUX_FRAME(9)
    VAROLUX_FRAME(10)
    VAROLUX_FRAME(11)
    VAROLUX_FRAME(12)
#undef VAROLUX_FRAME
}

void LivePage::connect_widgets()
{
    // An item combo sets its frame up for the item chosen, also when the
    // choice is made by the program.
    for (const DisplayFrame &frame : frames_) {
        QComboBox *item = frame.item;
        connect(
            item, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, item, frame](int index) { fill_display_frame(item->itemText(index), frame); });
    }

    // The item buttons fill the first free frame on being pressed.
    const struct {
        QPushButton *button;
        const char *name;
        int index; // in the item combos
    } item_buttons[] = {
        {ui_->DisplayDensityPushButton, "Density", 1},
        {ui_->DisplayDUPushButton, "DU", 2},
        {ui_->DisplayDTPushButton, "DT", 3},
        {ui_->DisplayFrequencyPushButton, "Frequency", 4},
        {ui_->DisplayPeriodPushButton, "Period", 5},
        {ui_->DisplayPressurePushButton, "Pressure", 6},
        {ui_->DisplayFluidTempPushButton, "Fluid Temp", 7},
        {ui_->DisplayCaseTempPushButton, "Case Temp", 8},
        {ui_->DisplayExtTempPushButton, "Ext Temp", 9},
        {ui_->DisplaySpecificGravityPushButton, "Specific Gravity", 10},
        {ui_->DisplayAPIGravityPushButton, "API Gravity", 11},
    };
    for (const auto &b : item_buttons) {
        const QString name = QString::fromLatin1(b.name);
        const int index = b.index;
        connect(b.button, &QPushButton::pressed, this,
                [this, name, index] { fill_next_display_frame(name, index); });
    }
    connect(ui_->DisplayClearAllPushButton, &QPushButton::pressed, this,
            &LivePage::clear_all_frames);
    connect(ui_->DisplayAddAllPushButton, &QPushButton::pressed, this, &LivePage::add_all_frames);

    connect_color_pickers();

    // Run/Stop stands on both tabs.
    for (QPushButton *run : {ui_->runStop, ui_->displayRunStop})
        connect(run, &QPushButton::clicked, this, &LivePage::run_or_stop);
    connect(ui_->DisplaySampleRate, &QLineEdit::editingFinished, this,
            [this] { clamp_sample_rate(ui_->DisplaySampleRate); });
    connect(ui_->sample_rate, &QLineEdit::editingFinished, this,
            [this] { clamp_sample_rate(ui_->sample_rate); });
}
