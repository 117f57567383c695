// The "Traffic" dock: every frame sent and received, with its time,
// direction, bytes and meaning; time-outs, stale replies and discarded bytes
// marked in colour; a statistics line of the last ten seconds. It listens to
// the link only while it is open.
#pragma once

#include <QDockWidget>
#include <QSet>
#include <functional>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;
class ProcessorSession;
class TrafficLog;

class TrafficView : public QDockWidget {
    Q_OBJECT
public:
    explicit TrafficView(ProcessorSession *link, QWidget *parent = nullptr);
    ~TrafficView() override;

    TrafficLog *log() const { return log_; }
    QTableView *table() const { return table_; }
    // The rows that pass the item filter, in order.
    int shown_rows() const;
    QString shown_row_line(int i) const;

    // Item ids to show, separated by commas or spaces ("70, 65"); empty
    // shows all. Returns false (and keeps the filter) for text that does
    // not name ids 0 to 335.
    bool set_item_filter(const QString &text);

    // Writes the rows shown to a text file, whole or not at all.
    bool save_to(const QString &path, QString *error = nullptr);
    // Used instead of the file dialog when set (tests); an empty name
    // counts as a cancelled dialog.
    std::function<QString()> save_file_dialog;

    void setVisible(bool visible) override;

public slots:
    void save();

private:
    void update_stats();

    TrafficLog *log_;
    QSortFilterProxyModel *filter_;
    QTableView *table_;
    QToolButton *pause_;
    QLineEdit *filter_edit_;
    QLabel *stats_;
    bool follow_ = true; // keep the newest row in view
};
