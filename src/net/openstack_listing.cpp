/*
 * Builds listing requests for a container and turns the replies into entries or names. A JSON page
 * is fetched by list_reply, and session::list then runs a list_parser over it, whose callbacks
 * gather offsets into the reply text and store an entry at each closing brace. last_object_name
 * finds a page's last name from the end of the text, without a scan. Plain-text pages take a
 * separate path through quick_list_page and parse_quick_list, which give copied names. Offsets are
 * usable only while the text they point into exists.
 */
#include "net/openstack_listing.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "net/http_status.h"
#include "net/openstack_session.h"
#include "net/percent_encoding.h"

namespace qv::openstack {
namespace {

bool is_set(json::range r) { return r.first != 0; }

using query_items = std::vector<std::pair<const char*, std::string>>;

// Each item starts with '&', so the url must already hold a '?' and a first parameter. Only values
// are percent-encoded; keys go in as they are.
std::string with_query(std::string url, const query_items& items) {
    for (const auto& [key, value] : items) {
        url += '&';
        url += key;
        url += '=';
        url += percent_encode(value);
    }
    return url;
}

}  // namespace

bool list_parser::scan(const char* text, size_t length) {
    // Assigning a fresh parser clears on_object too, so the sink is held aside and put back. text_
    // must be set before parsing, because text() compares keys through it.
    auto sink = std::move(on_object);
    *this = list_parser();
    on_object = std::move(sink);
    text_ = text;
    const unsigned end = json::parse_document(text, length, *this);
    if (end == json::none || end == json::error) return false;
    // The first byte after leading whitespace must open an array, and whitespace after the array
    // must reach exactly to the length: "[] x" stops at 3 of 4 and fails. A false result takes
    // nothing back: entries already handed to on_object stay delivered.
    return text[json::skip_whitespace(text, 0)] == '[' && json::skip_whitespace(text, end) == length;
}

namespace {

// Reads a page's end backwards. Every position is an offset into the text;
// `at` is the byte under the reader, and the reader never goes below 0.
class backward_reader {
public:
    backward_reader(const char* text, size_t length) : text_(text), at_(length) {}

    // Steps onto the byte before the whitespace before the current one;
    // false at the start of the text.
    bool skip_whitespace() {
        while (at_ > 0 && json::is_whitespace(text_[at_ - 1])) --at_;
        return at_ > 0;
    }
    // Needs at_ above 0, which a true result of skip_whitespace() or a check of at_ assures; at 0
    // this would read in front of the text.
    char before() const { return text_[at_ - 1]; }
    void step() { --at_; }
    size_t at() const { return at_; }

    // The string literal that ends just before the reader: its raw range
    // (quotes excluded), and the reader on its opening quote. Inside a
    // literal every quotation mark is escaped, so it is preceded by an odd
    // run of backslashes; the opening one by none.
    bool string(json::range& raw) {
        if (at_ == 0 || before() != '"') return false;
        const size_t close = at_ - 1;
        // The test comes before the decrement, so q visits close - 1 down to 0 and the unsigned
        // index never wraps into the body. An empty literal ends on the first round with an empty
        // range.
        for (size_t q = close; q-- > 0;) {
            if (text_[q] != '"') continue;
            size_t backslashes = 0;
            while (backslashes < q && text_[q - 1 - backslashes] == '\\') ++backslashes;
            // In "a\"b" the inner quote has one backslash before it, an odd run, so the search
            // goes on to the opening quote, whose run is 0.
            if (backslashes % 2) continue;
            raw = {static_cast<uint32_t>(q + 1), static_cast<uint32_t>(close)};
            at_ = q;
            return true;
        }
        return false;
    }

