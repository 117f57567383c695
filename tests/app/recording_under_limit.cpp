// Records Density into the file named by the first argument, as many rows
// as the second argument says, in a process that sets up its signals as the
// program does. The tests start it under a file-size limit; it reports on
// standard output what the user was told ("BOX <title>: <text>") and ends
// with "DONE" if it was not killed on the way.
#include "live_page.h"
#include "live_session.h"
#include "mainwindow.h"
#include "recorder.h"
#include "shutdown_signals.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

int main(int argc, char *argv[])
{
    ShutdownSignals::install();
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int rows = QByteArray(argv[2]).toInt();
    {
        MainWindow window;
        window.live_page().record_file_dialog = [file] { return file; };
        QComboBox *combo = window.live_page().frame(0).item;
        combo->setCurrentIndex(combo->findText("Density"));
        window.live_page().frame(0).record->setChecked(true);
        window.ui()->DisplaySampleRate->setText("60"); // no tick of its own

        // The rows are begun here, one per value; the session's own
        // rounds, which need no idle line, would begin rows of their own.
        window.live_page().create_run_parts();
        window.live_page().live_session()->set_hold_check(
            [] { return QStringLiteral("rows made by hand"); });
        emit window.ui()->displayRunStop->clicked();
        // A row is written per sample round; each value comes in a round
        // of its own, as the sampler would start it.
        for (int i = 0; i < rows; ++i) {
            if (window.live_page().recorder()->is_open())
                window.live_page().recorder()->begin_row(QDateTime::currentDateTime());
            window.live_page().show_display_value(70, QString::number(0.5 + i * 1e-5, 'f', 5), 0);
        }
        QApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (box && box->isVisible())
                printf("BOX %s: %s\n", qPrintable(box->windowTitle()),
                       qPrintable(box->text().replace('\n', ' ')));
        }
        emit window.ui()->displayRunStop->clicked();
    }
    printf("DONE\n");
    return 0;
}
