// The File menu's configuration commands and what they keep while they run:
// saving the processor's settings to a file and loading one into it, the
// status-bar progress of what they queued, and, for "as found" and "as left"
// records of a meter, comparing the processor with a configuration file and
// printing or exporting a configuration sheet of the processor or of a file.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class CompareDialog;
class ProcessorSession;
class QAction;
class QMainWindow;
class QProgressBar;
class QWidget;
class ReadBatch;
class SettingsTabs;
struct SheetContent;

namespace Ui {
class MainWindowClass;
}
namespace configuration {
struct File;
}

class ConfigurationCommands : public QObject {
    Q_OBJECT

public:
    // Connects Save and Load Configuration and adds the other entries to
    // the window's File menu, after Load Configuration.
    ConfigurationCommands(QMainWindow *window, Ui::MainWindowClass &form, ProcessorSession *session,
                          SettingsTabs &tabs);

    QAction *compare_action = nullptr;
    QAction *print_action = nullptr;
    QAction *pdf_action = nullptr;

    // Used instead of the dialogs when set (tests, scripted runs); an empty
    // name counts as cancelled.
    std::function<QString()> save_file_dialog; // Save Configuration's file
    std::function<QString()> load_file_dialog; // Load Configuration's file
    std::function<QString()> open_file_dialog; // a configuration file to compare or print
    std::function<QString()> pdf_file_dialog;  // where a PDF goes

    // How the port list calls the device a port is open on (the built-in
    // simulator's terminal by its entry's name); the device path itself
    // when not set.
    std::function<QString(const QString &device)> port_name;

    // What Print Configuration and Export PDF put on the sheet: the
    // processor's values or a file's, as the user picks when a processor
    // is connected, else a file's. False when there is nothing to print
    // (cancelled, a file that does not read, a processor that does not
    // answer); the user has been told why.
    bool collect_sheet(const QString &title, SheetContent *content);

    // A save reads the processor until its reads are over; an upload runs
    // while Load Configuration queues its Saves.
    bool save_running() const { return save_active_; }
    bool upload_running() const { return upload_active_; }
    // Marks an upload as running: the tabs' Saves read nothing back then.
    void set_upload_running(bool running) { upload_active_ = running; }
    // Whether the status bar shows the progress of what a save or upload
    // queued.
    bool progress_showing() const { return progress_total_ > 0; }
    QProgressBar *queue_progress() const { return queue_progress_; }
    // The status words of the last save while they show (". Save complete..").
    QString save_result() const { return save_result_; }
    // The items a save reads back, in the order it reads them.
    QList<int> save_read_ids() const;

    // The configuration part of the status tick: the words the status line
    // shows for a save.
    QString status_words();
    // Shows the bar for what is queued now.
    void start_queue_progress();
    void update_queue_progress();

    // Whether a processor line is open to read from.
    bool processor_connected() const;
    // The port the processor is on, as the port list names it.
    QString port_text() const;

    QWidget *window() const;
    Ui::MainWindowClass &form() const { return form_; }
    ProcessorSession *session() const { return session_; }
    SettingsTabs &tabs() const { return tabs_; }

signals:
    // A save has ended, its file written or refused: the status line has
    // words for it now.
    void saveFinished();

public slots:
    void save_configuration();
    void load_configuration();
    void compare_with_configuration();
    void print_configuration();
    void export_pdf();

private:
    enum class Source { Processor, File, Cancelled };
    Source choose_source(const QString &title);
    // A file saved from another meter than the processor on the line (or one
    // whose serial number cannot be read) is uploaded only when the user
    // says so.
    bool confirm_other_meter(const configuration::File &file, const QString &shown_name);
    QString ask_configuration_file(const QString &title);
    bool read_processor(const QString &title, SheetContent *content);
    // Reads every setting, with a progress box the user may cancel; false
    // when cancelled or without a processor. `arrived`: the items answered.
    bool read_all(const QString &title, QSet<int> *arrived);
    // Second half of a save, once its reads are over: writes the file whole,
    // or refuses it; false if the file was not written.
    bool finish_save();
    void enable_save(bool enabled);

    QMainWindow *window_;
    Ui::MainWindowClass &form_;
    ProcessorSession *session_;
    SettingsTabs &tabs_;

    QString save_path_; // where the running save writes, once every value is in
    bool save_active_ = false;
    bool upload_active_ = false;
    ReadBatch *save_batch_ = nullptr; // the running save's read-backs
    QList<int> save_item_ids_;        // the items the running save reads back
    QString save_result_;
    int save_result_ticks_ = 0;

    QProgressBar *queue_progress_ = nullptr;
    int progress_total_ = 0;
};
