// The URL of a request, taken from the already-encoded text the callers build.
//
// The text is parsed strictly as an encoded URL, so reserved escapes such as
// "%40" and "%2F" reach the server exactly as given. The network layer decodes
// escaped unreserved characters ("%2E" becomes ".") and then resolves "." and
// ".." path segments, which would aim the request at a different object; a
// URL with such a segment, escaped or not, is refused rather than rewritten.
// So is every scheme but http and https: the network layer would otherwise
// read and write local files for a "file:" URL, or follow "data:" and "qrc:".
#pragma once

#include <QString>
#include <QUrl>
#include <string>

namespace qv {

struct request_url {
    QUrl url;
    QString problem;  // empty when the URL may be sent
};

request_url parse_request_url(const std::string& encoded);

}  // namespace qv
