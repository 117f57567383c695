#include "mainwindow.h"

#include "change_history_dialog.h"
#include "configuration_commands.h"
#include "elide_to_fit.h"
#include "live_plot.h"
#include "live_session.h"
#include "password_check.h"
#include "plain_text.h"
#include "processor_session.h"
#include "proving_dialog.h"
#include "recorder.h"
#include "serial_command.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"
#include "view_docks.h"
#include "window_shortcuts.h"

#include <QAction>
#include <QCompleter>
#include <QGraphicsPixmapItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

const char *const SIMULATOR_PORT_NAME = "Simulator";

namespace {

// Entry i (0 .. 10) is the default colour of trace index i; the last six
// are spare.
const QColor default_trace_colors[17] = {
    Qt::white,  Qt::black,      Qt::red,  Qt::darkRed,  Qt::green,     Qt::darkGreen,
    Qt::blue,   Qt::darkBlue,   Qt::cyan, Qt::darkCyan, Qt::magenta,   Qt::darkMagenta,
    Qt::yellow, Qt::darkYellow, Qt::gray, Qt::darkGray, Qt::lightGray,
};

const char *const trace_names[TRACE_COUNT] = {
    "Density",    "DU",        "DT",       "Frequency",        "Period",      "Pressure",
    "Fluid Temp", "Case Temp", "Ext Temp", "Specific Gravity", "API Gravity",
};

} // namespace

// The pictures live in the static window library; referencing the
// initialiser keeps the linker from dropping them. (Outside any namespace:
// the macro declares the initialiser where it stands.)
static void init_pictures()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindowClass)
{
    init_pictures();
    ui->setupUi(this);

    debug_tab_page = ui->debug_tab;
    install_field_guards();
    config_save_active = false;
    config_upload_active = false;
    factory_mode = false;
    password_check = new PasswordCheck(this);
    connect(password_check, &PasswordCheck::finished, this, &MainWindow::password_checked);

    // The port box also takes a device path the enumeration misses. Typed
    // text only counts once it names a known entry or an existing device;
    // anything else falls back to the port in use.
    ui->serialportList->setEditable(true);
    ui->serialportList->setInsertPolicy(QComboBox::NoInsert);
    ui->serialportList->setCompleter(nullptr);
    connect(ui->serialportList->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QComboBox *box = ui->serialportList;
        const QString typed = box->lineEdit()->text().trimmed();
        int index = box->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && !typed.isEmpty())
            index = add_device_port(typed);
        if (index >= 0)
            box->setCurrentIndex(index);
        box->lineEdit()->setText(box->itemText(box->currentIndex()));
    });

    fill_port_list();
    ui->baudrateList->setCurrentIndex(6);

    for (int i = 0; i < TRACE_COUNT; ++i)
        plot_index.insert(trace_names[i], i);
    for (int i = 0; i < TRACE_COUNT; ++i)
        set_color_picker_color(i, default_trace_colors[i]);

    read_preferences();

    session = new ProcessorSession();
    serial_command = session->link();
    serial_command->Open_Port(port_device(selected_port()));
    serial_command->Set_Baud_Rate(ui->baudrateList->currentText());
    connect(session, &ProcessorSession::itemArrived, this, &MainWindow::itemUpdated);
    attach_change_history(this, QStringLiteral(VAROLUX_VERSION));

    display_timer = new QTimer(this);
    connect(display_timer, SIGNAL(timeout()), this, SLOT(displayUpdate()));
    display_timer->start(500);

    // Tooltips quote files, ports and the processor: never as markup.
    plain_text::install_plain_tooltips();

    plot = new LivePlot(this);
    ui->plotLayout->addWidget(plot);

    on_tabWidget_currentChanged(ui->tabWidget->currentIndex());

    QPixmap logo(":qrx.jpg");
    auto *logo_scene = new QGraphicsScene(this);
    logo_scene->addPixmap(logo);
    ui->graphicsView_2->setScene(logo_scene);
    ui->graphicsView_2->setVisible(true);
    ui->graphicsView_2->setStyleSheet("background: transparent");

    last_processed = 0;
    // The save results name files; the counters are plain text too.
    packet_status_label.setTextFormat(Qt::PlainText);
    packet_status_label.setText(QString());
    comm_status_label.setText(QString());
    ui->statusBar->addWidget(&comm_status_label, 0);
    ui->statusBar->addWidget(&packet_status_label, 0);
    // The counters and the save results behind them give way before the
    // window grows past the screen.
    new ElideToFit(&packet_status_label, 16);

    connect(ui->actionAbout, SIGNAL(triggered()), this, SLOT(aboutDialog()));
    connect(ui->actionSave_Configuration, SIGNAL(triggered()), this, SLOT(saveConfiguration()));
    connect(ui->actionLoad_Configuration, SIGNAL(triggered()), this, SLOT(loadConfiguration()));
    // Compare with Configuration, Print Configuration and Export PDF.
    new ConfigurationCommands(this);
    new ProvingCommand(this); // the Meter Proving tab's "Prove…"
    connect(ui->displayRunStop, SIGNAL(clicked()), this, SLOT(on_runStop_clicked()));

    access_level = 2;
    apply_access_level(2);

    density_units = QStringList{"gr / cm^3", "kg / m^3", "lb / ft^3", "lb / in^3"};
    pressure_units = QStringList{"bar", "psi", "atm", "kPa", "kg / cm^2"};
    temperature_units = QStringList{"Fahrenheit", "Celcius"};
    frequency_units = QStringList{"Hz", "kHz"};
    period_units = QStringList{"uS"};

    on_meter_type_combo_box_currentIndexChanged(ui->meter_type_combo_box->currentText());

