// The configuration sheet of Print Configuration and Export PDF, made from
// the simulated processor and from a file without a processor, offscreen.
#include "change_recorder.h"
#include "comparison.h"
#include "config_test_support.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "configuration_sheet.h"
#include "history_store.h"
#include "link_check.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <cctype>
#include <memory>

using namespace config_test;

namespace {

constexpr int LINK_TIMEOUT_MS = 60000;

// Pages of a PDF file: its page objects (not the page tree, "/Pages").
int pdf_pages(const QByteArray &pdf)
{
    const QByteArray key("/Type /Page");
    int pages = 0;
    for (int at = pdf.indexOf(key); at >= 0; at = pdf.indexOf(key, at + 1))
        if (!std::isalpha(static_cast<unsigned char>(pdf.at(at + key.size()))))
            ++pages;
    return pages;
}

// Answers the question whether the sheet is the processor's or a file's.
std::unique_ptr<ModalDriver> answer_source(const QString &button_text)
{
    return std::make_unique<ModalDriver>([button_text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == button_text) {
                button->click();
                return true;
            }
        }
        return false;
    });
}

} // namespace

class TestSheetConfiguration : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    QString path(const QString &name) const { return work_dir.filePath(name); }
    ConfigurationCommands *commands() const { return w->findChild<ConfigurationCommands *>(); }

    void disconnect_processor()
    {
        w->line()->open_port(path("no-such-port"));
        QVERIFY(!w->line()->port_open());
    }

    // A file of a few settings, written as "Save processor as…" writes one.
    QString as_left_file()
    {
        const QString file = path("as-left.xml");
        QString error;
        const QMap<QString, QString> values{{"tag_number", "TAG-AS-LEFT"},
                                            {"Serial_Number", "SN-4711"},
                                            {"Meter_Type", "JDL"},
                                            {"k0", "-1.5"},
                                            {"tube_freq_max", "2750"}};
        if (!configuration::write(file, values, &error))
            qWarning("%s", qPrintable(error));
        return file;
    }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(work_dir.isValid());
        QVERIFY(QDir::setCurrent(work_dir.path()));
    }

    void init() { start_on_simulator(sim, w); }

    void cleanup()
    {
        w.reset();
        sim->stop();
        sim.reset();
    }

    // The processor's sheet names the meter as the processor knows it,
    // with the date and the program's version, and every settings tab.
    void the_processor_sheet_names_the_meter()
    {
        // A change on record: the sheet carries the history's head as it is
        // after it, for a later verify-history --head.
        auto *recorder = history::ChangeRecorder::of(w->line());
        QVERIFY(recorder);
        QSignalSpy recorded(recorder, &history::ChangeRecorder::setRecorded);
        w->line()->write(179, "1.0025");
        w->line()->read(179, 2);
        QVERIFY(recorded.wait(LINK_TIMEOUT_MS));
        const history::Head head = recorder->store().head(QStringLiteral("SN-58311"));
        QVERIFY(head.valid());

        SheetContent content;
        auto driver = answer_source("Processor");
        QVERIFY(commands()->collect_sheet("Export PDF", &content));
        QVERIFY(driver->done());
        content.history_head = sheet_history_head(w->line(), "SN-58311");
        QCOMPARE(content.history_head, head.text());
        const auto sheet =
            configuration_sheet(content, QDateTime(QDate(2024, 5, 6), QTime(10, 30)));
        const QString text = sheet->toPlainText();
        for (const QString &expected :
             {QString("Processor on ") + sim->device_path(), QString("QRX-M714"),
              QString("SN-58311"), QString("P-104227"), QString("AMP-20871"), QString("TAG-FT-101"),
              QString("M714"), QString("02/01/2011"), QString("13.2.0"),
              QString("Printed 05/06/2024 10:30"),
              QString("Varolux Processor Software, Version 13.2"), QString("Input"),
              QString("Output"), QString("Density"), QString("Sampling"), QString("Meter Proving"),
              QString("LCD Display"), QString("3000"),
              QString("Change history head: ") + head.text()})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        QVERIFY(!text.contains("(no reply)"));
        QVERIFY(content.notes.isEmpty());
    }

    // Export PDF, from the processor and from a file with no processor on
    // the line: a PDF of one or two pages.
    void export_pdf_writes_one_or_two_pages_data()
    {
        QTest::addColumn<bool>("processor");
        QTest::newRow("from the processor") << true;
        QTest::newRow("from a file, no processor") << false;
    }

    void export_pdf_writes_one_or_two_pages()
    {
        QFETCH(bool, processor);
        const QString file = as_left_file();
        std::unique_ptr<ModalDriver> driver;
        if (processor)
            driver = answer_source("Processor");
        else
            disconnect_processor();
        commands()->open_file_dialog = [file] { return file; };
        const QString pdf = path("sheet"); // the suffix is added
        commands()->pdf_file_dialog = [pdf] { return pdf; };
        BoxAnswerer boxes;
        commands()->export_pdf();
        QCOMPARE(boxes.titles(), QStringList());
        const QByteArray bytes = file_bytes(pdf + ".pdf");
        QVERIFY(bytes.startsWith("%PDF-"));
        const int pages = pdf_pages(bytes);
        QVERIFY2(pages >= 1 && pages <= 2, qPrintable(QString::number(pages)));
        QVERIFY(w->statusBar()->currentMessage().contains(pdf + ".pdf"));
    }

    // Without a processor the sheet is the file's, asked for at once.
    void a_file_sheet_needs_no_processor()
    {
        disconnect_processor();
        const QString file = as_left_file();
        commands()->open_file_dialog = [file] { return file; };
        SheetContent content;
        QVERIFY(commands()->collect_sheet("Print Configuration", &content));
        const QString text =
            configuration_sheet(content, QDateTime::currentDateTime())->toPlainText();
        for (const QString &expected :
             {QString("File ") + file, QString("TAG-AS-LEFT"), QString("SN-4711"), QString("JDL"),
              QString("-1.5"), QString("2750")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        QVERIFY(!text.contains("Firmware"));
        QVERIFY(!text.contains("QRX-M714")); // nothing of the processor's
    }

    // What cannot be done is said, and no success is announced.
    void failures_are_reported_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("named"); // in the error box
        QTest::newRow("PDF into a missing folder") << "as-left.xml"
                                                   << "missing/sheet.pdf"
                                                   << "missing/sheet.pdf";
        QTest::newRow("source file that is no configuration") << "broken.xml"
                                                              << "never.pdf"
                                                              << "broken.xml";
    }

    void failures_are_reported()
    {
        QFETCH(QString, source);
        QFETCH(QString, pdf);
        QFETCH(QString, named);
        disconnect_processor();
        as_left_file();
        write_file(path("broken.xml"), "<configuration><main_tab>");
        const QString file = path(source);
        const QString out = path(pdf);
        commands()->open_file_dialog = [file] { return file; };
        commands()->pdf_file_dialog = [out] { return out; };
        BoxAnswerer boxes;
        commands()->export_pdf();
        QCOMPARE(boxes.titles(), QStringList{"Export PDF"});
        QVERIFY2(boxes.texts().value(0).contains(path(named)), qPrintable(boxes.texts().value(0)));
        QVERIFY(!QFile::exists(out));
        QVERIFY(!w->statusBar()->currentMessage().contains("written"));
    }

    // Items the processor did not answer for are marked on the sheet, and
    // the sheet says so at its head.
    void unanswered_items_are_marked()
    {
        // Reads that get no reply are asked again, so a lossy line would
        // only rarely leave an item unread: two items never answer.
        SimulatedProcessor::Faults faults;
        faults.unanswered = {155, 62};
        sim->set_faults(faults);
        SheetContent content;
        auto driver = answer_source("Processor");
        QVERIFY(commands()->collect_sheet("Export PDF", &content));
        sim->set_faults(SimulatedProcessor::Faults());
        QCOMPARE(content.notes.size(), 1);
        QVERIFY2(content.notes.first().contains("were not read"),
                 qPrintable(content.notes.first()));
        const QString text =
            configuration_sheet(content, QDateTime::currentDateTime())->toPlainText();
        QVERIFY(text.contains("(no reply)"));
        QVERIFY(text.contains(content.notes.first()));
    }
};

QTEST_MAIN(TestSheetConfiguration)
#include "test_sheet_configuration.moc"
