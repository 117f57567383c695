#include "input_guards.h"
#include "live_page.h"
#include "mainwindow.h"
#include "plain_text.h"
#include "safe_file.h"
#include "screen_fit.h"
#include "ui_mainwindowclass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {
const char settings_file_name[] = "Settings.xml";
const char backup_file_name[] = "Settings.xml.bak";

QString color_element(int index)
{
    return QString::asprintf("plot_color%d", index);
}

bool is_preference(const QString &name)
{
    return name == "port" || name == "rate" || name.contains("plot_color") ||
           name == "window_geometry" || name == "window_maximized" || name == "history_folder";
}

// The longest text each element can need: a port is a path (PATH_MAX), a
// rate a few digits, a colour a name or #rrggbb. A longer text is no value
// of the element and is not used.
int longest_preference(const QString &name)
{
    if (name == "port")
        return input_guards::max_port_name_length;
    if (name == "rate")
        return 16;
    if (name == "history_folder")
        return input_guards::max_port_name_length; // a path as well
    return 64;                                     // a colour, a geometry, a yes or no
}

// "x,y,width,height": where the window's frame stood and how large its
// contents were. False for anything else.
bool parse_geometry(const QString &text, QRect *geometry)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    *geometry = QRect(v[0], v[1], v[2], v[3]);
    return true;
}

} // namespace

void MainWindow::reread_preferences_as_at_start()
{
    ProcessorSession *link = line_;
    line_ = nullptr;
    display_timer_->stop();
    read_preferences();
    display_timer_->start();
    line_ = link;
}

void MainWindow::apply_window_geometry(const QString &geometry, const QString &maximized)
{
    // The form's size unless a geometry was kept that is whole and still
    // on a screen (a screen since unplugged, a hand-edited file); bounded
    // by the screen either way.
    QRect kept;
    const bool usable = !geometry.isNull() && parse_geometry(geometry, &kept) &&
                        kept.width() >= 200 && kept.height() >= 150 && kept.width() <= 100000 &&
                        kept.height() <= 100000 && screen_fit::reachable(kept);
    if (!geometry.isNull() && !usable)
        qWarning("Settings.xml: the window geometry is not on any screen or not a geometry; "
                 "not used");
    if (usable) {
        const QPoint at = kept.topLeft();
        screen_fit::fit(this, kept.size(), &at);
    } else {
        screen_fit::fit(this, size());
    }
    if (maximized.trimmed() == QLatin1String("true"))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::read_preferences()
{
    QFile file(settings_file_name);
    // Only a regular file: a FIFO or a device put in its place would hold
    // the start up for ever.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        apply_window_geometry(QString(), QString());
        return;
    }

    // Only element names count, wherever they stand; a later element of the
    // same name replaces an earlier one.
    QMap<QString, QString> values;
    QString error;
    QString where = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (file.size() > input_guards::max_xml_file_size) {
        error =
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size);
    } else {
        const qint64 references = input_guards::count_entity_references(&file);
        QXmlStreamReader reader(&file);
        input_guards::read_next_guarded(reader, references);
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.isStartElement() && is_preference(reader.name().toString())) {
                const QString name = reader.name().toString();
                input_guards::read_next_guarded(reader, references);
                const QString text = reader.isCharacters() ? reader.text().toString() : QString();
                if (text.size() <= longest_preference(name))
                    values[name] = text;
                else
                    qWarning("Settings.xml: the %s text is longer than %d characters; not used",
                             qPrintable(name), longest_preference(name));
                // A nested start element must still be looked at itself.
                if (reader.isStartElement())
                    continue;
            }
            input_guards::read_next_guarded(reader, references);
        }
        if (reader.hasError()) {
            error = reader.errorString();
            where = QObject::tr("%1, line %2, column %3")
                        .arg(where)
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber());
        }
    }
    if (!error.isEmpty()) {
        // Written afresh at exit, so the damaged text is kept aside then: it
        // may hold a port or colours worth copying back by hand.
        preferences_damaged = true;
        qWarning("%s: %s", qPrintable(where), qPrintable(error));
        plain_text::message(this, QMessageBox::Critical, "Varolux::parseXML",
                            QObject::tr("%1:\n%2\n\nWhat was read before the error is used. "
                                        "When the program ends, the file is kept as %3 "
                                        "and a new one is written.")
                                .arg(where, error, backup_file_name),
                            QMessageBox::Ok);
    }

    if (values.contains("port")) {
        const QString port = values.value("port");
        int index = ui_->serialportList->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            index = add_device_port(port); // a device that is there, or tcp://
        if (index >= 0)
            ui_->serialportList->setCurrentIndex(index);
    }
    apply_window_geometry(values.value("window_geometry", QString()),
                          values.value("window_maximized"));
    if (values.contains("history_folder"))
        history_folder_ = values.value("history_folder").trimmed();
    if (values.contains("rate")) {
        const int index = ui_->baudrateList->findText(values.value("rate"),
                                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui_->baudrateList->setCurrentIndex(index);
    }
    // A missing or unreadable colour keeps the trace's default rather than
    // leaving the trace without a usable colour.
    for (int i = 0; i < TRACE_COUNT; ++i) {
        const QString name = color_element(i);
        if (!values.contains(name))
            continue;
        QColor color;
        color.setNamedColor(values.value(name));
        if (color.isValid())
            live_page().set_trace_color(i, color);
    }
}

void MainWindow::write_preferences()
{
    // Anything but a regular file in its place is left alone: a link (to a
    // file or nowhere) would have its target overwritten, a FIFO or device
    // would take the text. Looked at without following links.
    struct stat existing {};
    const bool exists = ::lstat(settings_file_name, &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        qWarning("Not writing %s: it is not a regular file", settings_file_name);
        return;
    }
    if (exists && preferences_damaged) {
        // A rename keeps the damaged file whole whatever its size; if even
        // that fails, it stays where it is rather than being overwritten.
        if (::rename(settings_file_name, backup_file_name) != 0 && errno != ENOENT) {
            qWarning("Not writing %s: it cannot be kept as %s (%s)", settings_file_name,
                     backup_file_name, qPrintable(qt_error_string(errno)));
            return;
        }
        preferences_damaged = false;
    }

    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("preferences");
    writer.writeStartElement("comm");
    writer.writeTextElement("port", selected_port());
    writer.writeTextElement("rate", ui_->baudrateList->currentText());
    writer.writeEndElement();
    writer.writeStartElement("plot");
    for (int i = 0; i < TRACE_COUNT; ++i)
        writer.writeTextElement(color_element(i), live_page().trace_color(i).name());
    writer.writeEndElement();
    // The frame's place and the contents' size in the normal state; a
    // maximised window comes back maximised over that.
    const bool maximized = isMaximized();
    const QRect normal = maximized ? normalGeometry() : geometry();
    const QPoint frame_at = maximized ? normal.topLeft() - (geometry().topLeft() - pos()) : pos();
    writer.writeStartElement("window");
    writer.writeTextElement("window_geometry", QStringLiteral("%1,%2,%3,%4")
                                                   .arg(frame_at.x())
                                                   .arg(frame_at.y())
                                                   .arg(normal.width())
                                                   .arg(normal.height()));
    writer.writeTextElement("window_maximized", maximized ? "true" : "false");
    writer.writeEndElement();
    if (!history_folder_.isEmpty()) {
        writer.writeStartElement("history");
        writer.writeTextElement("history_folder", history_folder_);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();

    // Written whole or not at all: a failed write leaves the previous file.
    QString error;
    if (!safe_file::replace(settings_file_name, text, &error))
        qWarning("%s", qPrintable(error));
}
