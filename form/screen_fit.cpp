#include "screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace screen_fit {

namespace {

// What a window manager's frame takes before the window has one to
// measure: a title bar above, a thin border around.
constexpr int TITLE_ALLOWANCE = 32;
constexpr int BORDER_ALLOWANCE = 4;

QScreen *screen_of(const QWidget *window, const QPoint *at = nullptr)
{
    if (at)
        if (QScreen *s = QGuiApplication::screenAt(*at))
            return s;
    if (const QWidget *parent = window->parentWidget())
        if (QScreen *s = parent->window()->screen())
            return s;
    if (QScreen *s = window->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

} // namespace

namespace {

QRect room_on(const QWidget *window, QScreen *screen)
{
    if (!screen)
        return QRect(0, 0, 800, 600);
    const QRect available = screen->availableGeometry();
    QMargins frame(BORDER_ALLOWANCE, TITLE_ALLOWANCE, BORDER_ALLOWANCE, BORDER_ALLOWANCE);
    if (window->isVisible() && window->windowHandle()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    return available.marginsRemoved(frame);
}

} // namespace

QRect room_for(const QWidget *window)
{
    return room_on(window, screen_of(window));
}

QSize bounded(const QSize &wanted, const QSize &minimum, const QRect &room)
{
    QSize size = wanted.expandedTo(minimum);
    return size.boundedTo(room.size());
}

void fit(QWidget *window, const QSize &wanted, const QPoint *to)
{
    QScreen *screen = screen_of(window, to);
    const QRect room = room_on(window, screen);
    const QRect available = screen ? screen->availableGeometry() : room;
    const QSize size = bounded(wanted, window->minimumSize(), room);
    window->resize(size);
    // move() places the frame: the frame's top left corner, where asked,
    // else centred on the parent where there is one, else where it is;
    // within the available geometry either way.
    const QPoint frame_offset = room.topLeft() - available.topLeft();
    QPoint at = window->pos();
    if (to)
        at = *to;
    else if (const QWidget *parent = window->parentWidget())
        at = parent->window()->geometry().center() - QPoint(size.width() / 2, size.height() / 2) -
             frame_offset;
    const QSize outer = available.size() - room.size() + size;
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - outer.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - outer.height())));
    window->move(at);
}

bool reachable(const QRect &geometry)
{
    if (!geometry.isValid())
        return false;
    // The title bar: the top edge, less the buttons at either end.
    const int grip = std::min(geometry.width(), 120);
    const QRect title(geometry.left() + (geometry.width() - grip) / 2, geometry.top(), grip,
                      TITLE_ALLOWANCE);
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(title.topLeft()) &&
            screen->availableGeometry().contains(title.topRight()))
            return true;
    return false;
}

} // namespace screen_fit
