// The elements of a configuration file: which widget each setting comes
// from and goes back to, grouped by the tab element that holds it, in the
// order in which they are written.
#pragma once

#include "field_table.h"

#include <QString>
#include <QVector>

class FieldProvenance;
class QIODevice;
class QWidget;

// The elements, their kinds and their file order come from the field table.
using fields::config_sections;
using fields::ConfigElement;
using fields::ConfigSection;
using fields::ConfigValueKind;

// The element whose lower-case name is `lower_name`, or nullptr.
const ConfigElement *find_config_element(const QString &lower_name);

// The form widget an element belongs to (nullptr if the form has none).
QWidget *config_element_widget(const QWidget *window, const ConfigElement &element);

// The text written for an element from the widget's current state.
QString config_element_value(const QWidget *window, const ConfigElement &element);

// Puts an element text into its widget the way loading a file does.
// Returns false, with the reason, when the widget could not take the text
// and was left as it was (a date that is no date, a text longer than the
// field and its item hold).
bool apply_config_element(const QWidget *window, const ConfigElement &element, const QString &text,
                          QString *refusal = nullptr);

// Puts a file's value into its widget as the user's own entry: taken, it
// counts as typed; refused, the widget keeps what it showed, marked with
// the reason, and that is no value to write back either. Returns false with
// the reason when refused.
bool take_config_value(const QWidget *window, FieldProvenance *provenance,
                       const ConfigElement &element, const QString &text, QString *refusal);

// The element that is loaded into and written from the form widget named
// `widget`, or nullptr.
const ConfigElement *config_element_of_widget(const QString &widget);

// One element of a configuration file as it stands there.
struct ConfigFileValue {
    const ConfigElement *element;
    QString text;
};

// Why a configuration file could not be read: the reader's text, and where
// it stopped (line 0 when the file was refused before it was parsed).
struct ConfigReadError {
    QString text;
    qint64 line = 0;
    qint64 column = 0;
    // The text with the line and column, when there are any.
    QString located() const;
};

// Reads every element of a configuration file that this program knows, in
// document order, before anything of it is used, so that a file that breaks
// off half way gives nothing. Names count in any letter case and wherever
// they stand. Returns false on a parse error or a file too large to be one.
bool read_config_values(QIODevice *file, QVector<ConfigFileValue> *values, ConfigReadError *error);
