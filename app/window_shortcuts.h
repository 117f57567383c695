// Keys that act on the window as a whole rather than on one field: F5 reads
// the tab in front again from the processor, Ctrl+R starts or stops the live
// run (the same as the Display/Record tab's Run/Stop button, from any tab).
// The File menu's own keys (Ctrl+S, Ctrl+O, Ctrl+Q) sit on its actions.
#pragma once

#include <QObject>

class MainWindow;
class QAction;

class WindowShortcuts : public QObject {
    Q_OBJECT
public:
    explicit WindowShortcuts(MainWindow *window);

    QAction *read_again() const { return read_again_; }
    QAction *run_stop() const { return run_stop_; }

private:
    QAction *read_again_;
    QAction *run_stop_;
};
