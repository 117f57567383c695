#include "mainwindow.h"

#include "change_history_dialog.h"
#include "configuration_commands.h"
#include "elide_to_fit.h"
#include "live_page.h"
#include "password_check.h"
#include "plain_text.h"
#include "processor_identity.h"
#include "processor_session.h"
#include "proving_dialog.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "trend_view.h"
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

// The pictures live in the static window library; referencing the
// initialiser keeps the linker from dropping them. (Outside any namespace:
// the macro declares the initialiser where it stands.)
static void init_pictures()
{
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui_(new Ui::MainWindowClass)
{
    init_pictures();
    ui_->setupUi(this);

    debug_tab_page_ = ui_->debug_tab;
    // The session stays idle until its port opens below, once the
    // preferences have chosen it; the live pages and the settings tabs hold
    // it from the start, and the preferences give the traces their colours.
    auto *processor = new ProcessorSession();
    settings_ = new SettingsPage(this, *ui_, processor);
    settings_->level = [this] { return factory_mode_ ? 0 : int(access_level_); };
    factory_mode_ = false;
    password_check_ = new PasswordCheck(this);
    connect(password_check_, &PasswordCheck::finished, this, &MainWindow::password_checked);

    // The port box also takes a device path the enumeration misses. Typed
    // text only counts once it names a known entry or an existing device;
    // anything else falls back to the port in use.
    ui_->serialportList->setEditable(true);
    ui_->serialportList->setInsertPolicy(QComboBox::NoInsert);
    ui_->serialportList->setCompleter(nullptr);
    connect(ui_->serialportList->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QComboBox *box = ui_->serialportList;
        const QString typed = box->lineEdit()->text().trimmed();
        int index = box->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0 && !typed.isEmpty())
            index = add_device_port(typed);
        if (index >= 0)
            box->setCurrentIndex(index);
        box->lineEdit()->setText(box->itemText(box->currentIndex()));
    });

    fill_port_list();
    ui_->baudrateList->setCurrentIndex(6);

    live_page_ = std::make_unique<LivePage>(*ui_, processor, this);
    live_page_->set_hold_check([this] {
        if (configuration().save_running())
            return tr("saving the configuration");
        if (configuration().upload_running() || configuration().progress_showing())
            return tr("uploading the configuration");
        return QString();
    });

    read_preferences();

    session_ = processor;
    line_ = session_;
    line_->open_port(port_device(selected_port()));
    line_->set_baud_rate(ui_->baudrateList->currentText());
    settings_->start();
    connect(settings_, &SettingsPage::liveValue, live_page_.get(), &LivePage::show_on_frames);
    connect(settings_, &SettingsPage::processorForgotten, this,
            [this] { ProcessorIdentity::of(this)->forget(); });
    attach_change_history(this, QStringLiteral(VAROLUX_VERSION));

    display_timer_ = new QTimer(this);
    connect(display_timer_, SIGNAL(timeout()), this, SLOT(displayUpdate()));
    display_timer_->start(500);

    // Tooltips quote files, ports and the processor: never as markup.
    plain_text::install_plain_tooltips();

    settings_->show_processor_values(ui_->tabWidget->currentIndex());

    QPixmap logo(":qrx.jpg");
    auto *logo_scene = new QGraphicsScene(this);
    logo_scene->addPixmap(logo);
    ui_->graphicsView_2->setScene(logo_scene);
    ui_->graphicsView_2->setVisible(true);
    ui_->graphicsView_2->setStyleSheet("background: transparent");

    // The save results name files; the counters are plain text too.
    packet_status_label_.setTextFormat(Qt::PlainText);
    packet_status_label_.setText(QString());
    comm_status_label_.setText(QString());
    ui_->statusBar->addWidget(&comm_status_label_, 0);
    ui_->statusBar->addWidget(&packet_status_label_, 0);
    // The counters and the save results behind them give way before the
    // window grows past the screen.
    new ElideToFit(&packet_status_label_, 16);

    connect(ui_->actionAbout, SIGNAL(triggered()), this, SLOT(aboutDialog()));
    // Save and Load Configuration, Compare with Configuration, Print
    // Configuration and Export PDF.
    configuration_ = new ConfigurationCommands(this, *ui_, session_, *settings_);
    // The words of a finished save show at once, not at the next tick.
    connect(configuration_, &ConfigurationCommands::saveFinished, this, &MainWindow::displayUpdate);
    settings_->upload_running = [this] { return configuration_->upload_running(); };
    configuration_->port_name = [this](const QString &device) {
        // The built-in simulator's terminal changes with every start; the
        // list calls it by its name.
        if (simulator_ && simulator_->device_path() == device &&
            selected_port() == QLatin1String(SIMULATOR_PORT_NAME))
            return selected_port();
        return device;
    };
    new ProvingCommand(this); // the Meter Proving tab's "Prove…"

    access_level_ = 2;
    apply_access_level(2);

    start_link_watch();
    new WindowShortcuts(this);
    const ViewDocks docks = install_view_docks(this);
    trend_view_ = docks.trend;
    traffic_view_ = docks.traffic;
    connect(live_page_.get(), &LivePage::trendValue, trend_view_, &TrendView::add_value);
}

MainWindow::~MainWindow()
{
    write_preferences();

    // Waits for a password check still running, so that its result cannot
    // arrive at a window that is half gone.
    delete password_check_;
    password_check_ = nullptr;
    delete display_timer_;
    display_timer_ = nullptr;
    // The rounds end before the processor session they read from.
    live_page_.reset();
    // The configuration commands and the settings tabs hold the session and
    // the form: they go first, so that no signal of a widget being torn down
    // (the tab widget's last currentChanged) reaches a tab that would read
    // through a session already gone.
    delete configuration_;
    configuration_ = nullptr;
    delete settings_;
    settings_ = nullptr;
    delete session_;
    session_ = nullptr;
    line_ = nullptr;
    // After the link: the port must be closed before its pseudo-terminal goes.
    delete simulator_;
    simulator_ = nullptr;
    delete ui_;
    ui_ = nullptr;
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
