// The program's one main window. Its members are implemented in the
// subsystem folders: app/ (start-up, preferences, ports, access levels,
// status tick) and tabs/ (settings tabs). The configuration files' commands
// are an object of their own (config/), which reaches the tabs through
// SettingsTabs; the live pages (sampling, display frames, recording,
// colours, plot) are a LivePage of their own (live/).
#pragma once

#include "settings_tabs.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <cstdint>
#include <memory>

namespace Ui {
class MainWindowClass;
}

class PasswordCheck;
class SerialCommand;
class ProcessorSession;
class ReadBatch;
class SimulatedProcessor;
class PortWatch;
class ConnectionStatus;
class QTimer;
class QComboBox;
class ConfigurationCommands;
class FieldProvenance;
class SaveReport;
class LivePage;
class ItemFilter;
class TrendView;
class TrafficView;

// Name of the port-list entry that runs the built-in simulated processor.
extern const char *const SIMULATOR_PORT_NAME; // "Simulator"

class MainWindow : public QMainWindow, public SettingsTabs {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Save/Load Configuration, the comparison and the configuration sheet,
    // with what they keep while they run.
    ConfigurationCommands &configuration() const { return *configuration_; }

    // ---- fields of the window (order as the design gives them) ----
    ProcessorSession *session = nullptr;     // the processor on the line: link and values
    SerialCommand *serial_command = nullptr; // session->link()
    Ui::MainWindowClass *ui = nullptr;
    QTimer *display_timer = nullptr;
    QWidget *debug_tab_page = nullptr;
    QStringList density_units;
    QStringList pressure_units;
    QStringList temperature_units;
    QStringList frequency_units;
    QStringList period_units;
    uint32_t last_processed = 0;
    QLabel packet_status_label;
    QLabel comm_status_label;
    uint8_t access_level = 2;
    bool factory_mode = false;
    QPixmap meter_pixmap;
    QGraphicsScene meter_scene;

    // ---- @area app (app/) ----
    SimulatedProcessor *simulator = nullptr;       // built-in processor, started on demand
    QString port_device(const QString &port_text); // "Simulator" -> its pty path
    void read_preferences();
    void write_preferences();
    void fill_port_list();
    void apply_access_level(int level);
    bool check_password(int level, const QString &typed); // salted-hash check
    int add_device_port(const QString &path);             // list index of a device path, -1 if none
    QString selected_port() const;                        // item text of the selected port
    void ask_password(int level, bool checked);
    PasswordCheck *password_check = nullptr; // the prompt's check, off the GUI thread
    bool preferences_damaged = false;        // Settings.xml did not parse: kept as .bak at exit

    // The line as the user sees it: its state beside the COMM label, the
    // queue's Cancel, the port list that follows hot-plugging and reopening
    // a port that comes back.
    PortWatch *port_watch = nullptr;
    ConnectionStatus *connection_status = nullptr;
    void start_link_watch(); // end of construction
    void refresh_port_list();
    void update_connection_status();
    // The one place that acts when the link is back after it was lost.
    void link_reopened();
    // The View menu's docks (app/view_docks.cpp).
    TrendView *trend_view = nullptr;
    TrafficView *traffic_view = nullptr;
    // Ending while work for the processor is unfinished (app/close_guard.cpp):
    // writes queued or on the wire, and whether a configuration save or
    // upload still runs.
    int outstanding_writes() const;
    bool work_outstanding() const;
    // How long an ending by signal waits for the writes at most.
    int write_drain_bound_ms() const;
    // Drops the queued writes; the window then closes without asking.
    void abandon_writes();
    bool quit_without_asking = false;
    QTimer *quit_when_done = nullptr; // "Wait": closes once the work is done
    // ---- @end app ----

