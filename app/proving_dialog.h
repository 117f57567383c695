// The Meter Proving tab's "Prove…": a dialog that runs the proving
// (proving/proving.h) and shows it: the factor in force, each run's
// statistics and density trend, the pycnometer's result, the runs with
// their factors and repeatability, the new factor with its rounding and
// change, the write and its read-back, and the printed report. Once a
// factor is written and read back it is the present factor; the runs made
// before it are the proving, closed into the report, and the runs made
// after it are check runs against the new factor.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPair>
#include <functional>
#include <memory>

class MainWindow;
class ProcessorSession;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTextDocument;
class QTimer;
class TrendStrip;

namespace proving {
class Proving;
}

class ProvingDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProvingDialog(ProcessorSession *session, QWidget *parent = nullptr);
    ~ProvingDialog() override;

    proving::Proving *proving() const { return proving_.get(); }

    // Asks the user `question` (a write to confirm, a close that drops the
    // runs); a message box unless set (tests).
    std::function<bool(const QString &)> confirm;
    // Where a PDF goes; a file dialog unless set (tests, screenshots).
    std::function<QString()> pdf_file_dialog;

    // The report as printed.
    std::unique_ptr<QTextDocument> report() const;

    // Esc, Close and the window's close button ask first while runs exist.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *build_run();
    QWidget *build_pycnometer();
    QWidget *build_runs();
    QWidget *build_limits();
    QWidget *build_result();
    void refresh_run();
    void refresh_runs();
    void refresh_stages();
    void accept_run();
    void write_factor();
    void write_ended();
    void print_report();
    void export_pdf();
    void show_present();
    bool ask(const QString &question, const QString &yes);
    void mark(QLabel *label, const QString &text, bool bad);

    std::unique_ptr<proving::Proving> proving_;
    bool sized_ = false;
    // Stages and runs when the last write ended: its outcome shows until
    // they change.
    QPair<int, int> outcome_at_{-1, -1};
    QTimer *refresh_ = nullptr;
    QLabel *present_ = nullptr;
    QPushButton *read_again_ = nullptr;
    QLabel *stage_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QPushButton *start_ = nullptr;
    QPushButton *stop_ = nullptr;
    QLabel *run_stats_[3][5] = {};
    QLabel *run_state_ = nullptr;
    TrendStrip *trend_ = nullptr;
    QRadioButton *by_density_ = nullptr;
    QRadioButton *by_masses_ = nullptr;
    QStackedWidget *pycnometer_pages_ = nullptr;
    QLineEdit *density_ = nullptr;
    QComboBox *density_unit_ = nullptr;
    QLineEdit *filled_ = nullptr;
    QLineEdit *empty_ = nullptr;
    QLineEdit *volume_ = nullptr;
    QLineEdit *gamma_t_ = nullptr;
    QLineEdit *gamma_p_ = nullptr;
    QLineEdit *base_t_ = nullptr;
    QLineEdit *base_p_ = nullptr;
    QPushButton *accept_ = nullptr;
    QLabel *accept_state_ = nullptr;
    QGroupBox *runs_box_ = nullptr;
    QTableWidget *runs_ = nullptr;
    QPushButton *drop_ = nullptr;
    QGroupBox *stages_box_ = nullptr;
    QTableWidget *stages_ = nullptr;
    QSpinBox *required_ = nullptr;
    QDoubleSpinBox *tolerance_ = nullptr;
    QDoubleSpinBox *limit_ = nullptr;
    QLineEdit *fluid_ = nullptr;
    QLabel *spread_ = nullptr;
    QLineEdit *new_factor_ = nullptr;
    QLabel *written_ = nullptr;
    QPushButton *write_ = nullptr;
    QLabel *write_state_ = nullptr;
};

// Owns the tab's "Prove…" button: opens the dialog on the window's
// processor.
class ProvingCommand : public QObject {
    Q_OBJECT

public:
    explicit ProvingCommand(MainWindow *window);

private:
    MainWindow *window_;
};
