// A configuration file applied to a processor, the same for every face:
// the settings as the file sets them over the processor's, which of them an
// upload at a level writes, and whether the file was saved from this meter.
#pragma once

#include "comparison.h"
#include "configuration_file.h"
#include "write_plan.h"

#include <QSet>
#include <QString>
#include <QVector>

class ItemStore;

namespace configuration {

// The processor's values as the form would show them: each field with an
// element is the processor's value where every item it comes from arrived
// on this line (`arrived`), and unknown otherwise; the unit choices are the
// processor's own units, or `reference`'s where a file names them.
guard::FormState processor_form(ItemStore &store, const QSet<int> &arrived,
                                const QMap<QString, QString> &reference = {});

// The settings as `file` sets them over the processor's: every element the
// file holds is the user's value (and counts as unchanged where its text
// is what the processor's value renders as); the rest as processor_form()
// gives them. A file with calibration densities gives the calculated K0;
// inputs of it that are no number go into `refused`.
guard::FormState file_form(const File &file, ItemStore &store, const QSet<int> &arrived,
                           QVector<guard::LeftOut> *refused);

// The meter's serial number a file was saved from; "" when it names none.
QString file_serial(const File &file);
// Whether the file was saved from another meter than the one whose serial
// number is `processor_serial` (a file or a processor without one is not
// another meter's).
bool other_meter(const File &file, const QString &processor_serial);

// What an upload of `file` at `level` writes: `differences_only` restricts
// it to the items whose elements differ from the processor (a restore,
// "Upload differences"); otherwise every item the file and the level allow
// (Load Configuration).
struct Upload {
    guard::Plan plan;
    QVector<CompareRow> rows; // the comparison it is based on
};
Upload plan_file(const File &file, ItemStore &store, const QSet<int> &arrived, int level,
                 bool differences_only);

} // namespace configuration
