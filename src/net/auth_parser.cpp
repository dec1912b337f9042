/*
 * Picks two strings out of a token reply by their position in the nesting. The scanner's bracket
 * calls keep keys_ as the path of open containers, and text() compares its depth and keys with the
 * places wanted. A service name and an endpoint URL can come in either order, so check_url() waits
 * until both are there.
 */
#include "net/auth_parser.h"

#include <cctype>
#include <cstring>

#include "net/json_string.h"

namespace qv::openstack {
namespace {

// The decoded value, or "" when it is malformed or holds a byte that has no
// place in an HTTP header or a URL.
std::string decoded(const char* text, json::range r) {
    auto value = json::decode_string(std::string_view(text + r.first, r.second - r.first));
    if (!value) return {};
    for (const char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {};
    }
    return std::move(*value);
}

// The URL's scheme in lower case, "" when it has none.
std::string scheme_of(std::string_view url) {
    const size_t end = url.find("://");
    if (end == std::string_view::npos || end == 0) return {};
    std::string scheme;
    for (char c : url.substr(0, end)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

}  // namespace

bool acceptable_storage_url(std::string_view url, std::string_view auth_url) {
    const std::string scheme = scheme_of(url);
    if (scheme != "https" && !(scheme == "http" && scheme_of(auth_url) == "http")) return false;
    // The scheme is not empty here and has its original length, so adding 3 steps over "://".
    std::string_view authority = url.substr(scheme.size() + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {  // an IPv6 literal
        const size_t close = authority.find(']');
        return close != std::string_view::npos && close > 1;
    }
    return !authority.empty() && authority.front() != ':';
}

auth_parser::auth_parser(const char* text) : text_(text) {
    json::parse_document(text, std::strlen(text), *this);
}

// Clearing the key makes a container directly inside an array record an empty one. An endpoint's
// path is therefore root, access, serviceCatalog, entry, endpoints, endpoint: six entries, with
// the second, third and fifth named.
void auth_parser::open() {
    keys_.push_back(key_);
    key_ = {0, 0};
}

void auth_parser::close() {
    if (!keys_.empty()) keys_.pop_back();
}

bool auth_parser::outer_key_is(size_t n, const char* word) const {
    return json::key_equals(text_, keys_[n - 1], word);
}

void auth_parser::text(json::type kind, unsigned begin, unsigned end) {
    if (kind != json::type::string) return;
    const json::range value{begin, end};
    if (keys_.size() == 3 && outer_key_is(2, "access") && outer_key_is(3, "token")) {
        if (token_.empty() && json::key_equals(text_, key_, "id")) token_ = decoded(text_, value);
        return;
    }
    if (begin == end || !url_.empty()) return;
    if (keys_.size() == 6 && outer_key_is(2, "access") && outer_key_is(3, "serviceCatalog") &&
        outer_key_is(5, "endpoints") && json::key_equals(text_, key_, "publicURL")) {
        public_url_ = value;
        check_url();
    } else if (keys_.size() == 4 && outer_key_is(2, "access") && outer_key_is(3, "serviceCatalog") &&
               json::key_equals(text_, key_, "name")) {
        name_ = value;
        check_url();
    }
}

void auth_parser::check_url() {
    // A string's range starts after its opening quote, so a real value never begins at 0.
    if (name_.first == 0 || public_url_.first == 0) return;
    if (json::key_equals(text_, name_, "swift")) url_ = decoded(text_, public_url_);
    // Both are dropped whether or not the name matched, so the next pair starts afresh. If the URL
    // decoded to "", url_ is still empty and a later pair may fill it.
    name_ = public_url_ = {0, 0};
}

}  // namespace qv::openstack
