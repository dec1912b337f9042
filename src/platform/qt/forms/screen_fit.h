// Keeping windows on the screen: the main window and every dialog take the
// size they ask for where the screen has room, and no more than the screen's
// available area (the desktop without docks and panels) where it has not,
// their frame included. GUI thread only.
#pragma once

#include <functional>

#include <QRect>
#include <QSize>

class QWidget;

namespace qv {

// `wanted`, cut down to what fits in `available`.
QSize bounded_size(QSize wanted, const QRect& available);

// The available area of the screen that shows `window` (for one not shown
// yet: the screen of the active window, else the primary screen).
QRect available_area(const QWidget& window);

// The room the top-level `window` has inside the available area: that area
// less the frame the window manager gives it (none while it is not framed).
QSize room_for(const QWidget& window);

// Resizes the top-level `window` to what `wanted` answers, bounded so that
// the window with its frame fits the available area. Where the window goes is
// the window manager's choice: a shown window is moved only once the window
// manager has placed it (mapped it where it goes), and only when its frame
// then sticks out of that area, by the least move that brings it back in. The
// window manager frames a window only after it was shown: each time the frame
// changes, the window is fitted again to what `wanted` then answers. The last
// call for a window decides what it wants.
void keep_fitted(QWidget& window, std::function<QSize()> wanted);

// keep_fitted with a size that stays.
void fit_window(QWidget& window, QSize wanted);

}  // namespace qv
