// Feeds arbitrary bytes to the readers of object-store replies: the token
// reply, the JSON listing, the plain listing and the string decoder. None may
// crash or read outside the text; what they hand out must lie inside it and
// keep its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/auth_parser.h"
#include "net/json_string.h"
#include "net/openstack_listing.h"
#include "net/openstack_session.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool has_control_byte(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

void check_range(qv::json::range r, size_t length) {
    check(r.first <= r.second && r.second <= length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t length = std::strlen(text.c_str());

    qv::openstack::auth_parser auth(text.c_str());
    check(!has_control_byte(auth.token_) && !has_control_byte(auth.url_));

    qv::openstack::list_parser listing;
    listing.scan(text.c_str(), text.size());
    for (const auto& e : listing.objects_) {
        for (const auto& r : {e.name, e.bytes, e.hash, e.last_modified, e.content_type}) check_range(r, length);
    }
    for (const auto& r : listing.subdirs_) check_range(r, length);
    // The marker read from the page's end lies inside the text, and where
    // the whole scan accepts the page it is the name of its last object.
    qv::openstack::list_parser whole;
    const bool scanned = whole.scan(text.c_str(), text.size());
    const qv::json::range marker = qv::openstack::last_object_name(text.c_str(), text.size());
    check_range(marker, text.size());
    if (scanned && marker != qv::json::range(0, 0)) check(!whole.objects_.empty() && whole.objects_.back().name == marker);

    size_t total = 0;
    for (const auto& name : qv::openstack::session::parse_quick_list(text)) {
        check(!name.empty() && name.find_first_of("\r\n") == std::string::npos);
        total += name.size();
    }
    check(total <= text.size());

    const auto decoded = qv::json::decode_string(text);
    // No escape decodes to more bytes than it is written with.
    if (decoded) check(decoded->size() <= text.size());
    return 0;
}
