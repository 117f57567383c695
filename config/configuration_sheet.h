// A printable sheet of one meter's configuration: its identification and
// every setting by tab, with the date and the program's version. Made from a
// processor's values or from a configuration file alike.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;

struct SheetContent {
    QString source;                // where the values come from, e.g. "File /home/x/as-found.xml"
    QMap<QString, QString> values; // element name -> text as the tabs show it
    QString firmware;              // the processor's firmware revision; "" from a file
    QStringList notes;             // what the reader should know, e.g. items that did not answer
    // The processor's change history head ("SEQ:HASH") when the sheet is
    // made, or why there is none; "" leaves the line out.
    QString history_head;
};

class ProcessorSession;

// The head of the change history of the processor with `serial`, as the
// session's recorder keeps it ("SEQ:HASH"), or why there is none.
QString sheet_history_head(const ProcessorSession *session, const QString &serial);

// The caption a setting is printed with ("Fluid temp min", "KT0").
QString sheet_caption(const QString &element_name);

std::unique_ptr<QTextDocument> configuration_sheet(const SheetContent &content,
                                                   const QDateTime &printed);

// The pieces a sheet is made of, for other printed records of a meter (a
// proving report) that should look like it: a caption/value table, two
// pairs to a row; a text as a table cell (never markup); the document in
// the sheet's font.
QString sheet_pairs_table(const QVector<QPair<QString, QString>> &pairs);
QString sheet_cell(const QString &text);
std::unique_ptr<QTextDocument> sheet_document(const QString &html);

// Lays the sheet out on `device`'s pages and paints it there.
void print_sheet(QTextDocument *sheet, QPagedPaintDevice *device);

// Writes the sheet as a PDF file (A4), replacing `path` only when all of it
// was written; false with the system's reason otherwise. The file is titled
// as the document is (QTextDocument::DocumentTitle).
bool write_sheet_pdf(QTextDocument *sheet, const QString &path, QString *error);

// The program's name and version as the sheet gives them.
QString program_version_text();
