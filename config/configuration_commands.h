// The File menu's commands for "as found" and "as left" records of a meter:
// comparing the processor with a configuration file, and printing or
// exporting a configuration sheet of the processor or of a file.
#pragma once

#include <QObject>
#include <functional>

class CompareDialog;
class MainWindow;
class QAction;
struct SheetContent;

class ConfigurationCommands : public QObject {
    Q_OBJECT

public:
    // Adds the entries to the window's File menu, after Load Configuration.
    explicit ConfigurationCommands(MainWindow *window);

    QAction *compare_action = nullptr;
    QAction *print_action = nullptr;
    QAction *pdf_action = nullptr;

    // Used instead of the dialogs when set (tests, scripted runs); an empty
    // name counts as cancelled.
    std::function<QString()> open_file_dialog; // a configuration file to compare or print
    std::function<QString()> pdf_file_dialog;  // where a PDF goes

    // What Print Configuration and Export PDF put on the sheet: the
    // processor's values or a file's, as the user picks when a processor
    // is connected, else a file's. False when there is nothing to print
    // (cancelled, a file that does not read, a processor that does not
    // answer); the user has been told why.
    bool collect_sheet(const QString &title, SheetContent *content);

public slots:
    void compare_with_configuration();
    void print_configuration();
    void export_pdf();

private:
    enum class Source { Processor, File, Cancelled };
    Source choose_source(const QString &title);
    QString ask_configuration_file(const QString &title);
    bool read_processor(const QString &title, SheetContent *content);

    MainWindow *window_;
};
