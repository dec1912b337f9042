// A local object store for the benchmarks: it answers the token request
// (Identity v2), the account service's sign-in and container listings
// exactly as the store does (JSON pages of at most 10,000 with marker,
// end_marker, prefix, delimiter and path; plain text too), from memory, so
// that the client, not the server, sets the pace.
//
// The container is the user name, and its name says what it holds:
//   flat-N    N objects "bulk/0000000" ... all in one folder
//   nested-N  N objects "projects F/part-S/document-I.pdf" in 100 folders of
//             10 sub-folders each (F = I mod 100, S = I / 100 mod 10)
// Any password is taken but the one given by --password (default "secret").
//
//   listing_server [--port N] [--port-file PATH] [--password P] [--prebuild flat-1000000,...]
//
// It prints "listening on http://127.0.0.1:PORT" once it accepts; the token
// request goes to http://127.0.0.1:PORT/v2.0/tokens and the account service
// is http://127.0.0.1:PORT. Each connection has a thread of its own and is
// kept alive; a listing page is a slice of a reply text made once per
// container, sent without a copy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Serves both as the page size when a request gives no limit and as the largest limit accepted.
// The 412 text in listing_reply spells the number out by itself, so the two must change together.
constexpr size_t max_page = 10000;
// The one token that token_reply hands out and answer compares with X-Auth-Token. The account
// service's reply puts "account-" before it, so that text does not open a listing.
const std::string token = "tk-listing-server";

// Written only while main reads its arguments, before any connection thread exists, so the threads
// read it without a lock.
std::string password = "secret";
// Set by main after bind and before the first accept; token_reply builds the storage address from
// it.
int bound_port = 0;

// One container's objects in byte order, with the texts of every listing
// form laid out so that a run of consecutive objects is one slice.
struct container {
    std::string names;                 // every name, back to back
    std::vector<uint64_t> name_at;     // n + 1 offsets into names
    std::string json;                  // every object's JSON entry followed by ", "
    std::vector<uint64_t> json_at;     // n + 1 offsets into json
    std::string plain;                 // every name followed by "\n"
    std::vector<uint64_t> plain_at;    // n + 1 offsets into plain
    unsigned long long bytes_used = 0;

    // Relies on the closing offset that make_container pushes last: an empty container still has
    // one entry in name_at, and without it the subtraction would wrap round.
    size_t size() const { return name_at.size() - 1; }
    std::string_view name(size_t i) const {
        return std::string_view(names).substr(name_at[i], name_at[i + 1] - name_at[i]);
    }
    // The first object whose name is not below `key` (after: not below or equal).
    size_t lower_bound(std::string_view key) const { return first_where([&](size_t i) { return name(i) >= key; }); }
    // Used for a marker, which is itself left out of the page. The marker need not be the name of
    // an object.
    size_t upper_bound(std::string_view key) const { return first_where([&](size_t i) { return name(i) > key; }); }

    // Binary search. It needs pred to be false up to some index and true from there on, which
    // holds for name comparisons because the names are sorted. It gives size() when pred is true
    // nowhere.
    template <typename Pred>
    size_t first_where(Pred pred) const {
        // Every index below low fails pred and every index from high on meets it. With four names
        // and pred true from 2: mid 2 sets high to 2, mid 0 + 2 / 2 = 1 sets low to 2, and 2 is
        // returned.
        size_t low = 0, high = size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (pred(mid)) high = mid;
            else low = mid + 1;
        }
        return low;
    }
};

