// The window's side of the change history: every write of its processor
// session is recorded (see ChangeRecorder), and File > "Change History…"
// shows what was written to a processor, when, by whom and with what
// outcome.
#pragma once

#include "history_store.h"

#include <QDialog>
#include <QHash>
#include <QVector>
#include <memory>

class MainWindow;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTextDocument;
class QTreeWidget;
class QTreeWidgetItem;
class SaveReport;

// Records the writes of the window's session and adds the menu entries
// (the history, and its folder). A history that cannot be written is told
// once; the Saves go on.
void attach_change_history(MainWindow *window, const QString &version);

// The history the window records in: `folder` (the preference, a team's
// shared folder) unless VAROLUX_HISTORY_DIR names one; one's own folder
// when neither does.
history::HistoryStore history_store_for(const QString &folder);

// File > "Change History Folder…": one's own folder, or a team's shared one.
class HistoryFolderDialog : public QDialog {
    Q_OBJECT

public:
    HistoryFolderDialog(const QString &folder, QWidget *parent = nullptr);
    // The shared folder chosen; "" for one's own.
    QString folder() const;

private:
    QRadioButton *own_;
    QRadioButton *shared_;
    QLineEdit *path_;
    QLabel *error_;
};

class ChangeHistoryDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the history of `serial` (the first on file when empty).
    ChangeHistoryDialog(const history::HistoryStore &store, const QString &serial,
                        QWidget *parent = nullptr);

    void show_serial(const QString &serial);
    QTreeWidget *tree() const { return tree_; }
    // The shown rows as CSV text.
    QByteArray csv() const;
    // Adds a note to the change set `set` (a record of its own).
    bool add_note(const QString &set, const QString &text);
    // The "as found / as left" sheet of the change set shown in `row` (a
    // top-level row of tree()).
    std::unique_ptr<QTextDocument> sheet(const QTreeWidgetItem *row) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct SetView {
        int header = -1;
        QVector<int> items;
        QVector<int> notes;
    };
    void reload();
    void refilter();
    void fill_children(QTreeWidgetItem *item);
    void fit_columns();
    bool set_shown(const SetView &set) const;
    bool item_shown(int record) const;
    void note_clicked();
    void export_clicked();
    void sheet_clicked(bool pdf);

    history::HistoryStore store_;
    mutable history::Log log_; // item records are parsed when looked at
    QVector<SetView> sets_;
    QComboBox *serials_;
    QDateEdit *since_;
    QDateEdit *until_;
    QLineEdit *item_filter_;
    QLabel *state_;
    QTreeWidget *tree_;
    bool placed_ = false;
};
