// Reading the processor for a comparison or a sheet: the read-backs of all
// seven settings tabs, watched until every reply is in or lost. Nothing
// here changes what the settings tabs would write: the processor is read
// with the tabs' own read-backs, so the tabs then show its values as
// arrived from it.
#pragma once

#include "configuration_file.h"
#include "processor_values.h"
#include "write_plan.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class ConfigurationCommands;
class ReadBatch;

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

// The settings as the form shows them, by element name: the unit choices
// and calibration densities a comparison, a sheet or a save takes from the
// window.
QMap<QString, QString> form_texts(const guard::FormState &form);

// What the processor holds for each element, as the window shows it with
// the units of `reference`.
QMap<QString, configuration::ProcessorValue>
window_processor_values(const ConfigurationCommands &commands,
                        const QMap<QString, QString> &reference, const QSet<int> &arrived);
