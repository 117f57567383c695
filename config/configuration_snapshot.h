// A configuration file and the connected processor side by side, element by
// element: what the file holds, what the processor holds (in the file's
// units), and whether they agree. Nothing here changes what the settings
// tabs would write: the processor is read with the tabs' own read-backs, so
// the tabs then show its values as arrived from it.
#pragma once

#include "config_elements.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class ConfigurationCommands;
class ReadBatch;
class QIODevice;
class QTimer;
class QWidget;

// ---------------------------------------------------------------------------
// A configuration file's texts by element name (as config_sections() spells
// it). Read the way Load Configuration reads: names in any letter case and
// wherever they stand, the last of a name wins; no widget is touched.

struct ConfigurationFile {
    QString path;
    QMap<QString, QString> values;

    bool has(const ConfigElement &element) const
    {
        return values.contains(QString::fromLatin1(element.name));
    }
    QString value(const ConfigElement &element) const
    {
        return values.value(QString::fromLatin1(element.name));
    }
};

// False, with the reason, for a file that cannot be opened or does not
// parse completely.
bool read_configuration_file(const QString &path, ConfigurationFile *file, QString *error);
bool read_configuration_values(QIODevice *device, ConfigurationFile *file, QString *error);

// Writes `values` (element name -> text; missing names are written empty)
// as a complete configuration file, replacing `path` only when all of it
// was written. False with the system's reason otherwise.
bool write_configuration_file(const QString &path, const QMap<QString, QString> &values,
                              QString *error);

// The form's settings as a configuration file would hold them.
QMap<QString, QString> window_configuration_values(const QWidget *window);

// ---------------------------------------------------------------------------
// The items each element is written to (empty for the unit choices of the
// Input and Output tabs and for the K0 calibration densities, which the
// processor does not hold).

QVector<int> config_element_items(const ConfigElement &element);
// The settings tab (0 Main .. 6 LCD Display) whose Save writes item `id`,
// -1 for none.
int settings_tab_of_item(int id);
// Every item the settings tabs read, in read-back order (tabs 0 .. 6).
QVector<int> settings_items();
// The title of settings tab `index` (0 "Main" .. 6 "LCD Display"), which
// is also the section config_sections()[index] of a file.
QString settings_tab_title(int index);
// Whether an element is the unit choice of Input or Output values.
bool is_unit_element(const ConfigElement &element);
// The unit combo in whose unit the field `widget` shows its value, or
// nullptr.
const char *value_unit_combo(const char *widget);

// ---------------------------------------------------------------------------
// Reading the processor: the read-backs of all seven settings tabs, watched
// until every reply is in or lost.

class ProcessorReading : public QObject {
    Q_OBJECT

public:
    explicit ProcessorReading(ConfigurationCommands &commands, QObject *parent = nullptr);

    // Queues the read-backs of every settings tab; false (nothing queued)
    // without a processor.
    bool start();
    // Queues reads of `ids` only. Their fields are blanked first, as a
    // read-back does, so that a lost reply leaves nothing a Save would write.
    bool start_items(const QVector<int> &ids);

    bool running() const { return running_; }
    int expected() const { return expected_.size(); }
    const QSet<int> &arrived() const { return arrived_; }

signals:
    void progress(int answered, int expected);
    void finished();

private:
    void watch(const QSet<int> &expected);
    void item_ended(int id);
    void conclude();

    ConfigurationCommands &commands_;
    QSet<int> expected_;
    QSet<int> arrived_;
    ReadBatch *batch_ = nullptr;
    bool running_ = false;
};

// ---------------------------------------------------------------------------
// What the processor holds for each element, as the settings tabs would show
// it with the units of a reference configuration (the file compared, or the
// window itself).

struct ProcessorValue {
    bool held = false;     // the processor holds the element at all
    bool answered = false; // every item it comes from was read
    QString shown;     // text in the reference's units ("unknown (7)" for a code no entry offers)
    QString file_text; // as a configuration file holds it ("" for such codes)
};

QMap<QString, ProcessorValue> processor_values(const ConfigurationCommands &commands,
                                               const QMap<QString, QString> &reference,
                                               const QSet<int> &arrived);

// ---------------------------------------------------------------------------
// The comparison.

enum class RowState {
    Same,
    Differs,
    NotInFile, // the file has no such element: an upload leaves the item alone
    NoReply,   // the processor did not answer for the element's item
    NotHeld,   // the processor holds no such value (calibration densities)
    Unused,    // line of an LCD screen the file switches off
    FileOnly,  // no processor: the file alone
};

struct CompareRow {
    int section = 0; // index into config_sections(), i.e. settings tab 0 .. 6
    const ConfigElement *element = nullptr;
    bool in_file = false;
    QString file_text;
    ProcessorValue processor;
    RowState state = RowState::FileOnly;
    QVector<int> items;
};

// How a number is shown in its field, which is as precise as a file written
// from the window can be.
enum class Rounding { Significant10, Significant6, Decimals4 };

// Whether the number of a file's text and the processor's number agree:
// within single precision (relative 1e-6), or equal once the file's number
// is rounded as the field shows the processor's. A text that is no number
// never agrees.
bool numbers_agree(const QString &file_text, const QString &processor_text, Rounding rounding);

// One row per element in file order; `processor` null compares nothing.
QVector<CompareRow> compare_configuration(const ConfigurationFile &file,
                                          const QMap<QString, ProcessorValue> *processor);
int count_rows(const QVector<CompareRow> &rows, RowState state);
// Whether a file's text and the processor's value agree for `element`.
bool element_values_agree(const ConfigElement &element, const QString &file_text,
                          const ProcessorValue &processor);
