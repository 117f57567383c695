// "Compare with Configuration": a configuration file beside the connected
// processor, element by element in the file's units, with the differences
// marked and counted. From here the differences alone can be uploaded and
// confirmed by reading them back, and the processor's values saved as a new
// file. Without a processor the file is shown alone.
#pragma once

#include "comparison.h"
#include "difference_upload.h"
#include "processor_reading.h"

#include <QDialog>
#include <QHash>
#include <functional>

class ConfigurationCommands;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class CompareDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { SectionColumn, ElementColumn, FileColumn, ProcessorColumn, StatusColumn };

    CompareDialog(ConfigurationCommands &commands, const configuration::File &file,
                  QWidget *parent = nullptr);

    // Reads the processor if one is connected; ready() follows at once
    // otherwise.
    void start();

    bool reading() const { return reading_.running(); }
    bool uploading() const { return upload_running_; }
    // Whether the processor answered, so that its values are shown.
    bool processor_shown() const { return processor_shown_; }
    const QVector<configuration::CompareRow> &rows() const { return rows_; }
    int difference_count() const
    {
        return configuration::count_rows(rows_, configuration::RowState::Differs);
    }
    // Rows whose processor value is missing: never read, or written by the
    // last upload and not read back since.
    int unread_count() const;
    int unconfirmed_count() const;
    const QVector<DifferenceUpload::Result> &upload_results() const { return upload_.results(); }

    QPushButton *upload_button() const { return upload_button_; }
    QPushButton *save_button() const { return save_button_; }
    QPushButton *read_again_button() const { return read_again_button_; }
    QTableWidget *table() const { return table_; }
    QString summary() const;

    // Used instead of the file dialog of "Save processor as…" when set (an
    // empty name counts as cancelled).
    std::function<QString()> save_file_dialog;

public slots:
    // Asks, then writes only the differing items and reads them back.
    void upload_differences();
    // Writes the processor's values, as shown, to a new configuration file.
    void save_processor_as();
    // Reads the items of the rows without a processor value, and no other.
    void read_again();

signals:
    void ready();
    void uploaded();

private:
    void reading_finished();
    void read_again_finished();
    bool unconfirmed(const configuration::CompareRow &row) const;
    void summarise_upload();
    void upload_finished();
    void show_rows();
    void update_buttons();

    ConfigurationCommands &commands_;
    configuration::File file_;
    ProcessorReading reading_;
    DifferenceUpload upload_;
    bool processor_shown_ = false;
    bool upload_running_ = false;
    bool no_answer_ = false;
    bool reading_again_ = false;
    QSet<int> known_;
    QVector<configuration::CompareRow> rows_;
    // What the last upload did with each element it meant to write.
    QHash<const configuration::Element *, DifferenceUpload::Result> outcomes_;
    QString upload_summary_;
    QString saved_to_;

    QLabel *source_label_ = nullptr;
    QLabel *summary_label_ = nullptr;
    QCheckBox *differences_only_ = nullptr;
    QTableWidget *table_ = nullptr;
    QPushButton *upload_button_ = nullptr;
    QPushButton *save_button_ = nullptr;
    QPushButton *read_again_button_ = nullptr;
};
