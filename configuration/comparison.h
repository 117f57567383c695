// A configuration file beside the processor, element by element, with one
// rule for what counts as the same value: texts and choices as written,
// switches and dates by what they mean, whole numbers exactly, and numbers
// within single precision or the digits their field shows.
#pragma once

#include "configuration_file.h"
#include "processor_values.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

namespace configuration {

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
    int section = 0; // settings tab 0 .. 6
    const Element *element = nullptr;
    bool in_file = false;
    QString file_text;
    ProcessorValue processor;
    RowState state = RowState::FileOnly;
    QVector<int> items;
};

// How a number is shown in its field, which is as precise as a file written
// from the form can be.
enum class Rounding { Significant10, Significant6, Decimals4 };

// Whether the number of a file's text and the processor's number agree:
// within single precision (relative 1e-6), or equal once the file's number
// is rounded as the field shows the processor's. A text that is no number
// never agrees.
bool numbers_agree(const QString &file_text, const QString &processor_text, Rounding rounding);
// Whether a file's text and the processor's value agree for `element`.
bool values_agree(const Element &element, const QString &file_text,
                  const ProcessorValue &processor);

// One row per element in file order; `processor` null compares nothing.
QVector<CompareRow> compare(const File &file, const QMap<QString, ProcessorValue> *processor);
int count_rows(const QVector<CompareRow> &rows, RowState state);
// The items of the rows that differ.
QSet<int> differing_items(const QVector<CompareRow> &rows);

} // namespace configuration