#define VAROLUX_FRAME(n)                                                                           \
    display_item_combos[n - 1] = ui->DisplayItemComboBox##n;                                       \
    display_unit_combos[n - 1] = ui->DisplayUnitsComboBox##n;                                      \
    display_record_boxes[n - 1] = ui->DisplayRecordCheckBox##n;                                    \
    display_lcds[n - 1] = ui->DisplayLcdNumber##n;                                                 \
    display_labels[n - 1] = ui->DisplayItemLabel##n;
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

    // The twelfth frame sits on the Debug tab and keeps what the form gave it.
    for (int i = 0; i < TRACE_COUNT; ++i)
        display_lcds[i]->display(QString());

    ui->DisplaySampleRate->setText("1.0");

    start_link_watch();
    new WindowShortcuts(this);
    install_view_docks(this);
}

MainWindow::~MainWindow()
{
    write_preferences();

    // Waits for a password check still running, so that its result cannot
    // arrive at a window that is half gone.
    delete password_check;
    password_check = nullptr;
    delete display_timer;
    display_timer = nullptr;
    // The rounds end before the processor session they read from.
    delete live_session;
    live_session = nullptr;
    delete session;
    session = nullptr;
    serial_command = nullptr;
    // No reply can reach the recorder once the link is gone.
    delete recorder;
    recorder = nullptr;
    // After the link: the port must be closed before its pseudo-terminal goes.
    delete simulator;
    simulator = nullptr;
    delete ui;
    ui = nullptr;
}

void MainWindow::aboutDialog()
{
    QMessageBox box;
    box.setWindowTitle("About");
    box.setTextFormat(Qt::RichText);
    box.setText("<table>"
                "<tr><td align='center'><b>Varolux Processor Software</b></td></tr>"
                "<tr><td align='center'>Version " VAROLUX_VERSION "</td></tr>"
                "<tr><td align='center'>March 1, 2013</td></tr>"
                "<tr><td align='center'></td></tr>"
                "<tr><td align='center'><b>Varolux Instruments Inc.</b></td></tr>"
                "<tr><td align='center'>1450 Meridian Park Drive</td></tr>"
                "<tr><td align='center'>Houston, TX 77041, USA</td></tr>"
                "<tr><td align='center'>Main: (713) 555-0142, Fax: (713) "
                "555-0143</td></tr>"
                "<tr><td align='center'>support@varolux-instruments.com</td></tr>"
                "</table>");
    box.exec();
}
