// One folder's JSON listing as the model merges it: every page of the object
// store's reply turned into index-aligned paths (relative to the folder),
// sizes and content hashes, gathered packed until the last page has come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/openstack_listing.h"
#include "packed_listing.h"
#include "platform/records.h"

namespace qv {

// One page as the model reads it.
struct listing_page {
    bool ok = false;       // the request succeeded (a 204 is an empty page)
    int status = 0;        // the reply's status
    int retry_after = -1;  // seconds the store asked to wait, -1 when it did not
    size_t entries = 0;    // objects in the reply, skipped ones included
    std::string last_name;  // the full name of the last object: the next page's marker
    // The paths (relative to the folder), sizes and hashes, packed already:
    // a page held as strings cost more than the listing gathered so far.
    packed_listing listed;
};

// `strip` is the length of the folder's path plus its "/" (0 for the root);
// names not longer than that (the folder's own pseudo-folder object) are
// skipped. A "bytes" text gives the value of its leading digits, 0 (unknown)
// when there are none or the value does not fit a signed 64-bit size; a
// "hash" of other than 32 hex digits gives (0, 0). A name whose escapes do
// not decode is taken as it is written.
//
// From a list read already (on the thread that delivered the reply: the list
// is valid only there).
listing_page read_listing_page(const openstack::object_list& list, size_t strip);
// From the reply itself, on any thread: a reply of 200 whose body is not one
// whole JSON array gives a page that is not ok. The body is freed as soon as
// its entries are packed.
listing_page read_listing_page(openstack::listing_reply&& reply, size_t strip);
// What a listing entry's "last_modified" text is kept as (0 for none): equal
// texts give equal values.
uint64_t listed_time_digest(std::string_view text);
// A page's marker as read_listing_page gives it (last_name), from the raw
// text of the name: decoded, or as it is written when it does not decode.
std::string listed_name(std::string_view raw);

// A folder's listing as it was read: the folder, its path and every entry
// the pages gave, in the store's order.
struct folder_listing {
    int folder = 0;
    std::string path;  // the folder's path, "" for the root
    // Every page so far, packed: at sign-in it is the whole container.
    packed_listing entries;

    // Takes the page's entries over.
    void append(listing_page& page);
    // Frees what the pages gave, once merged.
    void release();
};

}  // namespace qv
