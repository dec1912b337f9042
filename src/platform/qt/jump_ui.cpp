#include "platform/qt/jump_ui.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/qt/qt_assert.h"

namespace qv {

void post_to_gui_thread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    ZELVO_QT_ASSERT(app != nullptr);
    // A queued call is the platform's thread-safe event post: it needs no event
    // loop on the calling thread (a timer started there would), keeps the order
    // of posts from one thread and always runs on a later turn of the loop.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void jump_ui::gui_thread(const std::shared_ptr<VoidResult>& result) {
    post_to_gui_thread([result] { result->on_result(); });
}

}  // namespace qv
