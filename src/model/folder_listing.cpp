#include "model/folder_listing.h"

#include <limits>
#include <string_view>

#include "model/large_objects.h"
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

}  // namespace

uint64_t listed_time_digest(std::string_view text) {
    if (text.empty()) return 0;
    // FNV-1a: compared for equality only; 0 stays "no time".
    uint64_t digest = 0xcbf29ce484222325ull;
    for (char c : text) {
        digest ^= static_cast<uint8_t>(c);
        digest *= 0x100000001b3ull;
    }
    return digest == 0 ? 1 : digest;
}

std::string listed_name(std::string_view raw) {
    // Most names hold no escape: no decoding, no second copy.
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    auto decoded = json::decode_string(raw);
    return decoded ? std::move(*decoded) : std::string(raw);
}

namespace {

// Packs one entry; `decoded` holds a name with escapes while it is used.
// The page's full name when it is its last.
std::string_view pack_entry(const char* text, const openstack::object_entry& entry, size_t strip,
                            packed_listing& listed, std::string& decoded) {
    std::string_view name = raw(text, entry.name);
    if (name.find('\\') != std::string_view::npos) {
        decoded = listed_name(name);
        name = decoded;
    }
    if (name.size() <= strip) return name;
    const int64_t size = size_from_text(raw(text, entry.bytes));
    const content_hash hash = hash_from_md5_hex(raw(text, entry.hash));
    // Only its time tells one manifest of segments from the next under its
    // name; other entries keep none.
    const uint64_t modified =
        may_be_manifest(static_cast<uint64_t>(size), hash) ? listed_time_digest(raw(text, entry.last_modified)) : 0;
    listed.push_back(name.substr(strip), size, hash, modified);
    return name;
}

}  // namespace

listing_page read_listing_page(const openstack::object_list& list, size_t strip) {
    listing_page page;
    page.status = list.status;
    page.retry_after = list.retry_after;
    page.ok = list.text || list.status == 204;
    if (!list.text) return page;
    page.entries = list.objects.size();
    std::string decoded;
    for (const auto& entry : list.objects) {
        const std::string_view name = pack_entry(list.text, entry, strip, page.listed, decoded);
        if (&entry == &list.objects.back()) page.last_name = std::string(name);
    }
    return page;
}

listing_page read_listing_page(openstack::listing_reply&& reply, size_t strip) {
    listing_page page;
    page.status = reply.status;
    page.retry_after = reply.retry_after;
    page.ok = reply.status == 204;
    if (reply.status != 200) return page;
    const char* text = reply.body.c_str();
    std::string decoded;
    json::range last{0, 0};
    openstack::list_parser parser;
    // Packed as the scan goes: no vector of the page's entries beside them.
    parser.on_object = [&](const openstack::object_entry& entry) {
        pack_entry(text, entry, strip, page.listed, decoded);
        ++page.entries;
        last = entry.name;
    };
    if (parser.scan(text, reply.body.size())) {
        page.ok = true;
        page.retry_after = -1;
        page.last_name = listed_name(raw(text, last));
    } else {
        page.entries = 0;
        page.listed.clear();
    }
    // The page's text is the largest thing it held.
    std::string().swap(reply.body);
    return page;
}

void folder_listing::append(listing_page& page) { entries.append(std::move(page.listed)); }

void folder_listing::release() { entries.clear(); }

}  // namespace qv
