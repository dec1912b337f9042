// The content hash of an object as the store reports it in the "etag" reply
// header: 32 lower-case hex digits of the MD5, split into two 64-bit halves.
#pragma once

#include <vector>

#include "platform/records.h"

namespace qv::openstack {

// The 16 hex digits at `digits` ("0"-"9", "a"-"f"), most significant first.
// The caller has checked them.
template <typename T>
T from_hex(const char* digits) {
    T value = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = digits[i];
        value = static_cast<T>(value << 4) | static_cast<T>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

// The first header named etag (ASCII case ignored): second = digits 0..15,
// first = digits 16..31, bytes after the 32nd ignored. (0, 0), meaning
// unknown, when there is none or its first 32 bytes are not lower-case hex.
content_hash md5_from_etag(const std::vector<Header>& headers);

// The same from an etag that may stand in double quotes, as the store gives
// it for an object assembled from segments.
content_hash md5_from_quoted_etag(const std::vector<Header>& headers);

// True when the headers mark an object whose content the store assembles
// from segments ("X-Static-Large-Object: True" or any "X-Object-Manifest"):
// its listed hash is no MD5 of that content, and a manifest of segments is
// listed with 0 bytes.
bool large_object(const std::vector<Header>& headers);

// The "Content-Length" header's value; -1 when there is none or it is no
// decimal number.
long long content_length(const std::vector<Header>& headers);

}  // namespace qv::openstack
