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

public slots:
    void compare_with_configuration();
    void print_configuration();
    void export_pdf();

private:
    enum class Source { Processor, File, Cancelled };
    Source choose_source(const QString &title);
    QString ask_configuration_file(const QString &title);
    // Fills `content` from the source the user picks; false when there is
    // nothing to print (cancelled, unreadable file, no answer).
    bool sheet_content(const QString &title, SheetContent *content);
    bool read_processor(const QString &title, SheetContent *content);

    MainWindow *window_;
};
