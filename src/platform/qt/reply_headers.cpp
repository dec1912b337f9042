/*
 * Strict readers of header values that answer -1 or an empty array for text they do not accept, so
 * a caller can tell a missing value from a zero.
 */
#include "platform/qt/reply_headers.h"

namespace qv {

qint64 decimal_or_minus_one(const QByteArray& text) {
    // Eighteen digits always fit a qint64, whose largest value has nineteen, so the conversion
    // below cannot overflow.
    if (text.isEmpty() || text.size() > 18) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
    }
    return text.toLongLong();
}

qint64 content_range_start(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (!text.startsWith("bytes ")) return -1;
    const int dash = text.indexOf('-', 6);
    // For "bytes 200-999/1000" the dash is at 9 and the text from 6 to it is "200"; a dash at 6
    // means no first position.
    if (dash <= 6) return -1;
    return decimal_or_minus_one(text.mid(6, dash - 6));
}

qint64 content_range_total(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    const int slash = text.lastIndexOf('/');
    if (!text.startsWith("bytes ") || slash < 0) return -1;
    return decimal_or_minus_one(text.mid(slash + 1));
}

QByteArray md5_of_etag(const QByteArray& etag) {
    QByteArray text = etag.trimmed();
    if (text.size() == 34 && text.startsWith('"') && text.endsWith('"')) text = text.mid(1, 32);
    if (text.size() != 32) return {};
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return {};
    }
    return text.toLower();
}

}  // namespace qv
