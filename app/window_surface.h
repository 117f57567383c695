// A real main window for the programs outside the window's library that
// drive it whole: the benchmarks (start-up, idle load, a run through the
// form's buttons) and the fuzz targets and their seed writer (configuration
// files and Settings.xml fed to a window). They reach the window through
// these few calls only, so the window's own declaration stays with app/ and
// its tests and can change without them.
#pragma once

#include <QString>
#include <memory>

class QComboBox;
class QMainWindow;
class ConfigurationCommands;
class LivePage;
class MainWindow;
class ProcessorSession;

class WindowSurface {
public:
    // Builds the window as the program's start does (it reads Settings.xml
    // from the working directory); not shown yet.
    WindowSurface();
    // Deletes the window, which leaves its Settings.xml as at exit.
    ~WindowSurface();
    WindowSurface(const WindowSurface &) = delete;
    WindowSurface &operator=(const WindowSurface &) = delete;

    // For show(), findChild by object name and as the parent of boxes.
    QMainWindow *window() const;
    ProcessorSession *link() const;
    ConfigurationCommands &configuration();
    LivePage &live_page();

    // Access levels: 0 Factory, 1 Administrator, 2 User.
    void enter_level(int level);
    int access_level() const;

    // Reads Settings.xml again as the start-up does, before the link and
    // the status tick take part.
    void reread_preferences_as_at_start();
    QString selected_port() const; // item text of the selected port
    QComboBox *port_list() const;
    QComboBox *rate_list() const;

private:
    std::unique_ptr<MainWindow> window_;
};