// Flat numbers are padded to the width of the highest one: with count 1000 that is 999, so i = 7
// gives "bulk/007". Nested numbers are not padded: i = 1234 gives "projects
// 34/part-2/document-1234.pdf". A count of 0 must not come here, as count - 1 would wrap;
// make_container's loop does not run then.
std::string object_name(bool nested, size_t i, size_t count) {
    char text[96];
    if (nested)
        std::snprintf(text, sizeof text, "projects %zu/part-%zu/document-%zu.pdf", i % 100, (i / 100) % 10, i);
    else
        std::snprintf(text, sizeof text, "bulk/%0*zu", static_cast<int>(std::to_string(count - 1).size()), i);
    return text;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Read as unsigned, so that bytes from 0x80 up are not taken for control characters; they go
    // out unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Builds the three texts and their offsets in one pass over the sorted names, so index i means the
// same object in each of them.
std::unique_ptr<container> make_container(bool nested, size_t count) {
    std::vector<std::string> sorted;
    sorted.reserve(count);
    for (size_t i = 0; i < count; ++i) sorted.push_back(object_name(nested, i, count));
    // All the range searches depend on this order. Nested names are not made in it: "projects 10/"
    // sorts before "projects 2/".
    std::sort(sorted.begin(), sorted.end());
    auto c = std::make_unique<container>();
    c->name_at.reserve(count + 1);
    c->json_at.reserve(count + 1);
    c->plain_at.reserve(count + 1);
    c->json.reserve(count * 200);
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = sorted[i];
        // The size follows the place in sorted order, not the number in the name; for nested
        // containers the two differ.
        const unsigned long long bytes = 1000000 + i;
        c->bytes_used += bytes;
        c->name_at.push_back(c->names.size());
        c->names += name;
        c->plain_at.push_back(c->plain.size());
        c->plain += name;
        c->plain += '\n';
        c->json_at.push_back(c->json.size());
        char hash[40];
        std::snprintf(hash, sizeof hash, "%032zx", i * 2654435761u + 1);
        c->json += "{\"hash\": \"";
        c->json += hash;
        c->json += "\", \"last_modified\": \"2019-11-04T09:05:07.012345\", \"bytes\": ";
        c->json += std::to_string(bytes);
        c->json += ", \"name\": ";
        append_json_string(c->json, name);
        c->json += ", \"content_type\": \"application/octet-stream\"}, ";
        // Frees each name once it has been copied, so memory falls here while the texts grow. It
        // has to come last in the loop, because `name` refers to this string.
        std::string().swap(sorted[i]);
    }
    // The closing offsets let entry i be read as [at[i], at[i + 1]) for the last object too. With
    // no objects each array holds a single 0.
    c->name_at.push_back(c->names.size());
    c->plain_at.push_back(c->plain.size());
    c->json_at.push_back(c->json.size());
    return c;
}

// "flat-N" or "nested-N" with N <= 10,000,000 ("flat-0" is empty); null for any other name.
const container* find_container(const std::string& name) {
    // Held while a container is being made, so a second request for the same name waits for it
    // instead of making another, and lookups of other containers wait as well. --prebuild moves
    // that wait to before the server listens.
    static std::mutex lock;
    // Nothing is ever erased and a finished container does not change, so the returned pointer
    // stays good and is read without the lock.
    static std::map<std::string, std::unique_ptr<container>> made;
    const bool nested = name.rfind("nested-", 0) == 0;
    if (!nested && name.rfind("flat-", 0) != 0) return nullptr;
    const std::string digits = name.substr(nested ? 7 : 5);
    // At most eight digits and nothing else, so stoul below can neither throw nor overflow.
    if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    const size_t count = std::stoul(digits);
    // Comparing the number written back refuses leading zeros: "flat-007" gives 7, and "7" is not
    // "007". Each container thus has exactly one name and is held once.
    if (count > 10000000 || std::to_string(count) != digits) return nullptr;
    std::lock_guard<std::mutex> held(lock);
    auto& slot = made[name];
    if (!slot) slot = make_container(nested, count);
    return slot.get();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As the store's WSGI layer reads a query or a path: %XX decoded, and in a
// query "+" is a space.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape counts only when both hex digits are there, otherwise the "%" is kept as it
        // stands: "%2F" gives 2 * 16 + 15 = 47, a "/", while "100%" stays "100%".
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else if (text[i] == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at "&" and "=" before decoding, so an encoded separator stays inside its value:
// "a=1&b=x%26y" gives a = "1" and b = "x&y". An item without "=" has an empty value, and a
// repeated key keeps its last value.
std::map<std::string, std::string> query_of(std::string_view query) {
    std::map<std::string, std::string> items;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        items[percent_decode(item.substr(0, eq), true)] =
            eq == std::string_view::npos ? std::string() : percent_decode(item.substr(eq + 1), true);
    }
    return items;
}

struct request {
    std::string verb, target, body;
    std::map<std::string, std::string> headers;  // names in lower case
};

// What goes back: the head, then the body as owned text or as a slice of a
// container's text (between an opening and a closing piece).
struct reply {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string extra_headers;
    std::string body;
    // Points into a container's text, which lives as long as the process, so the reply may be
    // passed around without copying the page.
    std::string_view slice;
    std::string_view slice_open, slice_close;

    // Also the Content-Length of a HEAD reply, whose body is counted but not sent.
    size_t length() const {
        return body.size() + slice_open.size() + slice.size() + slice_close.size();
    }
};

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 412: return "Precondition Failed";
    default: return "Error";
    }
}

