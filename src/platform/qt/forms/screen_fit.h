// Keeping windows on the screen: the main window and every dialog take the
// size they ask for where the screen has room, and no more than the screen's
// available area (the desktop without docks and panels) where it has not.
// GUI thread only.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace qv {

// `wanted`, cut down to what fits in `available`.
QSize bounded_size(QSize wanted, const QRect& available);

// The available area of the screen that shows `window` (for one not shown
// yet: the screen of the active window, else the primary screen).
QRect available_area(const QWidget& window);

// Resizes the top-level `window` to `wanted`, bounded so that the window with
// its frame fits the available area, and moves a shown window that sticks out
// of that area back into it.
void fit_window(QWidget& window, QSize wanted);

}  // namespace qv
