#include "model/folder_listing.h"

#include <limits>
#include <optional>
#include <string_view>

#include "net/json_string.h"

namespace qv {

namespace {

std::string_view raw(const char* text, json::range r) { return std::string_view(text + r.first, r.second - r.first); }

int64_t size_from_text(std::string_view digits) {
    uint64_t value = 0;
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    size_t i = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(digits[i] - '0');
        if (value > (max - digit) / 10) return 0;  // too large for the size column: unknown
        value = value * 10 + digit;
    }
    return static_cast<int64_t>(value);
}

std::optional<uint64_t> hex_value(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        int nibble;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        else return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(nibble);
    }
    return value;
}

content_hash hash_from_text(std::string_view text) {
    if (text.size() != 32) return {0, 0};
    auto high = hex_value(text.substr(0, 16));
    auto low = hex_value(text.substr(16, 16));
    if (!high || !low) return {0, 0};
    return {*low, *high};
}

}  // namespace

std::string listed_name(std::string_view raw) {
    // Most names hold no escape: no decoding, no second copy.
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    auto decoded = json::decode_string(raw);
    return decoded ? std::move(*decoded) : std::string(raw);
}

namespace {

void pack_entries(const char* text, const std::vector<openstack::object_entry>& objects, size_t strip,
                  listing_page& page) {
    page.entries = objects.size();
    std::string decoded;
    for (const auto& entry : objects) {
        std::string_view name = raw(text, entry.name);
        if (name.find('\\') != std::string_view::npos) {
            decoded = listed_name(name);
            name = decoded;
        }
        if (&entry == &objects.back()) page.last_name = std::string(name);
        if (name.size() <= strip) continue;
        page.listed.push_back(name.substr(strip), size_from_text(raw(text, entry.bytes)),
                              hash_from_text(raw(text, entry.hash)));
    }
}

}  // namespace

listing_page read_listing_page(const openstack::object_list& list, size_t strip) {
    listing_page page;
    page.status = list.status;
    page.retry_after = list.retry_after;
    page.ok = list.text || list.status == 204;
    if (list.text) pack_entries(list.text, list.objects, strip, page);
    return page;
}

listing_page read_listing_page(openstack::listing_reply&& reply, size_t strip) {
    listing_page page;
    page.status = reply.status;
    page.retry_after = reply.retry_after;
    page.ok = reply.status == 204;
    if (reply.status != 200) return page;
    openstack::list_parser parser;
    if (parser.scan(reply.body.c_str(), reply.body.size())) {
        page.ok = true;
        page.retry_after = -1;
        pack_entries(reply.body.c_str(), parser.objects_, strip, page);
    }
    // The page's text is the largest thing it held.
    std::string().swap(reply.body);
    return page;
}

void folder_listing::append(listing_page& page) { entries.append(std::move(page.listed)); }

void folder_listing::release() { entries.clear(); }

}  // namespace qv
