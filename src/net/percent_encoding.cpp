/*
 * Percent-encodes one name or query value byte by byte, so a multi-byte UTF-8 character becomes
 * one escape per byte.
 */
#include "net/percent_encoding.h"

namespace qv::openstack {
namespace {

bool is_kept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view value) {
    // "." or ".." alone in the container's place would be a path step.
    if (value == "." || value == "..") return value.size() == 1 ? "%2E" : "%2E%2E";
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // A plain char may be negative from 0x80 up; unsigned, both digit indexes stay within 0 to
        // 15, so 0xC3 gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (is_kept(byte)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

}  // namespace qv::openstack
