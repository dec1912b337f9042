/*
 * Reads facts about a stored object from a reply's headers: its MD5 as two 64-bit halves, whether
 * it is assembled from segments, and its length. For the hash and the length the first header of
 * the wanted name decides, even when its value is unusable. The quoted form of the hash is
 * unwrapped and then judged by the plain one.
 */
#include "net/openstack_etag.h"

#include <string>

namespace qv::openstack {
namespace {

// `name` equals `lower` (lower case) with ASCII case ignored.
bool is_named(const std::string& name, const std::string& lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_etag_name(const std::string& name) { return is_named(name, "etag"); }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

content_hash md5_from_etag(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (!is_etag_name(header.name)) continue;
        const std::string& value = header.value;
        if (value.size() < 32) return {0, 0};
        for (size_t i = 0; i < 32; ++i)
            if (!is_lower_hex(value[i])) return {0, 0};
        // The later digits go first: "00000000000000010000000000000002" gives {2, 1}.
        return {from_hex<unsigned long long>(value.data() + 16), from_hex<unsigned long long>(value.data())};
    }
    return {0, 0};
}

content_hash md5_from_quoted_etag(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (!is_etag_name(header.name)) continue;
        const std::string& value = header.value;
        // 32 digits and two quotes make 34 bytes, so index 33 is the closing quote. Any other
        // quoted text keeps its opening quote and fails the hex check.
        const bool quoted = value.size() >= 34 && value.front() == '"' && value[33] == '"';
        return md5_from_etag({{header.name, quoted ? value.substr(1, 32) : value}});
    }
    return {0, 0};
}

bool large_object(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (is_named(header.name, "x-object-manifest")) return true;
        if (is_named(header.name, "x-static-large-object") && is_named(header.value, "true")) return true;
    }
    return false;
}

long long content_length(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (!is_named(header.name, "content-length")) continue;
        const std::string& value = header.value;
        // 18 digits stay below 2^63, so the sum cannot overflow; longer text gives -1, even when
        // padded with zeros.
        if (value.empty() || value.size() > 18) return -1;
        long long length = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return -1;
            length = length * 10 + (c - '0');
        }
        return length;
    }
    return -1;
}

}  // namespace qv::openstack
