// Text from outside the program (files, Settings.xml, port names) shows as
// it is, never as markup; and every save of a file the user names treats a
// symbolic link alike: it writes the link's target, and refuses a link that
// leads nowhere.
#include "compare_dialog.h"
#include "comparison.h"
#include "config_test_support.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "configuration_sheet.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "recorder.h"
#include "simulated_processor.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace config_test;

namespace {

// What a user reads of `text` in a widget of `format`: markup is rendered,
// plain text is shown as it is. Widgets left to guess (AutoText) take
// anything that looks like markup for markup.
QString as_seen(const QString &text, Qt::TextFormat format)
{
    // RichText always renders and PlainText never does; AutoText renders only when
    // Qt::mightBeRichText says so. For example, MARKUP in an AutoText widget is taken for markup,
    // so the user reads "X1" and the later contains(MARKUP) check fails.
    const bool markup =
        format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text;
    // Rendering through a QTextDocument drops the tags, as the screen would, and leaves only the
    // text the user reads.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The tooltip `widget` shows when the mouse rests at `pos`, as the user
// reads it.
QString tooltip_seen(QWidget *widget, const QPoint &pos)
{
    // Hiding any earlier tooltip first makes isVisible below reflect only this help event.
    QToolTip::hideText();
    // A ToolTip help event at `pos`, with its global position mapped from the widget, is what a
    // resting mouse would send.
    QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &help);
    // No tooltip gives an empty string, so the caller's final contains() check fails.
    if (!QToolTip::isVisible())
        return QString();
    // QToolTip guesses the format of its text, hence AutoText.
    return as_seen(QToolTip::text(), Qt::AutoText);
}

// The label's own format decides whether its text is rendered.
QString label_seen(const QLabel *label)
{
    return as_seen(label->text(), label->textFormat());
}

// Settings.xml lands in the work folder made current by initTestCase. The port is escaped so the
// XML stays well formed and its reader gets back the raw text, markup included.
void write_settings(const QString &port)
{
    QFile file(QStringLiteral("Settings.xml"));
    // Truncate keeps no tail of an earlier, longer file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray xml = "<preferences><comm><port>" + port.toHtmlEscaped().toUtf8() +
                           "</port><rate>115200</rate></comm></preferences>\n";
    // Checks that every byte was written.
    QCOMPARE(file.write(xml), qint64(xml.size()));
}

constexpr int LINK_TIMEOUT_MS = 60000;

// Markup that would show as bold; shown as it is, the tags stay visible.
const QString MARKUP = QStringLiteral("<b>X1</b>");

} // namespace

// Each test gets a fresh simulator and window from init, and cleanup drops the window before
// stopping the simulator.
class TestOutsideText : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    QString path(const QString &name) const { return work_dir.filePath(name); }

    void set_factory() { w->enter_level(0); }

    // A configuration file as the window saves it, with `element` set to
    // `text`.
    QString file_with(const QString &name, const QString &element, const QString &text)
    {
        // The window saves its configuration to saved.xml through the injected dialog. Each
        // `element` holding only text is given `text`, escaped so the reader returns it raw. An
        // empty result means the save timed out or the element was not found, which is why callers
        // check for a non-empty path.
        const QString saved = path("saved.xml");
        w->configuration().save_file_dialog = [saved] { return saved; };
        w->configuration().save_configuration();
        // The save runs asynchronously; the file is complete only once save_running() turns false.
        if (!QTest::qWaitFor([this] { return !w->configuration().save_running(); },
                             LINK_TIMEOUT_MS))
            return QString();
        QString xml = QString::fromUtf8(file_bytes(saved));
        // [^<]* matches only an element with plain text content, not one with child elements.
        const QRegularExpression pattern(QStringLiteral("<%1>[^<]*</%1>").arg(element));
        if (!xml.contains(pattern))
            return QString();
        xml.replace(pattern, QStringLiteral("<%1>%2</%1>").arg(element, text.toHtmlEscaped()));
        const QString file = path(name);
        write_file(file, xml.toUtf8());
        return file;
    }

