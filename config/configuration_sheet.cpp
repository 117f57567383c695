#include "configuration_sheet.h"

#include "config_elements.h"
#include "configuration_snapshot.h"
#include "file_errors.h"
#include "safe_file.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <cerrno>

namespace {

// Captions of the identification, which heads the sheet in place of the
// Main tab.
struct Identification {
    const char *element; // nullptr: the firmware revision, which no file holds
    const char *caption;
};

constexpr Identification identification[] = {
    {"tag_number", "Tag number"},
    {"Serial_Number", "Serial number"},
    {"Model_Number", "Model number"},
    {"Meter_Type", "Meter type"},
    {"Processor_Serial_Number", "Processor serial number"},
    {"Amplifier_Serial_Number", "Amplifier serial number"},
    {"Calibration_Date", "Calibration date"},
    {"rs485_id", "RS-485 id"},
    {nullptr, "Firmware revision"},
};

// Settings per row of a section's table: two caption/value pairs.
constexpr int PAIRS_PER_ROW = 2;
// The section that starts the second page.
constexpr int DENSITY_SECTION = 3;

QString cell(const QString &text)
{
    return text.toHtmlEscaped();
}

// A table of caption/value pairs, two pairs to a row, so that all settings
// fit on one or two pages.
QString pairs_table(const QVector<QPair<QString, QString>> &pairs)
{
    QString html =
        QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"0\">");
    for (int i = 0; i < pairs.size(); i += PAIRS_PER_ROW) {
        html += QStringLiteral("<tr>");
        for (int k = i; k < i + PAIRS_PER_ROW; ++k) {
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

QString program_version_text()
{
    return QObject::tr("Varolux Processor Software, Version %1")
        .arg(QLatin1String(VAROLUX_VERSION));
}

QString sheet_caption(const QString &element_name)
{
    for (const Identification &id : identification)
        if (id.element && element_name == QLatin1String(id.element))
            return QObject::tr(id.caption);

    // The density coefficients go by their symbols.
    static const QRegularExpression coefficient(
        QStringLiteral("^(k[0-2]|ktv|kt[0-9]+|tref|kpv|kp[0-3]|pref|ktn[0-2]|tc|dr)$"));
    if (coefficient.match(element_name).hasMatch())
        return element_name.toUpper();

    QStringList words;
    for (QString word : element_name.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("lcd"))
            continue;
        if (word.compare(QLatin1String("k0"), Qt::CaseInsensitive) == 0)
            word = QStringLiteral("K0");
        else if (word == QLatin1String("4ma"))
            word = QStringLiteral("4 mA");
        else if (word == QLatin1String("20ma"))
            word = QStringLiteral("20 mA");
        else if (word == QLatin1String("corr"))
            word = QObject::tr("correction");
        else
            // "aux1" -> "aux 1", "screen2" -> "screen 2"
            word.replace(QRegularExpression(QStringLiteral("([a-z])([0-9]+)$")),
                         QStringLiteral("\\1 \\2"));
        words << word;
    }
    QString caption = words.join(QLatin1Char(' '));
    if (!caption.isEmpty())
        caption[0] = caption[0].toUpper();
    return caption;
}

std::unique_ptr<QTextDocument> configuration_sheet(const SheetContent &content,
                                                   const QDateTime &printed)
{
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>%1</h2>").arg(QObject::tr("Configuration Sheet"));
    html +=
        QStringLiteral("<p>%1<br>%2<br>%3</p>")
            .arg(cell(content.source),
                 cell(QObject::tr("Printed %1")
                          .arg(QLocale::c().toString(printed, QStringLiteral("MM/dd/yyyy HH:mm")))),
                 cell(program_version_text()));
    for (const QString &note : content.notes)
        html += QStringLiteral("<p style=\"color:#b00000;\"><b>%1</b></p>").arg(cell(note));

    QVector<QPair<QString, QString>> ident;
    for (const Identification &id : identification) {
        if (!id.element) {
            if (!content.firmware.isEmpty())
                ident.append({QObject::tr(id.caption), content.firmware});
            continue;
        }
        ident.append({QObject::tr(id.caption), content.values.value(QLatin1String(id.element))});
    }
    html +=
        QStringLiteral("<h3 style=\"margin-top:12px;\">%1</h3>").arg(QObject::tr("Identification"));
    html += pairs_table(ident);

    const QVector<ConfigSection> &sections = config_sections();
    for (int s = 1; s < sections.size(); ++s) { // Main is the identification
        QVector<QPair<QString, QString>> pairs;
        for (const ConfigElement &element : sections[s].elements) {
            const QString name = QString::fromLatin1(element.name);
            pairs.append({sheet_caption(name), content.values.value(name)});
        }
        // Two pages of about equal length: identification, inputs and
        // outputs; then the coefficients and the rest. No heading is left
        // alone at the foot of a page, on A4 or Letter alike.
        const QString style = s == DENSITY_SECTION ? QStringLiteral("page-break-before:always;")
                                                   : QStringLiteral("margin-top:12px;");
        html += QStringLiteral("<h3 style=\"%1\">%2</h3>").arg(style, cell(settings_tab_title(s)));
        html += pairs_table(pairs);
    }
    html += QStringLiteral("</body></html>");

    auto sheet = std::make_unique<QTextDocument>();
    QFont font = sheet->defaultFont();
    font.setPointSizeF(8.5);
    sheet->setDefaultFont(font);
    sheet->setDocumentMargin(0);
    sheet->setHtml(html);
    return sheet;
}

void print_sheet(QTextDocument *sheet, QPagedPaintDevice *device)
{
    sheet->print(device);
}

bool write_sheet_pdf(QTextDocument *sheet, const QString &path, QString *error)
{
    QString target;
    if (!safe_file::user_target(path, &target, error))
        return false;
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(program_version_text());
        pdf.setTitle(QObject::tr("Configuration Sheet"));
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        print_sheet(sheet, &pdf);
    } // the writer finishes the document when it goes
    errno = 0;
    const bool flushed = file.flush();
    const int flush_errno = errno;
    if (!flushed || file.error() != QFileDevice::NoError) {
        *error = file_errors::reason(file, flush_errno);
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
