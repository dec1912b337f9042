#include "net/openstack_etag.h"

#include <string>

namespace qv::openstack {
namespace {

bool is_etag_name(const std::string& name) {
    static const char etag[] = "etag";
    if (name.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != etag[i]) return false;
    }
    return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

content_hash md5_from_etag(const std::vector<Header>& headers) {
    for (const auto& header : headers) {
        if (!is_etag_name(header.name)) continue;
        const std::string& value = header.value;
        if (value.size() < 32) return {0, 0};
        for (size_t i = 0; i < 32; ++i)
            if (!is_lower_hex(value[i])) return {0, 0};
        return {from_hex<unsigned long long>(value.data() + 16), from_hex<unsigned long long>(value.data())};
    }
    return {0, 0};
}

}  // namespace qv::openstack
