// Container listings of the object store: the records a JSON listing is read
// into, and its parse target. Every range is a [begin, end) pair of offsets
// into the reply text, raw (quotes excluded, escapes kept); (0, 0) means the
// value was absent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/json_scanner.h"
#include "platform/records.h"

namespace qv::openstack {

// How deep a listing goes.
enum scope : int { recursive = 0, shallow = 1 };  // shallow: delimited at "/"

// Freshness against speed: newest asks the store for its newest copy.
enum timetrade : int { newest = 0, fast = 1 };

struct object_entry {
    json::range name{0, 0};
    json::range bytes{0, 0};  // the number's text
    json::range hash{0, 0};
    json::range last_modified{0, 0};
    json::range content_type{0, 0};
};

// Handed to the caller of session::list and valid only during that call: the
// text belongs to the reply. Only the vectors may be moved out.
struct object_list {
    // Null when the listing failed: a status other than 200, or a reply that
    // is not one whole JSON array (a page cut short never ends its array).
    const char* text = nullptr;
    std::vector<object_entry> objects;
    std::vector<json::range> subdirs;  // one per pseudo-directory, reply order
    int status = 0;                    // the reply's status, 0 without a reply
    int retry_after = -1;              // seconds of a "Retry-After" header, -1 without one
};

// A listing page's reply as it came, for a caller that reads it where it
// likes (the thread that delivers replies may be one that must not be kept
// busy).
struct listing_reply {
    int status = 0;        // the reply's status, 0 without a reply
    int retry_after = -1;  // seconds of a "Retry-After" header, -1 without one
    std::string body;      // the reply's text; empty for any status but 200
};

// The delta-seconds of a "Retry-After" header (name in any case), -1 when
// there is none or it is an HTTP date; large values are held at a day.
int retry_after_seconds(const std::vector<Header>& headers);

// Parse target of a JSON listing. Within one object the first "hash",
// "last_modified", "name", "content_type" and numeric "bytes" count, and the
// last "subdir"; every closing brace, at any depth, ends an entry (an object
// with a "subdir" gives a pseudo-directory and nothing else). An entry whose
// closing brace is never reached is not recorded.
class list_parser {
public:
    // Scans a whole reply of `length` bytes (NUL-terminated); collects into
    // objects_ and subdirs_ after clearing every member. True when the reply
    // is one JSON array and nothing but whitespace follows it.
    bool scan(const char* text, size_t length);

    // When set (it outlives scan's clearing), each object entry is handed
    // to it as its closing brace is reached, instead of being kept in
    // objects_: a page's entries then need no vector of their own.
    std::function<void(const object_entry&)> on_object;

    std::vector<object_entry> objects_;
    std::vector<json::range> subdirs_;
    const char* text_ = nullptr;
    json::range key_{0, 0};
    // The entry being read; begin 0 means not yet set (no value inside an
    // object starts at offset 0).
    json::range hash_{0, 0};
    json::range last_modified_{0, 0};
    json::range bytes_{0, 0};
    json::range name_{0, 0};
    json::range content_type_{0, 0};
    json::range subdir_{0, 0};

    void text(json::type kind, unsigned begin, unsigned end);
    void begin_object() {}
    void end_object();
    void begin_array() {}
    void end_array() {}
};

// The raw range of the "name" of a listing page's last object, read
// backwards from the text's end without scanning the rest: what a client
// needs to ask for the next page while it reads this one. Only the shape the
// store sends is read (an array whose last element is an object of string,
// number and literal values, without a "subdir"); anything else gives (0, 0),
// also an empty array. Where list_parser::scan accepts the same text, a range
// given here is the name of the last entry of its objects_; it proves nothing
// of the text before that object.
json::range last_object_name(const char* text, size_t length);

}  // namespace qv::openstack
