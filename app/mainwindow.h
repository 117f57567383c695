// The program's one main window. It builds the form and the objects that
// work on it and wires them together; its own members (app/) are start-up,
// preferences, ports, access levels and the status tick. The settings tabs
// are a SettingsPage (tabs/), the configuration files' commands an object
// of their own (config/) that reaches the tabs through SettingsTabs, and the
// live pages (sampling, display frames, recording, colours, plot) a
// LivePage (live/).
#pragma once

#include "shutdown_signals.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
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
class ProcessorSession;
class ProcessorSession;
class SimulatedProcessor;
class PortWatch;
class NetworkRetry;
class ConnectionStatus;
class QTimer;
class ConfigurationCommands;
class LivePage;
class SettingsPage;
class TrendView;
class TrafficView;

// Name of the port-list entry that runs the built-in simulated processor.
extern const char *const SIMULATOR_PORT_NAME; // "Simulator"

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The parts the window composes.
    // Save/Load Configuration, the comparison and the configuration sheet,
    // with what they keep while they run.
    ConfigurationCommands &configuration() const { return *configuration_; }
    // The settings tabs: their read-backs and Saves, what each reply shows
    // there, and the fields' provenance (tabs/).
    SettingsPage &settings() const { return *settings_; }
    // The Display/Record and Plot tabs: frames, colours, plot, the run and
    // its recording.
    LivePage &live_page() { return *live_page_; }
    const LivePage &live_page() const { return *live_page_; }

    // ---- the rest of the window, for the app's parts (app/) and tests ----
    ProcessorSession *session() const { return session_; } // the processor on the line
    // The session once its line runs (null before the window has started it).
    ProcessorSession *line() const { return line_; }
    Ui::MainWindowClass *ui() const { return ui_; }
    QTimer *display_timer() const { return display_timer_; } // the 500 ms status tick
    QWidget *debug_tab_page() const { return debug_tab_page_; }
    QLabel &packet_status_label() { return packet_status_label_; }
    QLabel &comm_status_label() { return comm_status_label_; }
    // The built-in processor, started on demand (null before).
    SimulatedProcessor *simulator() const { return simulator_; }
    PasswordCheck *password_check() const { return password_check_; } // off the GUI thread
    // The line as the user sees it: its state beside the COMM label, the
    // queue's Cancel, the port list that follows hot-plugging and reopening
    // a port that comes back.
    PortWatch *port_watch() const { return port_watch_; }
    NetworkRetry *network_retry() const { return network_retry_; }
    ConnectionStatus *connection_status() const { return connection_status_; }
    // The View menu's docks (app/view_docks.cpp).
    TrendView *trend_view() const { return trend_view_; }
    TrafficView *traffic_view() const { return traffic_view_; }

    // Access levels: 0 Factory, 1 Administrator, 2 User; the factory flag
    // counts as Factory whatever the level.
    int access_level() const { return access_level_; }
    bool factory_mode() const { return factory_mode_; }
    // Puts the window at `level` as a granted password would, and shows
    // the form as that level sees it.
    void enter_level(int level);
    void apply_access_level(int level);
    bool check_password(int level, const QString &typed); // salted-hash check

    // The change history's folder as the user chose it, a team's shared
    // folder ("" for one's own); VAROLUX_HISTORY_DIR overrides it. Kept in
    // Settings.xml.
    QString history_folder() const { return history_folder_; }
    void set_history_folder(const QString &folder) { history_folder_ = folder; }

    QString port_device(const QString &port_text); // "Simulator" -> its pty path
    void read_preferences();
    // Reads Settings.xml again as the start-up does: before the link and
    // the status tick take part (for the preferences fuzzer).
    void reread_preferences_as_at_start();
    int add_device_port(const QString &path); // list index of a device path, -1 if none
    QString selected_port() const;            // item text of the selected port
    void refresh_port_list();
    // Ending while work for the processor is unfinished (app/close_guard.cpp):
    // writes queued or on the wire.
    int outstanding_writes() const;
    // How long an ending by signal waits for the writes at most.
    int write_drain_bound_ms() const;
    // Drops the queued writes; the window then closes without asking.
    void abandon_writes();
    // What a signal's ending waits for: the writes left, for up to the
    // bound, told of each that ends.
    ShutdownSignals::Drain shutdown_drain();

public slots:
    void on_access_factory_clicked(bool checked);
    void displayUpdate();
    void cancel_queue();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void aboutDialog();
    void on_port_refresh_clicked(bool checked);
    void on_serialportList_currentIndexChanged(QString text);
    void on_baudrateList_currentIndexChanged(QString text);
    void on_access_admin_clicked(bool checked);
    void on_access_user_clicked(bool checked);
    void password_checked(int level, bool accepted);
    void port_came_back(const QString &port);

private:
    void write_preferences();
    // Sizes and places the window as Settings.xml kept it ("x,y,width,height"
    // of its frame's place and its size; null: none kept), within the
    // screen; `maximized` "true" maximises it.
    void apply_window_geometry(const QString &geometry, const QString &maximized);
    void fill_port_list();
    void ask_password(int level, bool checked);
    // Checks `typed` for `level` in the background; password_checked() follows.
    void check_typed_password(int level, const QString &typed);
    void start_link_watch(); // end of construction
    void update_connection_status();
    // A valid reply (`answered`) or a request that ran out of time on the
    // line now open.
    void line_heard(bool answered);
    // Forgets what was known of the line when it is another one; true then.
    bool follow_line_epoch();
    // The one place that acts when the link is back after it was lost.
    void link_reopened();
    // Whether a configuration save or upload still runs, or writes wait.
    bool work_outstanding() const;

    ProcessorSession *session_ = nullptr;
    ProcessorSession *line_ = nullptr;
    Ui::MainWindowClass *ui_ = nullptr;
    QTimer *display_timer_ = nullptr;
    QWidget *debug_tab_page_ = nullptr;
    QLabel packet_status_label_;
    QLabel comm_status_label_;
    uint8_t access_level_ = 2;
    bool factory_mode_ = false;
    SimulatedProcessor *simulator_ = nullptr;
    PasswordCheck *password_check_ = nullptr;
    PortWatch *port_watch_ = nullptr;
    NetworkRetry *network_retry_ = nullptr; // a tcp:// port lost or not opened
    ConnectionStatus *connection_status_ = nullptr;
    TrendView *trend_view_ = nullptr;
    TrafficView *traffic_view_ = nullptr;
    // What the line now open has shown of the processor.
    uint64_t line_epoch_ = 0;
    bool line_answered_ = false;      // a valid reply came
    bool line_silent_ = false;        // a request ran out of time since the last valid reply
    bool preferences_damaged = false; // Settings.xml did not parse: kept as .bak at exit
    QString history_folder_;          // a shared change history folder; "" for one's own
    bool quit_without_asking = false;
    bool waiting_to_quit = false; // "Wait": closes once the work is done
    void quit_if_done();

    std::unique_ptr<LivePage> live_page_;
    ConfigurationCommands *configuration_ = nullptr;
    SettingsPage *settings_ = nullptr;
};
