#include "view_docks.h"

#include "mainwindow.h"
#include "processor_session.h"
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

// A docked view shows at least this many lines, and opens with no more.
constexpr int DOCK_LEAST_LINES = 9;
constexpr int DOCK_WANTED_LINES = 16;
// The tab page a dock leaves: the tabs' pages scroll, so their own least
// is a sliver no one can work in.
constexpr int TAB_PAGE_LINES = 22;

QSettings view_settings()
{
    return QSettings(QStringLiteral("Varolux"), QStringLiteral("Varolux"));
}

// The first time a dock shows it goes below the tabs if the window leaves
// room for it there beside the tab page's least height, and floats over the
// window's lower part otherwise (the tabs need most of a small screen).
// Later the user moves it.
void place_dock(MainWindow *w, QDockWidget *dock)
{
    if (dock->property("placed").toBool())
        return;
    dock->setProperty("placed", true);
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen->availableGeometry();
    const int line = dock->fontMetrics().height();
    const int least = line * DOCK_LEAST_LINES;
    const int wanted = line * DOCK_WANTED_LINES;
    // The window as it is, not the screen: a window smaller than its screen
    // has only its own height to share.
    const int height = w->isVisible() || w->testAttribute(Qt::WA_Resized)
                           ? w->height()
                           : std::min(w->sizeHint().height(), avail.height());
    const int taken = least_tab_page_height(w) + w->menuBar()->sizeHint().height() +
                      w->statusBar()->sizeHint().height() + line * 3; // frame and title bars
    const int room = height - taken;
    if (room >= least) {
        dock->setFloating(false);
        w->resizeDocks({dock}, {std::min(room, wanted)}, Qt::Vertical);
        return;
    }
    dock->setFloating(true);
    // Over the window's lower part, on the screen.
    const QRect over = w->isVisible() ? w->frameGeometry().intersected(avail) : avail;
    const QRect area = over.isEmpty() ? avail : over;
    const QSize size(
        std::min(area.width() * 9 / 10, line * 80),
        std::max(least, std::min({avail.height() * 3 / 5, line * 28, area.height() / 2})));
    dock->resize(size);
    dock->move(area.left() + (area.width() - size.width()) / 2,
               std::max(avail.top(), area.bottom() - size.height() - line * 2));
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

int least_tab_page_height(const MainWindow *w)
{
    const int line = w->fontMetrics().height();
    return std::min(w->centralWidget()->sizeHint().height(), line * TAB_PAGE_LINES);
}

ViewDocks install_view_docks(MainWindow *w)
{
    ViewDocks docks{new TrendView(w), new TrafficView(w->line(), w)};
    w->addDockWidget(Qt::BottomDockWidgetArea, docks.trend);
    w->addDockWidget(Qt::BottomDockWidgetArea, docks.traffic);
    w->tabifyDockWidget(docks.trend, docks.traffic);
    docks.trend->hide();
    docks.traffic->hide();

    auto *menu = new QMenu(QObject::tr("&View"), w->menuBar());
    menu->setObjectName(QStringLiteral("menuView"));
    w->menuBar()->insertMenu(w->ui()->menuHelp->menuAction(), menu);
    add_view_action(w, menu, docks.trend, QObject::tr("&Trend"), QKeySequence(Qt::CTRL | Qt::Key_T),
                    TREND_KEY);
    add_view_action(w, menu, docks.traffic, QObject::tr("T&raffic"),
                    QKeySequence(Qt::CTRL | Qt::Key_L), TRAFFIC_KEY);

    QSettings settings = view_settings();
    if (settings.value(QLatin1String(TREND_KEY), false).toBool())
        docks.trend->show();
    if (settings.value(QLatin1String(TRAFFIC_KEY), false).toBool())
        docks.traffic->show();

    // A lost reply, a lost line and the end or start of a run break the
    // trend's lines.
    TrendView *trend = docks.trend;
    ProcessorSession *link = w->line();
    QObject::connect(link, &ProcessorSession::requestLost, trend,
                     [trend](int id) { trend->mark_gap(id); });
    QObject::connect(link, &ProcessorSession::linkStateChanged, trend, [trend, link] {
        const LinkState state = link->link_state();
        if (state != LinkState::Connected && state != LinkState::NoAnswer)
            trend->mark_gap(-1);
    });
    for (QPushButton *run : {w->ui()->runStop, w->ui()->displayRunStop})
        QObject::connect(run, &QPushButton::clicked, trend, [trend] { trend->mark_gap(-1); });
    return docks;
}
