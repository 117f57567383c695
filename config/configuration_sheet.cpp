/*
 * Builds a configuration sheet as HTML inside a QTextDocument, then prints it to a paged device or
 * writes it as an A4 PDF. configuration_sheet assembles the heading block, the identification
 * taken from the Main rows, and one caption/value table per later section. Each table comes from
 * pairs_table, and every text passes through cell. sheet_document applies the sheet's font and
 * margin. write_sheet_pdf prints through a QSaveFile, so the target is replaced only after the
 * whole PDF has been flushed and committed.
 */
#include "configuration_sheet.h"

#include "change_recorder.h"
#include "elements.h"
#include "field_table.h"
#include "file_errors.h"
#include "safe_file.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cerrno>

namespace {

// Settings per row of a section's table: two caption/value pairs.
constexpr int PAIRS_PER_ROW = 2;
// The section that starts the second page.
constexpr int DENSITY_SECTION = 3;

QString cell(const QString &text)
{
    // Escaping keeps a caption or value such as "a<b" as text, so nothing the values hold becomes
    // markup.
    return text.toHtmlEscaped();
}

// A table of caption/value pairs, two pairs to a row, so that all settings
// fit on one or two pages.
QString pairs_table(const QVector<QPair<QString, QString>> &pairs)
{
    QString html =
        QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">");
    // Steps by PAIRS_PER_ROW: five pairs make rows starting at 0, 2 and 4, and the last row holds
    // pair 4 and one blank pair.
    for (int i = 0; i < pairs.size(); i += PAIRS_PER_ROW) {
        html += QStringLiteral("<tr>");
        for (int k = i; k < i + PAIRS_PER_ROW; ++k) {
            // A short final row is padded with blank cells, so every row keeps four columns whose
            // widths (27+23+27+23) add up to 100 percent.
            if (k < pairs.size())
                html += QStringLiteral("<td width=\"27%\" style=\"color:#444444;\">%1</td>"
                                       "<td width=\"23%\"><b>%2</b></td>")
                            .arg(cell(pairs[k].first), cell(pairs[k].second));
            else
                html +=
                    QStringLiteral("<td width=\"27%\">&nbsp;</td><td width=\"23%\">&nbsp;</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

} // namespace

QString sheet_pairs_table(const QVector<QPair<QString, QString>> &pairs)
{
    return pairs_table(pairs);
}

QString sheet_cell(const QString &text)
{
    return cell(text);
}

std::unique_ptr<QTextDocument> sheet_document(const QString &html)
{
    auto sheet = std::make_unique<QTextDocument>();
    QFont font = sheet->defaultFont();
    // The document gets an 8.5 point font and no margin of its own; the paper margin is left to
    // the paged device, such as the 15 mm that write_sheet_pdf sets.
    font.setPointSizeF(8.5);
    sheet->setDefaultFont(font);
    sheet->setDocumentMargin(0);
    sheet->setHtml(html);
    return sheet;
}

QString program_version_text()
{
    return QObject::tr("Varolux Processor Software, Version %1")
        .arg(QLatin1String(VAROLUX_VERSION));
}

QString sheet_history_head(const ProcessorSession *session, const QString &serial)
{
    // Without a recorder the result is empty, which configuration_sheet takes as leaving the
    // history line out. A blank serial gives a note instead of a lookup.
    const history::ChangeRecorder *recorder = history::ChangeRecorder::of(session);
    if (!recorder)
        return QString();
    if (serial.trimmed().isEmpty())
        return QObject::tr("none (no serial number)");
    const history::Head head = recorder->store().head(serial.trimmed());
    return head.valid() ? head.text()
                        : QObject::tr("none (no history of %1 in %2)")
                              .arg(serial.trimmed(), recorder->store().folder());
}

QString sheet_caption(const QString &element_name)
{
    const char *caption = fields::sheet_caption_of(element_name);
    // An element without a sheet caption is printed under its element name.
    return caption ? QObject::tr(caption) : element_name;
}

std::unique_ptr<QTextDocument> configuration_sheet(const SheetContent &content,
                                                   const QDateTime &printed)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>%1</h2>").arg(QObject::tr("Configuration Sheet"));
    // The C locale and a fixed pattern keep the printed stamp the same whatever the user's locale,
    // with two-digit month and day and a 24-hour clock.
    html +=
        QStringLiteral("<p>%1<br>%2<br>%3</p>")
            .arg(cell(content.source),
                 cell(QObject::tr("Printed %1")
                          .arg(QLocale::c().toString(printed, QStringLiteral("MM/dd/yyyy HH:mm")))),
                 cell(program_version_text()));
    if (!content.history_head.isEmpty())
        html += QStringLiteral("<p>%1</p>")
                    .arg(cell(QObject::tr("Change history head: %1").arg(content.history_head)));
    for (const QString &note : content.notes)
        html += QStringLiteral("<p style=\"color:#b00000;\"><b>%1</b></p>").arg(cell(note));

    // The identification heads the sheet in place of the Main tab.
    QVector<QPair<QString, QString>> ident;
    for (const fields::SheetRow &row : fields::sheet_rows(fields::MAIN)) {
        if (!row.element) { // the firmware revision, which no file holds
            // The firmware row appears only when a firmware revision is known, so a sheet made
            // from a file has no empty firmware row.
            if (!content.firmware.isEmpty())
                ident.append({QObject::tr(row.caption), content.firmware});
            continue;
        }
        // A name missing from values prints an empty value rather than dropping the row.
        ident.append({QObject::tr(row.caption), content.values.value(QLatin1String(row.element))});
    }
    html +=
        QStringLiteral("<h3 style=\"margin-top:12px;\">%1</h3>").arg(QObject::tr("Identification"));
    html += pairs_table(ident);

    for (int s = fields::INPUT; s < fields::TAB_COUNT; ++s) { // Main is the identification
        QVector<QPair<QString, QString>> pairs;
        for (const fields::SheetRow &row : fields::sheet_rows(s))
            pairs.append(
                {QObject::tr(row.caption), content.values.value(QString::fromLatin1(row.element))});
        // Two pages of about equal length: identification, inputs and
        // outputs; then the coefficients and the rest. No heading is left
        // alone at the foot of a page, on A4 or Letter alike.
        const QString style = s == DENSITY_SECTION ? QStringLiteral("page-break-before:always;")
                                                   : QStringLiteral("margin-top:12px;");
        html += QStringLiteral("<h3 style=\"%1\">%2</h3>")
                    .arg(style, cell(configuration::section_title(s)));
        html += pairs_table(pairs);
    }
    html += QStringLiteral("</body></html>");
    auto sheet = sheet_document(html);
    // A blank or missing serial gives the plain title, and write_sheet_pdf also uses this title
    // for the PDF.
    const QString serial = content.values.value(QStringLiteral("Serial_Number")).trimmed();
    sheet->setMetaInformation(
        QTextDocument::DocumentTitle,
        serial.isEmpty() ? QObject::tr("Configuration Sheet")
                         : QObject::tr("Configuration Sheet, serial number %1").arg(serial));
    return sheet;
}

void print_sheet(QTextDocument *sheet, QPagedPaintDevice *device)
{
    sheet->print(device);
}

bool write_sheet_pdf(QTextDocument *sheet, const QString &path, QString *error)
{
    QString target;
    // user_target chooses the actual file and may refuse with its own error, in which case nothing
    // is opened.
    if (!safe_file::user_target(path, &target, error))
        return false;
    QSaveFile file(target);
    // errno is cleared before each file call, so file_errors::reason sees only the error number of
    // that call.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    {
        // The writer lives in its own scope so that it is destroyed, and its output complete,
        // before the file is flushed and checked.
        QPdfWriter pdf(&file);
        pdf.setCreator(program_version_text());
        const QString title = sheet->metaInformation(QTextDocument::DocumentTitle);
        pdf.setTitle(title.isEmpty() ? QObject::tr("Configuration Sheet") : title);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        print_sheet(sheet, &pdf);
    } // the writer finishes the document when it goes
    errno = 0;
    const bool flushed = file.flush();
    const int flush_errno = errno;
    if (!flushed || file.error() != QFileDevice::NoError) {
        *error = file_errors::reason(file, flush_errno);
        // cancelWriting followed by commit discards the temporary file and leaves any file at the
        // target as it was; false is still returned.
        file.cancelWriting();
        file.commit();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    return true;
}
