/*
 * Parses the encoded text and refuses it at the first check that fails, in the order completeness,
 * scheme, path. A refused URL may still be filled in, so problem has to be looked at before url is
 * used.
 */
#include "platform/qt/request_url.h"

#include <QByteArray>
#include <QList>

namespace qv {

namespace {

bool is_dot_segment(const QByteArray& segment) {
    // Decoding first makes "%2e%2E" compare equal to "..".
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
    return decoded == "." || decoded == "..";
}

bool has_dot_segment(const QUrl& url) {
    // The split runs on the encoded path, where "%2F" is not a separator: "a%2F..%2Fb" stays one
    // segment and is accepted.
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
    const QString scheme = out.url.scheme();  // lower case once parsed
    if (!out.url.isValid() || scheme.isEmpty() || out.url.host().isEmpty()) {
        out.problem = QStringLiteral("Invalid URL: not a complete percent-encoded URL");
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        out.problem = QStringLiteral("Invalid URL: only http and https are sent");
    } else if (has_dot_segment(out.url)) {
        out.problem = QStringLiteral("Invalid URL: a \".\" or \"..\" path segment would be rewritten");
    }
    return out;
}

}  // namespace qv
