// A configuration file without a window: its 104 elements in file order,
// the texts a freshly started window would show for them once the
// processor's items have arrived, and the file itself, byte for byte as
// the window's Save Configuration writes it.
#pragma once

#include <QMap>
#include <QString>
#include <QVector>
#include <functional>

class ItemStore;

namespace configfile {

struct Element {
    const char *section; // tab element
    const char *name;    // element name as written
    QVector<int> items;  // the items it is read from (empty: not held by the processor)
};

// The meter type the window shows for code `code` ("M714"); "" for none.
QString meter_type_name(int code);

// A written value as the window shows it: `rendered` is the value as the
// item's type renders it. An enumerated value (the meter type, an alarm's
// source) is named as its combo shows it; a measured value, and a range or
// limit of one, gets the unit the processor holds it in. `known` gives the
// processor's text of another item (null when it was not read), for the
// limits whose unit follows their alarm's source.
struct ShownValue {
    QString text;
    QString unit; // "" where the value has none (text, enumerations, gravities)
};
ShownValue shown_value(int id, const QString &rendered, const std::function<QString(int)> &known);

// Every element in file order.
const QVector<Element> &elements();
// The tab elements in file order.
const QStringList &sections();
// The element whose name is `name` in any letter case, or nullptr.
const Element *find_element(const QString &name);

// Every item a configuration save reads, in the window's read order.
QVector<int> save_items();

// The element texts a fresh window writes once `store` holds every item of
// save_items() as the processor sent it.
QMap<QString, QString> render(ItemStore &store);
// The same in the units `reference` (a file's element texts) chooses,
// where the window offers them for the value.
QMap<QString, QString> render(ItemStore &store, const QMap<QString, QString> &reference);

// The elements whose texts are the processor's values (not the unit
// choices or the calibration densities, which it does not hold).
bool holds_value(const Element &element);
// Whether a file's text and the processor's agree: the same text, the same
// boolean, or numbers equal within single precision.
bool texts_agree(const QString &file_text, const QString &processor_text);

// The items and wire texts a file's element texts come to, for the
// elements in `names`, with the processor's `store` supplying what the
// file does not (the output records' current limits). An element whose
// text cannot be written gets its reason in *refusals.
struct ItemWrite {
    int id;
    QString wire;
    QString element;
};
QVector<ItemWrite> writes_for(const QMap<QString, QString> &file, const QStringList &names,
                              ItemStore &store, QStringList *refusals);

// XML 1.0 cannot carry most control characters, not even as character
// references, and a writer that meets one fails the whole file. A device
// text may hold one (a tag typed on the processor's keypad); each such
// character is written as U+FFFD, which marks the loss and which a Save
// refuses should the file be loaded again, rather than a space that would
// quietly become the processor's text. A lone surrogate likewise.
QString xml_safe(QString text);

// The file for `values` (element name -> text; missing names empty), as
// the window writes it.
QByteArray file_bytes(const QMap<QString, QString> &values);

// Writes the file whole or not at all. False with the reason otherwise.
bool write_file(const QString &path, const QMap<QString, QString> &values, QString *error);

// Reads a configuration file as the window loads one: names in any letter
// case wherever they stand, the last of a name wins. False with the
// reason (and where) for a file that cannot be opened or does not parse.
bool read_file(const QString &path, QMap<QString, QString> *values, QString *error);

} // namespace configfile
