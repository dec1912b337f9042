/*
 * Drains the unread bytes of a reply into one growing string, reserving room on the first call
 * only.
 */
#include "platform/qt/reply_body.h"

#include <QNetworkReply>

#include <algorithm>

#include "platform/qt/reply_headers.h"

namespace qv {

void reply_body::read_from(QNetworkReply* reply) {
    if (!sized_) {
        sized_ = true;
        const qint64 announced = decimal_or_minus_one(reply->rawHeader("Content-Length").trimmed());
        if (announced > 0) text_.reserve(std::min(static_cast<std::size_t>(announced), most_reserved));
    }
    for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
        // The string grows by what is available and is then cut to what came: at 100 bytes with 50
        // available and 30 read, it goes to 150 and back to 130.
        const std::size_t at = text_.size();
        text_.resize(at + static_cast<std::size_t>(available));
        const qint64 got = reply->read(&text_[at], available);
        text_.resize(at + static_cast<std::size_t>(std::max<qint64>(got, 0)));
        if (got <= 0) return;
    }
}

}  // namespace qv
