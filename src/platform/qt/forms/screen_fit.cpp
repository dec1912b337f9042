#include "platform/qt/forms/screen_fit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qv {

QSize bounded_size(QSize wanted, const QRect& available) {
    if (available.isEmpty()) return wanted;
    return wanted.boundedTo(available.size());
}

QRect available_area(const QWidget& window) {
    QScreen* screen = nullptr;
    if (QWindow* handle = window.windowHandle()) screen = handle->screen();
    if (!screen)
        if (QWidget* active = QApplication::activeWindow())
            if (QWindow* handle = active->windowHandle()) screen = handle->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fit_window(QWidget& window, QSize wanted) {
    const QRect available = available_area(window);
    // The frame the window manager adds, known once the window is shown.
    // (A window never shown may answer a frame one pixel smaller than itself.)
    const QSize frame = (window.frameGeometry().size() - window.geometry().size()).expandedTo(QSize(0, 0));
    const QSize room = available.size() - frame;
    window.resize(bounded_size(wanted, QRect(available.topLeft(), room.expandedTo(QSize(1, 1)))));
    if (!window.isVisible() || available.isEmpty()) return;
    const QRect outer = window.frameGeometry();
    if (available.contains(outer)) return;
    const int x = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
    const int y = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
    window.move(x, y);
}

}  // namespace qv
