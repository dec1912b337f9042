#include "platform/qt/request_url.h"

#include <QByteArray>
#include <QList>

namespace qv {

namespace {

bool is_dot_segment(const QByteArray& segment) {
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
    return decoded == "." || decoded == "..";
}

bool has_dot_segment(const QUrl& url) {
    const QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toUtf8().split('/');
    for (const QByteArray& segment : segments) {
        if (is_dot_segment(segment)) return true;
    }
    return false;
}

}  // namespace

request_url parse_request_url(const std::string& encoded) {
    request_url out;
    out.url = QUrl::fromEncoded(QByteArray::fromStdString(encoded), QUrl::StrictMode);
    if (!out.url.isValid() || out.url.scheme().isEmpty() || out.url.host().isEmpty()) {
        out.problem = QStringLiteral("Invalid URL: not a complete percent-encoded URL");
    } else if (has_dot_segment(out.url)) {
        out.problem = QStringLiteral("Invalid URL: a \".\" or \"..\" path segment would be rewritten");
    }
    return out;
}

}  // namespace qv
