#include "platform/qt/network_cancellation_token.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkReply>

#include "platform/qt/qt_assert.h"

namespace qv {

network_cancellation_token::~network_cancellation_token() {
    if (reply_) reply_->deleteLater();
}

void network_cancellation_token::cancel() {
    cancelled_.store(true);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    std::weak_ptr<network_cancellation_token> weak = weak_from_this();
    // The request's own hand-over was posted before the caller could cancel,
    // so when this runs the reply is there unless the transfer never started.
    QMetaObject::invokeMethod(
        app,
        [weak] {
            auto token = weak.lock();
            if (token && token->reply_) token->reply_->abort();
        },
        Qt::QueuedConnection);
}

QNetworkReply* network_cancellation_token::reply() const { return reply_.data(); }

void network_cancellation_token::setReplyOnGuiThread(QNetworkReply* reply) {
    ZELVO_QT_ASSERT(!reply_);
    reply_ = reply;
}

}  // namespace qv