    // A number or a literal (true, false, null) ending just before the reader.
    bool scalar() {
        // Only the kind of byte is checked, not the grammar: 1e5 and true pass, and so does 1-2.
        // False means that no such byte stood before the reader.
        const size_t end = at_;
        while (at_ > 0) {
            const char c = before();
            const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' ||
                              c == '.' || c == 'E';
            if (!part) break;
            --at_;
        }
        return at_ < end;
    }

private:
    const char* text_;
    size_t at_;
};

}  // namespace

// Walks back from the closing bracket through the last object, taking each member as value, colon,
// key, and then a comma or the opening brace. Any step that finds something else gives up with (0,
// 0).
json::range last_object_name(const char* text, size_t length) {
    constexpr json::range nothing{0, 0};
    // json::error is a result value of the scanner, so a text long enough to have it as an offset
    // is not read.
    if (length >= json::error) return nothing;
    backward_reader r(text, length);
    if (!r.skip_whitespace() || r.before() != ']') return nothing;
    r.step();
    if (!r.skip_whitespace() || r.before() != '}') return nothing;
    r.step();
    // The members, last first: the scan keeps the first "name" of an object.
    json::range name = nothing;
    bool named = false;
    for (;;) {
        if (!r.skip_whitespace()) return nothing;
        json::range value = nothing;
        // The byte before the reader tells the kind of value. A nested object or array ends in a
        // brace or bracket, which scalar() does not take, so it ends the search; an empty object
        // does too.
        const bool text_value = r.before() == '"';
        if (text_value ? !r.string(value) : !r.scalar()) return nothing;
        if (!r.skip_whitespace() || r.before() != ':') return nothing;
        r.step();
        if (!r.skip_whitespace()) return nothing;
        json::range key = nothing;
        if (!r.string(key)) return nothing;
        // A pseudo-directory is no object entry: the last one is further back.
        if (json::key_equals(text, key, "subdir")) return nothing;
        if (text_value && json::key_equals(text, key, "name")) {
            // Later rounds are nearer the object's start and overwrite earlier finds, so
            // {"name":"a","name":"b"} gives a, as text() does. A name that is not a string is
            // passed over in both.
            name = value;
            named = true;
        }
        if (!r.skip_whitespace()) return nothing;
        if (r.before() == ',') {
            r.step();
            continue;
        }
        if (r.before() != '{') return nothing;
        r.step();
        break;
    }
    if (!named || !r.skip_whitespace()) return nothing;
    // The object opens the array, or follows another object: no value
    // between the two that the scan could take for a part of this entry.
    if (r.before() == '[') return name;
    if (r.before() != ',') return nothing;
    r.step();
    if (!r.skip_whitespace() || r.before() != '}') return nothing;
    return name;
}

int retry_after_seconds(const std::vector<Header>& headers) {
    constexpr int day = 24 * 60 * 60;
    for (const Header& header : headers) {
        // "retry-after" has 11 characters; the check keeps the index below inside the header's
        // name.
        if (header.name.size() != 11) continue;
        bool same = true;
        for (size_t i = 0; i < 11 && same; ++i)
            same = std::tolower(static_cast<unsigned char>(header.name[i])) == "retry-after"[i];
        if (!same) continue;
        size_t i = header.value.find_first_not_of(" \t");
        // A value that starts with anything but a digit, such as a date or a minus sign, gives -1
        // at once; a later header of the same name is not tried.
        if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(header.value[i]))) return -1;
        int seconds = 0;
        // Capping at each digit keeps the largest intermediate value at 86400 * 10 + 9 = 864009,
        // so no run of digits can overflow an int.
        for (; i < header.value.size() && std::isdigit(static_cast<unsigned char>(header.value[i])); ++i)
            seconds = std::min(day, seconds * 10 + (header.value[i] - '0'));
        // Only blanks may follow the digits: "120 " gives 120, "120s" gives -1.
        return header.value.find_first_not_of(" \t", i) == std::string::npos ? seconds : -1;
    }
    return -1;
}

// Relies on key_ holding the range of the member name this value belongs to. Each is_set test
// keeps the first value: a repeated "name" falls through to the "subdir" comparison and is
// dropped.
void list_parser::text(json::type kind, unsigned begin, unsigned end) {
    const json::range value{begin, end};
    if (kind == json::type::number) {
        if (!is_set(bytes_) && json::key_equals(text_, key_, "bytes")) bytes_ = value;
        return;
    }
    // Literals end here, so a "subdir" of null does not turn an object into a pseudo-directory.
    if (kind != json::type::string) return;
    if (!is_set(hash_) && json::key_equals(text_, key_, "hash")) {
        hash_ = value;
    } else if (!is_set(last_modified_) && json::key_equals(text_, key_, "last_modified")) {
        last_modified_ = value;
    } else if (!is_set(name_) && json::key_equals(text_, key_, "name")) {
        name_ = value;
    } else if (!is_set(content_type_) && json::key_equals(text_, key_, "content_type")) {
        content_type_ = value;
    } else if (json::key_equals(text_, key_, "subdir")) {
        subdir_ = value;
    }
}

// A "subdir" wins over the other members and goes to subdirs_ even when on_object is set. With
// nesting, {"name":"a","x":{}} gives two entries: the inner brace records the name and clears it,
// and the outer brace records an empty entry.
void list_parser::end_object() {
    if (is_set(subdir_))
        subdirs_.push_back(subdir_);
    else if (on_object)
        on_object({name_, bytes_, hash_, last_modified_, content_type_});
    else
        objects_.push_back({name_, bytes_, hash_, last_modified_, content_type_});
    // Without this reset the first-value tests in text() would keep this object's values for the
    // next one.
    hash_ = last_modified_ = bytes_ = name_ = content_type_ = subdir_ = {0, 0};
}

