#include "platform/qt/forms/screen_fit.h"

#include <QApplication>
#include <QBasicTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

QMargins frame_of(const QWidget& window) {
    // The window's own answer: the widget keeps the frame it was told of at
    // its last move, and the window manager may tell of it only later.
    if (QWindow* handle = window.windowHandle()) return handle->frameMargins();
    return QMargins();
}

// Lives as a child of its window and fits it again once the window manager
// has framed it (or framed it anew): until then the frame is unknown and the
// window was fitted as if it had none. The frame comes with no event of its
// own, so for a while after the window is shown it is looked at again.
//
// Where the window goes is the window manager's choice: the fit moves a
// window only once the window manager has placed it, and then only where its
// frame leaves the available area. Before that, the position Qt reports may
// be one the window manager is still working on: for a moment after it
// reparents a new window into its frame, the window reads as standing at the
// screen's origin with the frame counted above and left of it, and a move
// then would pin the window to the screen's top left corner for good.
class window_fitter : public QObject {
public:
    explicit window_fitter(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(QStringLiteral("window_fitter"));
        window.installEventFilter(this);
        watch_handle();
    }

    void want(std::function<QSize()> wanted) { wanted_ = std::move(wanted); }

    void fit() {
        frame_ = frame_of(window_);
        const QRect available = available_area(window_);
        const QSize room = room_for(window_).expandedTo(QSize(1, 1));
        window_.resize(bounded_size(wanted_(), QRect(available.topLeft(), room)));
        if (!placed() || available.isEmpty()) return;
        const QRect outer = window_.geometry().marginsAdded(frame_);
        if (available.contains(outer)) return;
        // The least move that brings the frame inside the area.
        const int x = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
        const int y = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
        // move() places the frame's top left corner.
        window_.move(x, y);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handle_) {
            // The window manager maps a new window once it has put it where
            // it goes: the first exposure tells that the window is placed.
            if (event->type() == QEvent::Expose && window_.isVisible() && !placed_) check_soon();
            return false;
        }
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            placed_ = false;
            watch_handle();
            frame_checks_left_ = frame_checks;
            frame_timer_.start(frame_check_ms, this);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (window_.isVisible() && !frame_timer_.isActive()) check_soon();
            break;
        case QEvent::Hide:
            // Shown again, it is placed again.
            placed_ = false;
            frame_timer_.stop();
            break;
        default:
            break;
        }
        return false;
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != frame_timer_.timerId()) return QObject::timerEvent(event);
        if (--frame_checks_left_ <= 0) frame_timer_.stop();
        const bool newly_placed = !placed_ && placed();
        if (!newly_placed && frame_of(window_) == frame_) return;
        // A maximised window has the frame the window manager gives it then,
        // and the size the user chose.
        if (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
            frame_ = frame_of(window_);
            return;
        }
        fit();
    }

private:
    static constexpr int frame_check_ms = 25;
    static constexpr int frame_checks = 80;  // two seconds after the window is shown

    // Whether the window manager has placed the shown window (without one,
    // the window system shows it where Qt put it).
    bool placed() {
        if (!placed_ && window_.isVisible()) placed_ = handle_ && handle_->isExposed();
        return placed_;
    }
    // The native window exists once the widget was shown (or created).
    void watch_handle() {
        QWindow* handle = window_.windowHandle();
        if (!handle || handle == handle_) return;
        handle_ = handle;
        handle->installEventFilter(this);
    }
    void check_soon() {
        frame_checks_left_ = std::max(frame_checks_left_, 1);
        if (!frame_timer_.isActive()) frame_timer_.start(0, this);
    }

    QWidget& window_;
    std::function<QSize()> wanted_;
    QPointer<QWindow> handle_;
    QMargins frame_;  // the frame the last fit left room for
    QBasicTimer frame_timer_;
    int frame_checks_left_ = 0;
    bool placed_ = false;  // by the window manager, since the window was last shown
};

}  // namespace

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

QSize room_for(const QWidget& window) {
    const QMargins frame = frame_of(window);
    return available_area(window).size() -
           QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void keep_fitted(QWidget& window, std::function<QSize()> wanted) {
    // Made here alone under that name.
    QObject* found = window.findChild<QObject*>(QStringLiteral("window_fitter"), Qt::FindDirectChildrenOnly);
    auto* fitter = found ? static_cast<window_fitter*>(found) : new window_fitter(window);
    fitter->want(std::move(wanted));
    fitter->fit();
}

void fit_window(QWidget& window, QSize wanted) {
    keep_fitted(window, [wanted] { return wanted; });
}

}  // namespace qv
