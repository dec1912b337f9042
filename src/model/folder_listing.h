// One folder's JSON listing as the model merges it: every page of the object
// store's reply turned into index-aligned paths (relative to the folder),
// sizes and content hashes, gathered packed until the last page has come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/openstack_listing.h"
#include "packed_listing.h"
#include "platform/records.h"

namespace qv {

// One page, read on the thread that delivered the reply (the list is valid
// only there).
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
// "hash" of other than 32 hex digits gives (0, 0).
listing_page read_listing_page(const openstack::object_list& list, size_t strip);

struct resumption;
class model;

// A listing in progress: what the pages so far gave, and where it goes on.
struct folder_listing {
    int folder = 0;
    // Set for the sign-in's listing of the whole container (folder 0): what
    // the loaded tree left unfinished, resumed once the listing is merged.
    std::shared_ptr<resumption> sign_in;
    // Set for a listing of the folder's whole subtree (every name below its
    // path, asked for by prefix) that an operation takes in place of the
    // merge: called once, with complete false when the listing gave up.
    std::function<void(model&, folder_listing&, bool complete)> taken;
    std::string path;     // the folder's path, "" for the root
    std::string marker;   // the last name of the previous page, "" for the first
    int tries = 0;        // failed tries of the page asked for now
    // Every page so far, packed: at sign-in it is the whole container.
    packed_listing entries;

    // Takes the page's entries over.
    void append(listing_page& page);
    // Frees what the pages gave, once merged.
    void release();
};

}  // namespace qv
