// Reading the reply headers a download is judged by: the byte range of a
// Content-Range, a Content-Length and the MD5 an etag carries. Pure functions
// of the header text; any thread.
#pragma once

#include <QByteArray>

namespace qv {

// The first byte position of a "bytes first-last/length" Content-Range, or -1.
qint64 content_range_start(const QByteArray& value);
// The length after the "/" of a Content-Range, or -1 when it is not a number.
qint64 content_range_total(const QByteArray& value);
// A decimal number, or -1 for anything else (signs and blanks included).
qint64 decimal_or_minus_one(const QByteArray& text);
// The MD5 an etag carries (32 hex digits, quoted or not) in lower case, or empty.
QByteArray md5_of_etag(const QByteArray& etag);

}  // namespace qv