std::shared_ptr<CancellationToken> session::list(scope scope, const std::string& prefix, int limit,
                                                 std::pair<std::string, std::string> markers,
                                                 const std::string& path, timetrade timetrade,
                                                 std::function<void(object_list)> fn) const {
    return list_reply(scope, prefix, limit, std::move(markers), path, timetrade,
                      [fn = std::move(fn)](listing_reply reply) {
                          object_list failed;
                          failed.status = reply.status;
                          failed.retry_after = reply.retry_after;
                          // Only 200 carries a body from list_reply, so other success codes are
                          // reported as failures too, with a null text and the status and wait
                          // kept.
                          if (reply.status != 200) return fn(std::move(failed));
                          list_parser parser;
                          if (!parser.scan(reply.body.c_str(), reply.body.size())) return fn(std::move(failed));
                          // text points into reply.body, which lives until this callback returns;
                          // fn must therefore finish with the text, or copy it, before it returns.
                          fn(object_list{reply.body.c_str(), std::move(parser.objects_), std::move(parser.subdirs_),
                                         reply.status, -1});
                      });
}

std::shared_ptr<CancellationToken> session::list_reply(scope scope, const std::string& prefix, int limit,
                                                       std::pair<std::string, std::string> markers,
                                                       const std::string& path, timetrade timetrade,
                                                       std::function<void(listing_reply)> fn) const {
    std::vector<Header> headers;
    if (timetrade == newest) headers.push_back({"X-Newest", "true"});
    query_items items;
    if (scope == shallow) items.emplace_back("delimiter", "/");
    if (!prefix.empty()) items.emplace_back("prefix", prefix);
    // A limit of 0 sends no limit parameter, which leaves the page size to the store.
    if (limit != 0) items.emplace_back("limit", std::to_string(limit));
    if (!markers.first.empty()) items.emplace_back("marker", std::move(markers.first));
    if (!markers.second.empty()) items.emplace_back("end_marker", std::move(markers.second));
    if (!path.empty()) items.emplace_back("path", path);
    // format=json comes first, so that with_query can append the rest with '&'.
    return request(GET, with_query(container_url() + "?format=json", items), std::move(headers), {},
                   [fn = std::move(fn)](int status, const std::vector<Header>& headers, std::string body) {
                       listing_reply reply;
                       reply.status = status;
                       reply.retry_after = retry_after_seconds(headers);
                       if (status == 200) reply.body = std::move(body);
                       fn(std::move(reply));
                   });
}

// Drops the status, so a failed request and an empty folder both give an empty vector;
// quick_list_page tells them apart.
std::shared_ptr<CancellationToken> session::quick_list(const std::string& folder, const std::string& marker,
                                                       std::function<void(std::vector<std::string>)> fn) const {
    return quick_list_page(folder, marker, [fn = std::move(fn)](int status, std::vector<std::string> names) {
        fn(status == 200 ? std::move(names) : std::vector<std::string>());
    });
}

std::shared_ptr<CancellationToken> session::quick_list_page(
    const std::string& folder, const std::string& marker,
    std::function<void(int status, std::vector<std::string>)> fn) const {
    query_items items;
    if (!folder.empty()) {
        items.emplace_back("delimiter", "/");
        // The closing slash keeps neighbours out: "pics" becomes "pics/", which does not match
        // "pics2". An empty folder sends neither prefix nor delimiter, so the listing covers all
        // depths.
        items.emplace_back("prefix", folder.back() == '/' ? folder : folder + "/");
    }
    if (!marker.empty()) items.emplace_back("marker", marker);
    return request(GET, with_query(container_url() + "?format=plain", items), {}, {},
                   [fn = std::move(fn)](int status, const std::vector<Header>&, std::string body) {
                       // Stores differ in whether the last name has a line feed
                       // after it, so the body's end says nothing: a body cut
                       // inside the transfer falls short of its announced length,
                       // and the platform answers that as a failure (status 0).
                       const bool ok = succeeded(status);
                       fn(status, ok ? parse_quick_list(body) : std::vector<std::string>());
                   });
}

// Splits at line feeds and carriage returns alike and skips empty lines, so "a\r\nb" and "a\nb\n"
// both give a and b. The names are copies and do not depend on the body.
std::vector<std::string> session::parse_quick_list(const std::string& body) {
    std::vector<std::string> names;
    const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
    size_t pos = 0;
    while (pos < body.size()) {
        if (is_line_end(body[pos])) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        while (pos < body.size() && !is_line_end(body[pos])) ++pos;
        names.emplace_back(body, start, pos - start);
    }
    return names;
}

}  // namespace qv::openstack
