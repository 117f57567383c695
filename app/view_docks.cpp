#include "view_docks.h"

#include "mainwindow.h"
#include "serial_command.h"
#include "traffic_view.h"
#include "trend_view.h"
#include "ui_mainwindowclass.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

namespace {

const char *const TREND_KEY = "views/trend";
const char *const TRAFFIC_KEY = "views/traffic";

QSettings view_settings()
{
    return QSettings(QStringLiteral("Varolux"), QStringLiteral("Varolux"));
}

// The first time a dock shows it goes below the tabs if the screen leaves
// room for it there, and floats over the window's lower part otherwise
// (the tabs need most of a small screen). Later the user moves it.
void place_dock(MainWindow *w, QDockWidget *dock)
{
    if (dock->property("placed").toBool())
        return;
    dock->setProperty("placed", true);
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen->availableGeometry();
    const int line = dock->fontMetrics().height();
    const int wanted = line * 16;
    // What the tabs want, not the least they take: their pages scroll, so
    // their least is a sliver no one can work in.
    const int taken = w->centralWidget()->sizeHint().height() + w->menuBar()->sizeHint().height() +
                      w->statusBar()->sizeHint().height() + line * 3; // frame and title bars
    if (avail.height() - taken >= wanted) {
        dock->setFloating(false);
        w->resizeDocks({dock}, {avail.height() - taken}, Qt::Vertical);
        return;
    }
    dock->setFloating(true);
    const QSize size(std::min(avail.width() * 9 / 10, line * 80),
                     std::min(avail.height() * 3 / 5, line * 28));
    dock->resize(size);
    dock->move(avail.left() + (avail.width() - size.width()) / 2,
               avail.bottom() - size.height() - line * 2);
}

void add_view_action(MainWindow *w, QMenu *menu, QDockWidget *dock, const QString &text,
                     const QKeySequence &shortcut, const char *key)
{
    QAction *action = dock->toggleViewAction();
    action->setText(text);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    w->addAction(action); // the shortcut works while the menu is closed
    // Only what the user does is remembered: the window shows and hides
    // its docks itself while it is made and when it closes.
    QObject::connect(action, &QAction::toggled, w, [w, key, dock](bool on) {
        if (on)
            place_dock(w, dock);
        if (w->isVisible())
            view_settings().setValue(QLatin1String(key), on);
    });
}

} // namespace

void install_view_docks(MainWindow *w)
{
    w->trend_view = new TrendView(w);
    w->traffic_view = new TrafficView(w->serial_command, w);
    w->addDockWidget(Qt::BottomDockWidgetArea, w->trend_view);
    w->addDockWidget(Qt::BottomDockWidgetArea, w->traffic_view);
    w->tabifyDockWidget(w->trend_view, w->traffic_view);
    w->trend_view->hide();
    w->traffic_view->hide();

    auto *menu = new QMenu(QObject::tr("&View"), w->menuBar());
    menu->setObjectName(QStringLiteral("menuView"));
    w->menuBar()->insertMenu(w->ui->menuHelp->menuAction(), menu);
    add_view_action(w, menu, w->trend_view, QObject::tr("Trend"),
                    QKeySequence(Qt::CTRL | Qt::Key_T), TREND_KEY);
    add_view_action(w, menu, w->traffic_view, QObject::tr("Traffic"),
                    QKeySequence(Qt::CTRL | Qt::Key_L), TRAFFIC_KEY);

    QSettings settings = view_settings();
    if (settings.value(QLatin1String(TREND_KEY), false).toBool())
        w->trend_view->show();
    if (settings.value(QLatin1String(TRAFFIC_KEY), false).toBool())
        w->traffic_view->show();

    // A lost reply, a lost line and the end or start of a run break the
    // trend's lines.
    TrendView *trend = w->trend_view;
    SerialCommand *link = w->serial_command;
    QObject::connect(link, &SerialCommand::requestLost, trend,
                     [trend](int id) { trend->mark_gap(id); });
    QObject::connect(link, &SerialCommand::linkStateChanged, trend, [trend, link] {
        const SerialCommand::LinkState state = link->link_state();
        if (state != SerialCommand::LinkState::Connected &&
            state != SerialCommand::LinkState::NoAnswer)
            trend->mark_gap(-1);
    });
    for (QPushButton *run : {w->ui->runStop, w->ui->displayRunStop})
        QObject::connect(run, &QPushButton::clicked, trend, [trend] { trend->mark_gap(-1); });
}
