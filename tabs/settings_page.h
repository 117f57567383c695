// The settings tabs (Main .. LCD Display) and the Debug tab's item access:
// what each reply shows there, a tab's read-back and its Save, the fields'
// provenance and validators, the unit and LCD combos. The window makes one,
// gives it the form and the processor session and tells it the few things
// only the window knows (the access level, whether an upload runs); the
// configuration commands reach it as SettingsTabs.
#pragma once

#include "settings_tabs.h"
#include "tab_tables.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace Ui {
class MainWindowClass;
}

class DensityTab;
class FieldBindings;
class FieldProvenance;
class LcdTab;
class MainTab;
class OutputTab;
class TabController;
class ProcessorSession;
class QComboBox;
class QMainWindow;
class QStatusBar;
class QWidget;

class SettingsPage : public QObject, public SettingsTabs {
    Q_OBJECT

public:
    // Binds the tabs' widgets of `form` (set up on `window`) and installs
    // the fields' validators. Nothing is read until start().
    SettingsPage(QMainWindow *window, Ui::MainWindowClass &form, ProcessorSession *session);
    ~SettingsPage() override;

    // From here on replies reach the tabs and the tabs read and write
    // through the session's link. Before, the form keeps its start values.
    void start();

    // Told by the window.
    std::function<int()> level;           // the chosen level; the factory flag counts as Factory
    std::function<bool()> upload_running; // a configuration upload is under way

    // What a tab's own Save button does (0 Main .. 6 LCD Display).
    void save(int index);
    // A new processor may be on the line: every settings tab forgets what it
    // showed; Main and the tab in front are read again. Returns how many
    // unsaved edits that dropped.
    int forget_processor_values();
    // The K0 offset's Calculate button.
    void calculate_k0();

    // ---- SettingsTabs ----
    void read_tab(int index, ReadBatch *batch = nullptr) override;
    void show_processor_values(int index) override;
    // What opening tab `index` does: it shows what the processor holds
    // now, and the user's unsaved values stay.
    void open_tab(int index);
    void save_tab(int index, int level, bool read_back, SaveReport &report) override;
    int user_level() const override;
    void load_values(const configuration::File &file, const QSet<int> *only,
                     SaveReport *refused) override;
    QVector<int> send(const guard::Plan &plan, SaveReport &report) override;
    guard::FormState form_state() const override;
    bool recalculate_k0(SaveReport *refused);
    FieldProvenance *provenance() const override { return field_provenance_; }
    QWidget *field(const char *object_name) const override;
    QString field_caption(const QString &object_name) const override;
    void name_next_changes(const QString &kind, const QString &file) override;
    void record_refused(const SaveReport &report) override;

signals:
    // A live process value arrived, for the Display/Record frames.
    void liveValue(int id, const QString &text);
    // forget_processor_values() forgot the fields: what identified the
    // processor goes with them.
    void processorForgotten();

public:
    QMainWindow *window() const { return window_; }
    QStatusBar *statusBar() const;
    // The form's widget of that object name, the Debug page included
    // (it may be out of the tab widget, and so out of the window).
    QWidget *find(const QString &object_name) const;
    // The session, once start() has run (null before): the tabs read and
    // write only from then on.
    ProcessorSession *started_session() const { return started_ ? session_ : nullptr; }
    // The settings tab in front (0 Main .. 6 LCD Display; others beyond).
    int current_tab() const;
    FieldBindings &bindings() { return *fields_; }

    // A reply for item `id` has been decoded: the fields it fills show it.
    void itemUpdated(int id);

private:
    void read_back(int index, ReadBatch *batch, bool keep_edits);
    void install_field_guards();
    void connect_widgets();
    void connect_debug_tab();
    TabController *controller_for(fields::Show show) const;

    QMainWindow *window_;
    Ui::MainWindowClass *ui_;
    ProcessorSession *session_;
    bool started_ = false;
    QWidget *debug_tab_page_;
    FieldProvenance *field_provenance_;
    fields::UnitLists units_;
    std::unique_ptr<FieldBindings> fields_;
    TabController *tabs_[fields::TAB_COUNT] = {};
    MainTab *main_tab_ = nullptr;
    OutputTab *output_tab_ = nullptr;
    DensityTab *density_tab_ = nullptr;
    LcdTab *lcd_tab_ = nullptr;
};