private slots:
    // Relative files such as Settings.xml go into the temporary folder, not the folder the test
    // was started from.
    void initTestCase()
    {
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    void init() { start_on_simulator(sim, w); }

    // A tooltip left visible would make the next tooltip_seen report an earlier text.
    void cleanup()
    {
        QToolTip::hideText();
        w.reset();
        sim->stop();
        sim.reset();
    }

    // ---- outside text ----

    void outsideTextShowsAsItIs_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("refused field's tooltip quoting the file") << "refused field";
        QTest::newRow("comparison cell's tooltip") << "comparison cell";
        QTest::newRow("port of Settings.xml in the status line") << "status line";
        QTest::newRow("port of Settings.xml in the status line's tooltip") << "status tooltip";
        QTest::newRow("file name in the load's question") << "load question";
    }

    // Each branch puts markup into one place and stores in `seen` what the user reads there. The
    // final check passes only if the tags stay visible.
    void outsideTextShowsAsItIs()
    {
        QFETCH(QString, where);
        QString seen;
        QString expected = MARKUP;
        if (where == "refused field") {
            set_factory();
            const QString file = file_with("refused.xml", "rs485_id", MARKUP);
            QVERIFY(!file.isEmpty());
            // Answers any message box the refused load raises, so the load does not block.
            BoxAnswerer boxes;
            w->configuration().load_file_dialog = [file] { return file; };
            w->configuration().load_configuration();
            QVERIFY(link_idle(*w));
            QLineEdit *field = w->ui()->rs485_id;
            // The raw tooltip is checked first, so a failure tells a missing quote apart from a
            // rendered one.
            QVERIFY2(field->toolTip().contains(MARKUP), qPrintable(field->toolTip()));
            seen = tooltip_seen(field, field->rect().center());
        } else if (where == "comparison cell") {
            // This file is read directly and compared against the window's configuration; its
            // tag_number should show as a cell in the file column.
            const QString file = file_with("compare.xml", "tag_number", MARKUP);
            QVERIFY(!file.isEmpty());
            configuration::File configuration;
            configuration::ReadError error;
            QVERIFY2(configuration::read(file, &configuration, &error),
                     qPrintable(error.located()));
            CompareDialog dialog(w->configuration(), configuration);
            dialog.show();
            dialog.start();
            QVERIFY(QTest::qWaitFor([&dialog] { return !dialog.reading(); }, LINK_TIMEOUT_MS));
            QTableWidget *table = dialog.table();
            QTableWidgetItem *cell = nullptr;
            // The loop stops at the first cell whose text is exactly MARKUP.
            for (int r = 0; r < table->rowCount() && !cell; ++r) {
                QTableWidgetItem *item = table->item(r, CompareDialog::FileColumn);
                if (item && item->text() == MARKUP)
                    cell = item;
            }
            QVERIFY(cell);
            // Scrolling makes visualItemRect fall inside the viewport. Item views take tooltip
            // events on their viewport, so the event goes there.
            table->scrollToItem(cell);
            seen = tooltip_seen(table->viewport(), table->visualItemRect(cell).center());
        } else {
            // A port that does not exist, named by Settings.xml: it is
            // waited for, and the status line says so.
            const QString port = "/dev/" + MARKUP;
            // The old window is destroyed before Settings.xml is rewritten, and the new window
            // starts with the file in place.
            w.reset();
            write_settings(port);
            w.reset(new MainWindow);
            auto *label = w->findChild<QLabel *>(QStringLiteral("connection_state"));
            QVERIFY(label);
            // Waits up to 10 s for the raw label text to name the port; how it reads is checked
            // afterwards.
            QTRY_VERIFY_WITH_TIMEOUT(label->text().contains(port), 10000);
            if (where == "status line") {
                seen = label_seen(label);
            } else if (where == "status tooltip") {
                seen = tooltip_seen(label, label->rect().center());
            } else {
                // A file name cannot hold the "/" of a closing tag.
                expected = QStringLiteral("<b>X1");
                const QString file = path(expected + ".xml");
                write_file(file, "<configuration/>");
                QString informative;
                // Returning false lets anything that is not a message box pass. The informative
                // label is found by Qt's internal object name, and the box is answered No.
                ModalDriver driver([&informative](QWidget *modal) {
                    auto *box = qobject_cast<QMessageBox *>(modal);
                    if (!box)
                        return false;
                    auto *label = box->findChild<QLabel *>("qt_msgbox_informativelabel");
                    // A missing label leaves `informative` empty, so the final check fails.
                    informative = label ? label_seen(label) : QString();
                    box->button(QMessageBox::No)->click();
                    return true;
                });
                w->enter_level(0);
                w->configuration().load_file_dialog = [file] { return file; };
                w->configuration().load_configuration();
                QVERIFY(driver.done());
                seen = informative;
            }
        }
        // contains() rather than equality, because the markup sits inside longer sentences.
        QVERIFY2(seen.contains(expected), qPrintable(seen));
    }

    // A Settings.xml port text longer than any path is not used: the status
    // line never carries it.
    void overlongPortTextIsNotUsed()
    {
        // A port of "/dev/" plus 100000 characters.
        const QString port = "/dev/" + QString(100000, QLatin1Char('x'));
        w.reset();
        write_settings(port);
        w.reset(new MainWindow);
        auto *label = w->findChild<QLabel *>(QStringLiteral("connection_state"));
        QVERIFY(label);
        // Nothing should appear, so there is no condition to wait for; a fixed pause with event
        // processing gives the window time to show whatever it would.
        QTest::qWait(200);
        QCoreApplication::processEvents();
        // Prints only the length on failure, not 100000 characters.
        QVERIFY2(label->text().size() < 5000, qPrintable(QString::number(label->text().size())));
        QVERIFY(w->selected_port().size() < 5000);
    }

    // ---- symbolic links the user names ----

    void savesFollowLinksAndRefuseDanglingOnes_data()
    {
        // Six saves, each with a link to an existing file and a dangling link: twelve rows.
        QTest::addColumn<QString>("save");
        QTest::addColumn<bool>("dangling");
        for (const char *save : {"configuration", "pdf sheet", "processor snapshot", "recording",
                                 "traffic", "trend"}) {
            QTest::newRow(qPrintable(QString("%1, link to a file").arg(save))) << save << false;
            QTest::newRow(qPrintable(QString("%1, dangling link").arg(save))) << save << true;
        }
    }

    void savesFollowLinksAndRefuseDanglingOnes()
    {
        QFETCH(QString, save);
        QFETCH(bool, dangling);
        // Because the target is in another folder, a stray file written beside the link shows in
        // the final listing of the work folder.
        QTemporaryDir other; // the target lives in another folder
        QVERIFY(other.isValid());
        const QString target = other.filePath("target.out");
        // For a dangling row the target is never written, so the link leads nowhere.
        if (!dangling)
            write_file(target, "old");
        const QString link = path("link.out");
        // Removes the previous row's link, since QFile::link does not replace an existing one.
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));

        bool ok = false;
        QString error;
        std::unique_ptr<BoxAnswerer> boxes;
        // Configuration saves report failure only through message boxes, so success means no box
        // was seen and the error is their joined texts.
        if (save == "configuration") {
            boxes.reset(new BoxAnswerer);
            boxes->answer = QMessageBox::Ok;
            w->configuration().save_file_dialog = [link] { return link; };
            w->configuration().save_configuration();
            QVERIFY(QTest::qWaitFor([this] { return !w->configuration().save_running(); },
                                    LINK_TIMEOUT_MS));
            ok = boxes->seen.isEmpty();
            error = boxes->texts().join('\n');
        } else if (save == "pdf sheet") {
            QTextDocument sheet;
            sheet.setPlainText("sheet");
            ok = write_sheet_pdf(&sheet, link, &error);
        } else if (save == "processor snapshot") {
            ok = configuration::write(link, {{"tag_number", "T1"}}, &error);
        } else if (save == "recording") {
            // The recorder writes into the file and stream given here; flushing and closing them
            // lets the target's bytes be read below.
            QFile file;
            QTextStream stream;
            Recorder recorder(file, stream);
            recorder.set_columns({{0, "Density", "gr / cm^3"}});
            ok = recorder.open(link, &error);
            if (file.isOpen()) {
                stream.flush();
                file.close();
            }
        } else if (save == "traffic") {
            TrafficView view(w->line());
            ok = view.save_to(link, &error);
        } else if (save == "trend") {
            TrendView view;
            view.resize(400, 300);
            view.show();
            // The view must be exposed before saving, so there is something painted to save.
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            ok = view.save_png(link, &error);
        }

        // The link stays a link to the same place, whatever happened.
        QVERIFY(QFileInfo(link).isSymLink());
        // A save that replaced the link with a regular file, or re-pointed it, fails here.
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        // A dangling link must fail, must not create the target, and the error must name the link
        // in native separators and say it does not exist.
        if (dangling) {
            QVERIFY2(!ok, "a dangling link was written through");
            QVERIFY2(!QFileInfo::exists(target), "the link's target was created");
            QVERIFY2(error.contains(QDir::toNativeSeparators(link)), qPrintable(error));
            QVERIFY2(error.contains("does not exist"), qPrintable(error));
        } else {
            QVERIFY2(ok, qPrintable(error));
            // The target was overwritten: it no longer holds "old" and is not empty.
            QVERIFY(file_bytes(target) != "old");
            QVERIFY(!file_bytes(target).isEmpty());
        }
        // No file of the save was left beside the link.
        QCOMPARE(QDir(work_dir.path()).entryList({"link.out*"}, QDir::AllEntries | QDir::System),
                 QStringList{"link.out"});
    }
};

QTEST_MAIN(TestOutsideText)
#include "test_outside_text.moc"
