// Writing to the processor only what differs from a configuration file, and
// reading it back to see what the processor took. The write guard plans the
// writes as for every upload, restricted to the differing items and at the
// level in force, so every check of a Save applies.
#pragma once

#include "comparison.h"
#include "processor_reading.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class ConfigurationCommands;

class DifferenceUpload : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Confirmed, // read back as the file has it
        NotTaken,  // written, but the processor kept another value
        LeftOut,   // not written: a Save's guard refused it
        NoReply,   // written, but the read-back got no answer
    };
    struct Result {
        const configuration::Element *element = nullptr;
        Outcome outcome = Outcome::LeftOut;
        QString detail; // the reason it was left out, or the value kept
    };

    explicit DifferenceUpload(ConfigurationCommands &commands, QObject *parent = nullptr);

    // Loads the file's values of the differing rows into the tabs as the
    // user's, queues the restricted Saves and then the read-back of what
    // was written. `known` are the items whose values were read before.
    // Returns false when nothing was written: the results are complete then
    // and finished() does not follow. Otherwise finished() comes once the
    // read-back is over.
    bool start(const configuration::File &file, const QVector<configuration::CompareRow> &rows,
               const QSet<int> &known);

    bool running() const { return reading_.running(); }
    const QVector<int> &written() const { return written_; }
    // Items whose values are the processor's now: read before and not
    // written since, or read back.
    const QSet<int> &known() const { return known_; }
    // One per differing row, in file order; complete once finished.
    const QVector<Result> &results() const { return results_; }

    static QString outcome_text(Outcome outcome);

signals:
    void finished();

private:
    void conclude();

    ConfigurationCommands &commands_;
    ProcessorReading reading_;
    configuration::File file_;
    QVector<configuration::CompareRow> differing_;
    QVector<int> written_;
    QSet<int> known_;
    QVector<QPair<QString, QString>> left_out_; // field -> reason
    QVector<Result> results_;
};
