// Windows and dialogs open within the screen they open on: a size taken
// from the form, from a dialog's contents or from Settings.xml is bounded
// by the screen's available geometry (the desktop less its panels), so
// that no title bar or button row lands off screen at a large scale factor.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace screen_fit {

// The room a top-level window has for its contents on the screen it opens
// on (that of its parent, else the primary one): the available geometry
// less the window manager's frame (as measured once the window has one,
// else a title bar's and a border's allowance).
QRect room_for(const QWidget *window);

// `wanted` bounded by `room` and not below `minimum` (where the minimum
// itself is larger than the room, the room wins: the window's contents
// must scroll).
QSize bounded(const QSize &wanted, const QSize &minimum, const QRect &room);

// Sizes `window` to `wanted`, bounded by the room on its screen, and moves
// it onto that room: to `at` (its frame's top left corner, as
// Settings.xml keeps it) when given, centred on its parent when it has
// one, else where it stands.
void fit(QWidget *window, const QSize &wanted, const QPoint *at = nullptr);

// Whether `geometry` (a window's frame as Settings.xml keeps it) shows
// enough of itself on some screen to be grabbed and moved: its top edge
// within a screen's available geometry over most of a title bar's width.
bool reachable(const QRect &geometry);

} // namespace screen_fit