// The value of a member "key": "..." in a flat JSON text (no escapes in the
// bench's credentials).
std::string json_member(const std::string& text, const std::string& key) {
    // Takes the first place where the quoted key occurs, at whatever depth, so the nesting of the
    // credentials does not matter. A missing member gives "", which find_container refuses as a
    // user name.
    const size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return {};
    const size_t colon = text.find(':', at + key.size() + 2);
    // A search that fails hands npos on to the next step, so the one test on close covers them
    // all.
    const size_t open = colon == std::string::npos ? colon : text.find('"', colon);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

reply token_reply(const request& r) {
    reply out;
    const std::string user = json_member(r.body, "username");
    // The lookup also makes the container if it is new, so its cost falls on the token request and
    // not on the first listing.
    if (json_member(r.body, "password") != password || !find_container(user)) {
        out.status = 401;
        out.body = "Unauthorized";
        return out;
    }
    out.content_type = "application/json";
    // The user name goes in unescaped; it can only be "flat-" or "nested-" with digits by now,
    // since find_container has accepted it.
    out.body = "{\"access\": {\"token\": {\"id\": \"" + token +
               "\", \"expires\": \"2099-01-01T00:00:00Z\", \"tenant\": {\"id\": \"AUTH_bench\", \"name\": "
               "\"Storage\"}}, \"serviceCatalog\": [{\"endpoints\": [{\"region\": \"RegionOne\", \"publicURL\": "
               "\"http://127.0.0.1:" +
               std::to_string(bound_port) +
               "/v1/AUTH_bench\"}], \"type\": \"object-store\", \"name\": \"swift\"}], \"user\": {\"name\": \"" +
               user + "\"}}}";
    return out;
}

reply account_token_reply() {
    reply out;
    out.content_type = "application/json";
    out.body = "{\"token\": \"account-" + token + "\"}";
    return out;
}

// Copies the entry with its trailing separator; listing_reply cuts the last ", " off a JSON page
// when it closes the list.
void add_object(reply& out, const container& c, size_t i, bool json) {
    if (json) {
        out.body.append(c.json, c.json_at[i], c.json_at[i + 1] - c.json_at[i]);
    } else {
        out.body.append(c.plain, c.plain_at[i], c.plain_at[i + 1] - c.plain_at[i]);
    }
}

void add_subdir(reply& out, std::string_view subdir, bool json) {
    if (json) {
        out.body += "{\"subdir\": ";
        append_json_string(out.body, subdir);
        out.body += "}, ";
    } else {
        out.body += subdir;
        out.body += '\n';
    }
}

// The smallest text above every text that begins with `prefix`; "" for none.
std::string after_all_beginning_with(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
    // "projects 1/" becomes "projects 10", as "0" is the byte after "/". A trailing 0xFF cannot be
    // raised, which is why the loop above drops it first.
    if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// Narrows the container to the index range [first, end) by prefix and markers. Without a delimiter
// the page is one slice of a ready text; with one, the range is walked and folders are folded into
// single entries in the body.
reply listing_reply(const container& c, const std::map<std::string, std::string>& query) {
    reply out;
    // A missing key and an empty value look alike here, so limit and path are tested with
    // query.count, where the difference matters.
    const auto value = [&](const char* key) {
        auto found = query.find(key);
        return found == query.end() ? std::string() : found->second;
    };
    const std::string format = value("format");
    const bool json = format == "json";
    size_t limit = max_page;
    if (query.count("limit")) {
        const std::string text = value("limit");
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
            out.status = 412;
            out.body = "Value of limit must be a positive integer";
            return out;
        }
        limit = std::stoul(text);
        if (limit > max_page) {
            out.status = 412;
            out.body = "Maximum limit is 10000";
            return out;
        }
    }
    const std::string marker = value("marker"), end_marker = value("end_marker");
    std::string prefix = value("prefix"), delimiter = value("delimiter");
    // An empty path is still a request by path: it lists the objects at the top level. Path
    // replaces any prefix and delimiter given: "a/b" becomes the prefix "a/b/" with the delimiter
    // "/".
    const bool by_path = query.count("path") != 0;
    if (by_path) {
        prefix = value("path");
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        delimiter = "/";
    }
    // The prefix bound is inclusive and the marker exclusive, and the later one wins. A marker
    // beyond the prefix leaves first above end, which both branches below treat as an empty page.
    size_t first = std::max(c.lower_bound(prefix), marker.empty() ? 0 : c.upper_bound(marker));
    size_t end = c.size();
    if (!prefix.empty()) {
        const std::string past = after_all_beginning_with(prefix);
        if (!past.empty()) end = c.lower_bound(past);
    }
    // The end marker itself is not listed.
    if (!end_marker.empty()) end = std::min(end, c.lower_bound(end_marker));
    out.content_type = json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
    // These count the whole container, whatever the query selects, and are set before the early
    // returns so that an empty page carries them too. Each line ends in CRLF because send_reply
    // adds the text as it is.
    out.extra_headers = "X-Container-Object-Count: " + std::to_string(c.size()) +
                        "\r\nX-Container-Bytes-Used: " + std::to_string(c.bytes_used) +
                        "\r\nX-Timestamp: 1572858307.01234\r\nX-Storage-Policy: Policy-0\r\n";
    if (delimiter.empty()) {
        // For flat-25000 with no marker this is 0 to 10000; with the marker "bulk/09999" first is
        // 10000 and last 20000.
        const size_t last = first >= end ? first : std::min(end, first + limit);
        if (last == first) {
            if (json) out.body = "[]";
            else out.status = 204;
            return out;
        }
        if (json) {
            // Every entry is followed by ", ": the last one's is left out.
            out.slice = std::string_view(c.json).substr(c.json_at[first], c.json_at[last] - c.json_at[first] - 2);
            out.slice_open = "[";
            out.slice_close = "]";
        } else {
            out.slice = std::string_view(c.plain).substr(c.plain_at[first], c.plain_at[last] - c.plain_at[first]);
        }
        return out;
    }
    if (json) out.body = "[";
    size_t listed = 0;
    // Has no step of its own: i moves by one past an object and by a whole folder past a folder.
    // Folders listed count towards the limit as objects do.
    for (size_t i = first; i < end && listed < limit;) {
        const std::string_view name = c.name(i);
        // Every name in the range begins with the prefix, so the search starts after it; a
        // delimiter inside the prefix does not fold anything.
        const size_t cut = name.find(delimiter, prefix.size());
        if (cut == std::string_view::npos) {
            add_object(out, c, i, json);
            ++listed;
            ++i;
            continue;
        }
        const std::string subdir(name.substr(0, cut + delimiter.size()));
        // A client that pages with the folder "projects 1/" as its marker starts inside that
        // folder, since its objects sort after the marker. Without this test the same folder would
        // be listed again. By path, folders are passed over and not listed.
        if (!by_path && subdir != marker) {
            add_subdir(out, subdir, json);
            ++listed;
        }
        // Jumps to the first name past the folder by binary search: in nested-1000000 each top
        // folder holds 10,000 objects that need not be visited. The i + 1 keeps the loop moving
        // forward.
        const std::string past = after_all_beginning_with(subdir);
        i = past.empty() ? end : std::max(i + 1, c.lower_bound(past));
    }
    // Replaces the lone "[" of an empty JSON page, from which there is no separator to cut.
    if (listed == 0) {
        out.body = json ? "[]" : "";
        if (!json) out.status = 204;
        return out;
    }
    if (json) {
        out.body.resize(out.body.size() - 2);
        out.body += ']';
    }
    return out;
}

reply answer(const request& r) {
    const size_t question = r.target.find('?');
    // Cut at the raw "?" before decoding, so an encoded one stays part of the path.
    const std::string path = percent_decode(std::string_view(r.target).substr(0, question), false);
    const auto query = query_of(question == std::string::npos ? std::string_view()
                                                              : std::string_view(r.target).substr(question + 1));
    reply out;
    // Has to be tested before the next line, which would also match this path by its ending.
    if (r.verb == "POST" && path == "/users/tokens") return account_token_reply();
    if (r.verb == "POST" && path.size() >= 7 && path.compare(path.size() - 7, 7, "/tokens") == 0)
        return token_reply(r);
    const std::string account = "/v1/AUTH_bench/";
    if (path.rfind(account, 0) != 0) {
        out.status = 404;
        out.body = "Not Found";
        return out;
    }
    auto given = r.headers.find("x-auth-token");
    if (given == r.headers.end() || given->second != token) {
        out.status = 401;
        out.body = "Unauthorized";
        return out;
    }
    // The rest of the path must be just a container name: with an object's name after it, or a
    // closing slash, the digits check fails and the answer is 404.
    const container* c = find_container(path.substr(account.size()));
    if (!c) {
        out.status = 404;
        out.body = "Not Found";
        return out;
    }
    if (r.verb == "GET" || r.verb == "HEAD") return listing_reply(*c, query);
    out.status = 405;
    out.body = "Method Not Allowed";
    return out;
}

// Takes the pieces by value because a partial write moves their starts forward. False means the
// connection can no longer be written to.
bool send_all(int fd, std::vector<iovec> pieces) {
    size_t at = 0;
    while (at < pieces.size()) {
        const ssize_t sent = ::writev(fd, pieces.data() + at, static_cast<int>(std::min<size_t>(pieces.size() - at, 16)));
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Drops the pieces sent whole and trims the one cut short. With pieces of 200, 1 and 5000
        // bytes and 701 sent, left goes to 501, then 500, and the third piece goes on from byte
        // 500 with 4500 to go.
        size_t left = static_cast<size_t>(sent);
        while (at < pieces.size() && left >= pieces[at].iov_len) left -= pieces[at++].iov_len;
        if (at < pieces.size()) {
            pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + left;
            pieces[at].iov_len -= left;
        }
    }
    return true;
}

bool send_reply(int fd, const reply& out, bool head_only, bool closing) {
    std::string head = "HTTP/1.1 " + std::to_string(out.status) + " " + reason(out.status) + "\r\n";
    head += "Content-Type: " + out.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(out.length()) + "\r\n";
    head += out.extra_headers;
    head += "X-Trans-Id: tx-listing-server\r\n";
    if (closing) head += "Connection: close\r\n";
    head += "\r\n";
    // The pieces only point at head, out and the container's text, all of which outlive the
    // send_all call below.
    std::vector<iovec> pieces;
    const auto add = [&](std::string_view text) {
        if (!text.empty()) pieces.push_back({const_cast<char*>(text.data()), text.size()});
    };
    add(head);
    if (!head_only) {
        add(out.body);
        add(out.slice_open);
        add(out.slice);
        add(out.slice_close);
    }
    return send_all(fd, std::move(pieces));
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Owns fd and closes it on each way out. The buffer lives across requests, because one read may
// bring the end of one request and the start of the next.
void serve(int fd) {
    std::string buffer;
    char chunk[65536];
    // One more read into the buffer; false once the peer has gone.
    auto read_more = [&] {
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                buffer.append(chunk, static_cast<size_t>(got));
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            ::close(fd);
            return false;
        }
    };
    for (;;) {
        size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // read_more has already closed the socket when it returns false, so closing it here
            // again could hit a descriptor since given to another connection.
            if (!read_more()) return;
        }
        request r;
        const std::string head = buffer.substr(0, head_end);
        size_t line_end = head.find("\r\n");
        const std::string line = head.substr(0, line_end);
        // The target is what lies between the first and the last space; with only one space in the
        // line it is empty.
        const size_t space1 = line.find(' '), space2 = line.rfind(' ');
        r.verb = line.substr(0, space1);
        r.target = space1 == space2 ? std::string() : line.substr(space1 + 1, space2 - space1 - 1);
        const bool http10 = line.compare(space2 + 1, std::string::npos, "HTTP/1.0") == 0;
        // line_end stands at the CRLF before the next header. The head was cut before its blank
        // line, so the last header has no CRLF after it and next becomes npos, which ends the
        // loop.
        while (line_end != std::string::npos && line_end < head.size()) {
            const size_t next = head.find("\r\n", line_end + 2);
            const std::string header = head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
            const size_t colon = header.find(':');
            if (colon != std::string::npos) {
                const size_t value = header.find_first_not_of(" \t", colon + 1);
                r.headers[lower(header.substr(0, colon))] = value == std::string::npos ? "" : header.substr(value);
            }
            line_end = next;
        }
        const size_t body_length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        // Drops the head and its four closing bytes, so that the buffer begins with the body.
        buffer.erase(0, head_end + 4);
        while (buffer.size() < body_length) {
            if (!read_more()) return;
        }
        r.body = buffer.substr(0, body_length);
        // Whatever is left belongs to the next request and must stay.
        buffer.erase(0, body_length);
        const std::string connection = lower(r.headers.count("connection") ? r.headers["connection"] : "");
        // HTTP/1.0 closes unless asked to keep alive; later versions keep the connection unless
        // asked to close.
        const bool closing = connection == "close" || (http10 && connection != "keep-alive");
        const reply out = answer(r);
        if (!send_reply(fd, out, r.verb == "HEAD", closing) || closing) {
            ::close(fd);
            return;
        }
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: listing_server [--port N] [--port-file PATH] [--password P] [--prebuild NAME,...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string port_file, prebuild;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so an argument with nothing after it is an error whichever
        // it is.
        if (i + 1 >= argc) return usage();
        if (arg == "--port") port = std::atoi(argv[++i]);
        else if (arg == "--port-file") port_file = argv[++i];
        else if (arg == "--password") password = argv[++i];
        else if (arg == "--prebuild") prebuild = argv[++i];
        else return usage();
    }
    // Writing to a connection the client has closed would otherwise end the whole process; now
    // writev fails and only that connection's thread stops.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < prebuild.size();) {
        // The last name has no comma after it, so the end of the text stands in for one.
        const size_t comma = std::min(prebuild.find(',', at), prebuild.size());
        const std::string name = prebuild.substr(at, comma - at);
        if (!name.empty() && !find_container(name)) {
            std::fprintf(stderr, "listing_server: no such container: %s\n", name.c_str());
            return 2;
        }
        at = comma + 1;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        std::perror("listing_server");
        return 1;
    }
    // With port 0, the default, the system picks a free port, and this reads back which one.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port = ntohs(address.sin_port);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the line below is printed. The socket already listens, so a client that reads the port can
    // connect at once.
    if (!port_file.empty()) std::ofstream(port_file) << bound_port << "\n";
    std::printf("listening on http://127.0.0.1:%d\n", bound_port);
    // Output to a pipe or file is held back by stdio, and a script waiting for this line would not
    // see it while the loop below runs.
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) continue;
            std::perror("listing_server: accept");
            return 1;
        }
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // The thread takes over fd, and serve closes it; main does not touch it again.
        std::thread(serve, fd).detach();
    }
}
