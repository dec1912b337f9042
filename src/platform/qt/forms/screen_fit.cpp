#include "platform/qt/forms/screen_fit.h"

#include <QApplication>
#include <QBasicTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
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
class window_fitter : public QObject {
public:
    explicit window_fitter(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(QStringLiteral("window_fitter"));
        window.installEventFilter(this);
    }

    void want(std::function<QSize()> wanted) { wanted_ = std::move(wanted); }

    void fit() {
        frame_ = frame_of(window_);
        const QRect available = available_area(window_);
        const QSize room = room_for(window_).expandedTo(QSize(1, 1));
        window_.resize(bounded_size(wanted_(), QRect(available.topLeft(), room)));
        if (!window_.isVisible() || available.isEmpty()) return;
        const QRect outer = window_.geometry().marginsAdded(frame_);
        if (available.contains(outer)) return;
        const int x = std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width()));
        const int y = std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height()));
        // move() places the frame's top left corner.
        window_.move(x, y);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
        case QEvent::Show:
            frame_checks_left_ = frame_checks;
            frame_timer_.start(frame_check_ms, this);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (window_.isVisible() && !frame_timer_.isActive()) {
                frame_checks_left_ = 1;
                frame_timer_.start(0, this);
            }
            break;
        case QEvent::Hide:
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
        if (frame_of(window_) == frame_) return;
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

    QWidget& window_;
    std::function<QSize()> wanted_;
    QMargins frame_;  // the frame the last fit left room for
    QBasicTimer frame_timer_;
    int frame_checks_left_ = 0;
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
