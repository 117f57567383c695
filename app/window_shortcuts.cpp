#include "window_shortcuts.h"

#include "mainwindow.h"
#include "settings_page.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QKeySequence>
#include <QPushButton>
#include <QTabWidget>

WindowShortcuts::WindowShortcuts(MainWindow *window)
    : QObject(window), read_again_(new QAction(tr("Read Tab Again"), window)),
      run_stop_(new QAction(tr("Run/Stop"), window))
{
    setObjectName(QStringLiteral("window_shortcuts"));
    read_again_->setObjectName(QStringLiteral("actionRead_Tab_Again"));
    // Not QKeySequence::Refresh: on GNOME that is Ctrl+R as well.
    read_again_->setShortcut(QKeySequence(Qt::Key_F5));
    run_stop_->setObjectName(QStringLiteral("actionRun_Stop"));
    run_stop_->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
    // In no menu: the window itself carries them, so that they work
    // whichever tab or field has the focus.
    window->addAction(read_again_);
    window->addAction(run_stop_);

    connect(read_again_, &QAction::triggered, window, [window] {
        // What the tab shows now is dropped and asked for again, as when the
        // tab is opened; tabs that hold no settings read nothing.
        window->settings().show_processor_values(window->ui()->tabWidget->currentIndex());
    });
    // The button's own click: disabled, it does nothing, and a run stops
    // exactly as it would from the button.
    connect(run_stop_, &QAction::triggered, window->ui()->displayRunStop, &QPushButton::click);
}