    // ---- @area tabs (tabs/) ----
    void populate_units_combo(QString item, QComboBox *units);
    // Blanks settings tab `index` and reads it again; with `batch`, the
    // reads are made through it so that its owner learns their outcomes.
    void read_tab(int index, ReadBatch *batch = nullptr) override;
    void apply_meter_type_code(int code);
    // Where the value of each settings field came from: this processor, the
    // user, or neither (then no Save writes it).
    FieldProvenance *field_provenance = nullptr;
    void install_field_guards(); // validators and provenance, once by the constructor
    // A new processor may be on the line: every settings tab forgets what it
    // showed; Main and the tab in front are read again. Returns how many
    // unsaved edits that dropped.
    int forget_processor_values();
    int user_level() const override; // the chosen level; the factory flag counts as Factory
    // Queues the Save of settings tab `index` (0 Main .. 6 LCD Display) as
    // written at access `level`, without touching the level in force; what
    // it leaves out goes into `report`. `read_back` refreshes the tab after.
    // With `only`, just the items the filter names are considered.
    void save_tab(int index, int level, bool read_back, SaveReport &report,
                  ItemFilter *only = nullptr) override;
    // The rest of what the configuration commands need of the tabs
    // (app/window_settings_tabs.cpp).
    void show_processor_values(int index) override;
    QSet<int> uploadable_items(int level, const QSet<int> *only, SaveReport &report) override;
    bool recalculate_k0(SaveReport *refused) override;
    FieldProvenance *provenance() const override { return field_provenance; }
    QWidget *field(const char *object_name) const override;
    QString field_caption(const QString &object_name) const override;
    bool offered_units(const QString &item_name, QStringList *units) const override;
    QStringList lcd_units(int item_index) const override;
    void name_next_changes(const QString &kind, const QString &file) override;
    void record_refused(const SaveReport &report) override;
    // ---- @end tabs ----

    // The Display/Record and Plot tabs: frames, colours, plot, the run and
    // its recording.
    LivePage &live_page() { return *live_page_; }
    const LivePage &live_page() const { return *live_page_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<LivePage> live_page_;

public slots:
    // ---- @area app slots ----
    void aboutDialog();
    void on_port_refresh_clicked(bool checked);
    void on_serialportList_currentIndexChanged(QString text);
    void on_baudrateList_currentIndexChanged(QString text);
    void on_access_factory_clicked(bool checked);
    void on_access_admin_clicked(bool checked);
    void on_access_user_clicked(bool checked);
    void password_checked(int level, bool accepted);
    void displayUpdate();
    void port_came_back(const QString &port);
    void cancel_queue();
    // ---- @end app slots ----

    // ---- @area tabs slots ----
    void itemUpdated(int id);
    void on_tabWidget_currentChanged(int index);
    void on_main_save_clicked();
    void on_input_save_clicked();
    void on_output_save_clicked();
    void on_density_save_clicked();
    void on_configuration_save_clicked();
    void on_meter_proving_save_clicked();
    void on_lcd_display_save_clicked();
    void on_output_item_1_currentIndexChanged(QString text);
    void on_output_item_2_currentIndexChanged(QString text);
    void on_alarm_item_1_currentIndexChanged(QString text);
    void on_alarm_item_2_currentIndexChanged(QString text);
    void on_output_units_1_currentIndexChanged(QString text);
    void on_output_units_2_currentIndexChanged(QString text);
    void on_alarm_units_1_currentIndexChanged(QString text);
    void on_alarm_units_2_currentIndexChanged(QString text);
    void on_fluid_temp_unit_currentIndexChanged(QString text);
    void on_case_temp_unit_currentIndexChanged(QString text);
    void on_aux1_fluid_pressure_unit_currentIndexChanged(QString text);
    void on_aux2_temp_probe_unit_currentIndexChanged(QString text);
    void on_meter_type_combo_box_currentIndexChanged(QString text);
    // The unit list of an LCD Display screen line for `item`; the chosen
    // unit stays when the list is already the item's.
    void fill_lcd_unit_combo(QString item, QComboBox *units);
    int lcd_display_get_id_units(QComboBox *item, QComboBox *units);
    void get_lcd_display_unit_id_indices(int item_code, int unit_code, int *item_index,
                                         int *unit_index);
    void on_LCDScreen1ItemComboBox1_currentIndexChanged(QString text);
    void on_LCDScreen1ItemComboBox2_currentIndexChanged(QString text);
    void on_LCDScreen2ItemComboBox1_currentIndexChanged(QString text);
    void on_LCDScreen2ItemComboBox2_currentIndexChanged(QString text);
    void on_LCDScreen3ItemComboBox1_currentIndexChanged(QString text);
    void on_LCDScreen3ItemComboBox2_currentIndexChanged(QString text);
    void on_LCDScreen2EnablecheckBox_stateChanged(int state);
    void on_LCDScreen3EnablecheckBox_stateChanged(int state);
    void on_lcd_display_time_interval_ComboBox_currentIndexChanged(QString text);
    void on_k0_offset_calculate_clicked();
    void on_test_read_clicked();
    void on_test_write_clicked();
    void on_test_address_editingFinished();
    void currentDateButtonHandler();
    QString convert_to_display_units(QString value, QString unit);
    QString convert_to_base_units(QString value, QString unit);
    int calculate_decimal_precision(QString item, QString unit);
    // ---- @end tabs slots ----

private:
    ConfigurationCommands *configuration_ = nullptr;
};
