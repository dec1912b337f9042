// Small records shared across the platform boundary: HTTP headers, transfer
// progress, verbs, log levels and the 128-bit content hash of an object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

// A header value that is read when the request actually goes out: a platform
// may hold a request in a queue of its own for longer than a value handed
// over with it stays good (the object store's token expires).
class header_source {
public:
    virtual ~header_source() = default;
    // Called on the thread that sends the request, right before it is sent;
    // once per sending.
    virtual std::string value() = 0;
};

// A request's header. With a source, a platform that queues requests sends
// what the source gives at sending time; `value` then holds what it gave at
// the hand-over, for a platform that sends at once and for the log.
struct Header {
    std::string name;
    std::string value;
    std::shared_ptr<header_source> source = nullptr;
};

// The header as it is to be sent now: its source asked, when it has one.
inline Header sent_form(const Header& header) {
    if (!header.source) return header;
    return {header.name, header.source->value(), nullptr};
}

// Bytes moved so far and bytes expected in all. A resumed download counts
// the bytes already on disk in both.
struct Progress {
    int64_t done = 0;
    int64_t total = 0;
};

enum HttpVerb : int { GET = 0, POST = 1, PUT = 2, PATCH = 3, REMOVE = 4, OPTIONS = 5, HEAD = 6 };

// Level of a log entry; passed on to OsIo::log, never written into the text.
enum LogType : int { info = 1, error = 4 };

// An object's MD5 as split from its etag: first = hex digits 16..31,
// second = hex digits 0..15.
using content_hash = std::pair<uint64_t, uint64_t>;

// Exactly 16 lower-case hex digits, most significant nibble first.
std::string to_hex(uint64_t value);

// The 32-digit text of a content hash, in the etag's own digit order.
std::string md5_hex(const content_hash& hash);
// The content hash of such a text (hex digits of either case); (0, 0), meaning
// unknown, for a text of other than 32 hex digits.
content_hash hash_from_md5_hex(std::string_view text);

}  // namespace qv
