#include "mainwindow.h"
#include "shutdown_signals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before anything else, so that no signal finds the default action; a
    // signal that comes before the event loop waits in the handler's pipe.
    ShutdownSignals::install();
    QApplication app(argc, argv);
    // Before the window: the window's start-up boxes run loops of their own.
    ShutdownSignals termination;
    int result = 0;
    {
        MainWindow window;
        if (!termination.requested()) {
            termination.set_window(&window);
            window.show();
            result = app.exec();
        }
    }
    return result;
}
