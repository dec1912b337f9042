// Container listings: the JSON listing read into offset ranges, the plain
// listing split into names, and the exact requests of both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/openstack_listing.h"
#include "net/openstack_session.h"
#include "platform/device_platform.h"
#include "support/fake_object_store.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using openstack::list_parser;
using openstack::session;

// The range (0, 0) stands for an absent field. A present but empty string cannot have it, because
// its range lies behind an opening quote: in [{"name":""}] it is (10, 10), which prints as "" and
// not "-".
std::string cut(const char* text, json::range r) {
    if (r == json::range(0, 0)) return "-";
    return std::string(text + r.first, r.second - r.first);
}

// An entry as "name|bytes|hash|last_modified|content_type", "-" for absent.
std::string describe(const char* text, const openstack::object_entry& e) {
    return cut(text, e.name) + "|" + cut(text, e.bytes) + "|" + cut(text, e.hash) + "|" +
           cut(text, e.last_modified) + "|" + cut(text, e.content_type);
}

// Holds copies, so results can be compared after the text that the ranges point into is gone.
struct parsed {
    std::vector<std::string> objects;
    std::vector<std::string> subdirs;
};

// The verdict of scan is ignored on purpose: tests of broken texts want to see which entries were
// kept all the same. Whether a reply scanned whole is tested separately.
parsed parse(const std::string& text) {
    list_parser parser;
    parser.scan(text.c_str(), text.size());
    parsed out;
    for (const auto& e : parser.objects_) out.objects.push_back(describe(text.c_str(), e));
    for (const auto& r : parser.subdirs_) out.subdirs.push_back(cut(text.c_str(), r));
    return out;
}

using names = std::vector<std::string>;

TEST(list_parser, reads_entries_and_pseudo_directories_as_raw_ranges) {
    const std::string text = R"([{"hash":"h1","last_modified":"2024-01-02T03:04:05.000000","bytes":12,)"
                             R"("name":"a\/b.txt","content_type":"text/plain"},{"subdir":"Photos/"}])";
    // The name keeps its \/ in the result, because ranges refer to the raw text. Whoever needs the
    // real name has to decode it.
    auto p = parse(text);
    EXPECT_EQ(p.objects, (names{R"(a\/b.txt|12|h1|2024-01-02T03:04:05.000000|text/plain)"}));
    EXPECT_EQ(p.subdirs, (names{"Photos/"}));

    // The ranges exclude quotes and cover the number's text exactly.
    list_parser parser;
    parser.scan(text.c_str(), text.size());
    ASSERT_EQ(parser.objects_.size(), 1u);
    // Finding the first match works because "12" and "h1" do not occur earlier in the text. Keep
    // that true when changing the sample, or the expected offsets will point elsewhere.
    const auto bytes_at = static_cast<uint32_t>(text.find("12"));
    EXPECT_EQ(parser.objects_[0].bytes, json::range(bytes_at, bytes_at + 2));
    const auto hash_at = static_cast<uint32_t>(text.find("h1"));
    EXPECT_EQ(parser.objects_[0].hash, json::range(hash_at, hash_at + 2));
}

// An entry is handed over at each closing brace, from the fields seen since the last one. In the
// nested case the inner brace closes an entry with name a, and the outer brace then closes a
// second one with just bytes 3. A subdir seen by then sends the entry to subdirs and drops its
// other fields.
TEST(list_parser, first_field_counts_last_subdir_counts_and_types_must_match) {
    const struct {
        const char* what;
        std::string text;
        names objects;
        names subdirs;
    } cases[] = {
        {"two names keep the first", R"([{"name":"a","name":"b"}])", {"a|-|-|-|-"}, {}},
        {"two subdirs keep the last", R"([{"subdir":"a/","subdir":"b/"}])", {}, {"b/"}},
        {"subdir wins over name", R"([{"name":"a","subdir":"d/"}])", {}, {"d/"}},
        {"bytes as a string and hash as a number", R"([{"name":"a","bytes":"12","hash":5}])", {"a|-|-|-|-"}, {}},
        {"empty object", "[{}]", {"-|-|-|-|-"}, {}},
        {"partial keys are not fields", R"([{"na":"x","content":"y","":"z","Name":"w","names":"v"}])",
         {"-|-|-|-|-"}, {}},
        {"literals are ignored", R"([{"name":null,"bytes":true,"hash":false}])", {"-|-|-|-|-"}, {}},
        {"empty array", "[]", {}, {}},
        {"nested objects end entries too", R"([{"name":"a","meta":{"x":"y"},"bytes":3}])",
         {"a|-|-|-|-", "-|3|-|-|-"}, {}},
    };
    for (const auto& c : cases) {
        auto p = parse(c.text);
        EXPECT_EQ(p.objects, c.objects) << c.what;
        EXPECT_EQ(p.subdirs, c.subdirs) << c.what;
    }
}

// Entries are added at their closing brace, so a fault inside one loses that entry but none before
// it.
TEST(list_parser, malformed_and_truncated_replies_keep_only_finished_entries) {
    const struct {
        const char* what;
        std::string text;
        names objects;
    } cases[] = {
        {"cut inside the second entry", R"([{"name":"a"},{"name":"b")", {"a|-|-|-|-"}},
        {"syntax error in the second entry", R"([{"name":"a"},{"name" "b"}])", {"a|-|-|-|-"}},
        {"raw control byte", "[{\"name\":\"a\x01\"}]", {}},
        {"not JSON", "<html>", {}},
        {"empty", "", {}},
        {"leading whitespace", " \r\n\t[{\"name\":\"a\"}]", {"a|-|-|-|-"}},
        {"deep nesting", std::string(100000, '['), {}},
        {"deep objects", [] {
             // The 5000 objects are opened and never closed, so no entry can come of them,
             // although each carries a name.
             std::string t;
             for (int i = 0; i < 5000; ++i) t += R"({"name":"a","x":)";
             return t;
         }(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text).objects, c.objects) << c.what;
}

// The verdict is what tells a complete page from one cut between two entries, where the objects
// kept look perfectly normal. Whitespace may surround the array, but a second value or a stray
// bracket after it makes the page fail.
TEST(list_parser, a_reply_scans_whole_only_as_one_array_with_nothing_after_it) {
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {R"([{"name":"a"},{"name":"b"}])", true},
        {"[]", true},
        {" \r\n[{\"name\":\"a\"}]\n ", true},
        {R"([{"name":"a"},{"name":"b"})", false},   // cut before the closing bracket
        {R"([{"name":"a"},{"name":"b)", false},    // cut inside a name
        {R"([{"name":"a"},)", false},              // cut at an entry boundary
        {R"([{"name":"a"}]])", false},             // something after the array
        {R"([{"name":"a"}] [])", false},
        {R"({"name":"a"})", false},                // not a listing
        {"", false},
        {"<html>", false},
    };
    for (const auto& c : cases) {
        list_parser parser;
        // Each text gets a fresh parser, so entries from one case cannot leak into the next.
        EXPECT_EQ(parser.scan(c.text.c_str(), c.text.size()), c.whole) << c.text;
    }
}

// The marker found at a page's end: either nothing, or the name the whole
// scan gives its last object, whatever the text before it.
TEST(last_object_name, gives_the_last_objects_name_or_nothing) {
    // The cases without a result fall into two groups: pages that are broken or cut, and valid
    // pages whose end is not a plain object, such as one with nested values or a trailing comma.
    // Nothing found therefore does not mean a bad page.
    const struct {
        const char* what;
        std::string text;
        const char* name;  // nullptr: nothing found
    } cases[] = {
        {"the store's shape", R"([{"hash":"h","name":"a"},{"bytes":3,"name":"b c","last_modified":"t"}])", "b c"},
        {"one object, whitespace everywhere", " [ { \"name\" : \"a\" , \"bytes\" : 1e3 } ] \n", "a"},
        {"escapes kept raw", R"([{"name":"a\"b\\"}])", R"(a\"b\\)"},
        {"a backslash run before a quote", R"([{"name":"x\\\\","hash":"\\\"q"}])", R"(x\\\\)"},
        {"two names: the first counts", R"([{"name":"first","name":"second"}])", "first"},
        {"literals and numbers", R"([{"bytes":-1.5E+3,"x":true,"y":null,"name":"n","z":false}])", "n"},
        {"an empty name", R"([{"name":""}])", ""},
        {"a name that is no string", R"([{"name":5}])", nullptr},
        {"no name", R"([{"bytes":5}])", nullptr},
        {"an empty page", "[]", nullptr},
        {"a pseudo-directory last", R"([{"name":"a"},{"subdir":"d/"}])", nullptr},
        {"a nested value", R"([{"name":"a","meta":{"x":"y"}}])", nullptr},
        {"an array value", R"([{"name":"a","list":[1]}])", nullptr},
        {"a trailing comma in the object", R"([{"name":"a",}])", nullptr},
        {"a trailing comma in the array", R"([{"name":"a"},])", nullptr},
        {"a string before the object", R"([{"name":"x"},"name",{"name":"a"}])", nullptr},
        {"a number before the object", R"([1,{"name":"a"}])", nullptr},
        {"cut short", R"([{"name":"a"},{"name":"b")", nullptr},
        {"cut inside a name", R"([{"name":"a"},{"name":"b)", nullptr},
        {"no array", R"({"name":"a"})", nullptr},
        {"nested arrays", R"([[{"name":"a"}]])", nullptr},
        {"a quote with no start", R"(name":"a"}])", nullptr},
        {"a key without its colon", R"([{"name" "a"}])", nullptr},
        {"only brackets", "}]", nullptr},
        {"empty", "", nullptr},
        {"whitespace", " \n\t", nullptr},
    };
    for (const auto& c : cases) {
        const json::range found = openstack::last_object_name(c.text.c_str(), c.text.size());
        // A null name expects nothing, whereas the empty string expects a name that was found and
        // is empty.
        if (!c.name) {
            EXPECT_EQ(found, json::range(0, 0)) << c.what;
            continue;
        }
        // This check must come before the text comparison: nothing found would also cut out an
        // empty string and pass for the empty name.
        ASSERT_NE(found, json::range(0, 0)) << c.what;
        EXPECT_EQ(c.text.substr(found.first, found.second - found.first), c.name) << c.what;
        list_parser parser;
        // The full scan serves as the reference. Comparing ranges and not just text catches a name
        // taken from the wrong place, as with two equal names or a key that looks like a value.
        ASSERT_TRUE(parser.scan(c.text.c_str(), c.text.size())) << c.what;
        EXPECT_EQ(parser.objects_.back().name, found) << c.what;
    }
}

// The end alone proves nothing of what comes before it: a page whose end
// reads well may still fail the scan, which the listing then relies on.
TEST(last_object_name, reads_only_the_end_of_a_page) {
    const std::string text = R"([{"name":"a","bytes":x1},{"name":"b","bytes":2}])";
    const json::range found = openstack::last_object_name(text.c_str(), text.size());
    // The fault, x1 in place of a number, sits in the first entry, and the name b is found without
    // reaching it.
    EXPECT_EQ(text.substr(found.first, found.second - found.first), "b");
    list_parser parser;
    EXPECT_FALSE(parser.scan(text.c_str(), text.size()));
}

// The answer -1 covers a missing header as well as a value that is not a plain number, such as an
// HTTP date or "5s". It is distinct from 0, which is a real answer. Blanks around the number are
// allowed, and a huge value is held to 86400, one day, instead of overflowing.
TEST(retry_after_seconds, reads_delta_seconds_in_any_header_case) {
    const struct {
        std::vector<Header> headers;
        int seconds;
    } cases[] = {
        {{{"Retry-After", "5"}}, 5},
        {{{"x", "1"}, {"retry-after", " 12 "}}, 12},
        {{{"RETRY-AFTER", "0"}}, 0},
        {{{"Retry-After", "99999999999999"}}, 86400},
        {{{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, -1},
        {{{"Retry-After", "5s"}}, -1},
        {{{"Retry-After", ""}}, -1},
        {{}, -1},
    };
    // The message guards against an empty header list, since back() on an empty vector is
    // undefined.
    for (const auto& c : cases)
        EXPECT_EQ(openstack::retry_after_seconds(c.headers), c.seconds)
            << (c.headers.empty() ? "" : c.headers.back().value);
}

TEST(list_parser, refuses_a_text_too_long_for_offsets) {
    list_parser parser;
    // The length is far beyond the literal, so the refusal has to come before any reading. With
    // its true length this text would give one entry.
    parser.scan(R"([{"name":"a"}])", json::max_text_length + 1);
    EXPECT_TRUE(parser.objects_.empty());
}

// CR and LF each end a name, and empty pieces are dropped, so "\r\n" does not produce a blank name
// between its two bytes. Spaces and tabs belong to the name, even when a line has nothing else. A
// NUL is an ordinary byte here, which is why that case gives its length.
TEST(parse_quick_list, splits_at_line_ends_and_keeps_blanks_of_names) {
    const struct {
        std::string body;
        names expected;
    } cases[] = {
        {"a\r\n  b\n\nc", {"a", "  b", "c"}},
        {"x \n", {"x "}},
        {"\tlead\rtrail\t", {"\tlead", "trail\t"}},
        {"", {}},
        {"\r\n\r\n", {}},
        {"  \n", {"  "}},
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
        {"Photos/\nPhotos/a b.jpg\n", {"Photos/", "Photos/a b.jpg"}},
        {"Photos/\nPhotos/a b.jpg", {"Photos/", "Photos/a b.jpg"}},
        {"only", {"only"}},
        {"\n\nlast", {"last"}},
    };
    for (const auto& c : cases) EXPECT_EQ(session::parse_quick_list(c.body), c.expected) << c.body;
}

// The order of the members matters: C++ initialises them as declared, and os needs dir, platform
// needs both, and s needs platform. They are destroyed in reverse, so the session goes before what
// it was built on.
struct listing_requests : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};
    session s{platform, "tok", "https://store.example/v1/AUTH_x", "ann@example.com"};
    // The container is named after the user, percent-encoded as a path segment: the @ becomes %40.
    const std::string container = "https://store.example/v1/AUTH_x/ann%40example.com";

    // Keeps the order of sending and includes every header of the call, so comparing the whole
    // list also catches an extra or a repeated header.
    std::vector<std::string> header_names(size_t call) const {
        std::vector<std::string> out;
        for (const auto& h : os->call(call).headers) out.push_back(h.name + "=" + h.value);
        return out;
    }
};

TEST_F(listing_requests, list_shapes_the_query_from_its_arguments) {
    os->set_handler([](const test::http_call&) { return test::http_reply::with_status(204); });
    // All arguments are set here, to fix both the order of the query parameters and their
    // encoding. The shallow listing is what brings in the delimiter, and newest is what adds the
    // X-Newest header.
    auto t1 = s.list(openstack::shallow, "a b", 10, {"m", "n"}, "p", openstack::newest, [](openstack::object_list) {});
    auto t2 = s.list(openstack::recursive, "", 0, {}, "Photos/2024%20trip", openstack::fast, [](openstack::object_list) {});
    auto t3 = s.list(openstack::recursive, "", 0, {}, "", openstack::fast, [](openstack::object_list) {});
    // Just zero means no limit, so -5 is sent as it stands. The two markers are independent: the
    // empty first one is left out while the second still goes.
    auto t4 = s.list(openstack::recursive, "", -5, {"", "z/"}, "", openstack::fast, [](openstack::object_list) {});
    os->pump();
    EXPECT_EQ(os->call(0).verb, GET);
    EXPECT_EQ(os->call(0).url,
              container + "?format=json&delimiter=%2F&prefix=a%20b&limit=10&marker=m&end_marker=n&path=p");
    EXPECT_EQ(header_names(0), (names{"X-Auth-Token=tok", "X-Newest=true"}));
    // The path value is encoded once more as a query value.
    EXPECT_EQ(os->call(1).url, container + "?format=json&path=Photos%2F2024%2520trip");
    EXPECT_EQ(header_names(1), (names{"X-Auth-Token=tok"}));
    // Empty and zero arguments leave no trace in the query, not even an empty parameter.
    EXPECT_EQ(os->call(2).url, container + "?format=json");
    EXPECT_EQ(os->call(3).url, container + "?format=json&limit=-5&end_marker=z%2F");
    EXPECT_EQ(os->call(0).body, "");
}

// The same body comes with three statuses, so the status alone decides. Even a 204, a success in
// HTTP, counts as failed for this listing.
TEST_F(listing_requests, list_delivers_ranges_into_the_reply_on_200_only) {
    const std::string body = R"([{"name":"a.txt","bytes":3,"hash":"h"},{"subdir":"d/"}])";
    os->script(test::http_reply::ok(body));
    os->script(test::http_reply::with_status(204, body));
    os->script(test::http_reply::with_status(404, body));
    std::vector<std::string> seen;
    auto fn = [&](openstack::object_list list) {
        // A null text is the sign of failure. Both lists are added up to show that no entries slip
        // through beside it.
        if (!list.text) {
            seen.push_back("failed " + std::to_string(list.objects.size() + list.subdirs.size()));
            return;
        }
        // The ranges are turned into strings inside the callback, so the test does not depend on
        // the reply text lasting any longer.
        for (const auto& e : list.objects) seen.push_back(describe(list.text, e));
        for (const auto& r : list.subdirs) seen.push_back(cut(list.text, r));
    };
    for (int i = 0; i < 3; ++i) {
        auto token = s.list(openstack::recursive, "", 0, {}, "", openstack::fast, fn);
        // Pumping in each round has one request answered before the next is made, which keeps
        // scripted replies and results in step.
        os->pump();
    }
    EXPECT_EQ(seen, (names{"a.txt|3|h|-|-", "d/", "failed 0", "failed 0"}));
}

TEST_F(listing_requests, list_fails_a_page_cut_short_and_reports_status_and_retry_after) {
    // The first entry is complete, yet the result must hold no objects: a cut page fails as a
    // whole, so that it is not taken for a short but full listing. The next reply ends at an entry
    // boundary, where only the missing bracket gives it away.
    os->script(test::http_reply::ok(R"([{"name":"a.txt","bytes":3},{"name":"b.t)"));
    os->script(test::http_reply::ok(R"([{"name":"a.txt","bytes":3},)"));
    test::http_reply busy = test::http_reply::with_status(503);
    busy.headers = {{"Retry-After", "7"}};
    os->script(busy);
    os->script(test::http_reply::never_reply());
    std::vector<std::string> seen;
    // The status is reported on failure too, which lets a caller tell a cut page (200) from a busy
    // store (503) and from a request that got no answer (0).
    auto fn = [&](openstack::object_list list) {
        seen.push_back(std::string(list.text ? "ok " : "failed ") + std::to_string(list.objects.size()) + " status " +
                       std::to_string(list.status) + " retry " + std::to_string(list.retry_after));
    };
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    for (int i = 0; i < 4; ++i) {  // one at a time, each answered before the next goes
        tokens.push_back(s.list(openstack::recursive, "", 0, {}, "", openstack::fast, fn));
        // The last reply never comes, so it is the cancelling that ends this request. It still
        // calls back, with status 0 and no retry time.
        if (i == 3) tokens[3]->cancel();
        os->pump();
    }
    EXPECT_EQ(seen, (names{"failed 0 status 200 retry -1", "failed 0 status 200 retry -1",
                           "failed 0 status 503 retry 7", "failed 0 status 0 retry -1"}));
}

// A folder gets exactly one trailing slash, whether or not the caller wrote it, so "Photos" cannot
// also match names like "Photos2". Without a folder the delimiter goes too, and the listing covers
// names at all depths. The marker is a full object name, folder included, not one relative to the
// folder.
TEST_F(listing_requests, quick_list_asks_for_plain_names_under_a_folder) {
    os->set_handler([](const test::http_call&) { return test::http_reply::ok("a\nb\n"); });
    std::vector<names> got;
    auto fn = [&](names n) { got.push_back(std::move(n)); };
    auto t1 = s.quick_list("Photos", "", fn);
    auto t2 = s.quick_list("Photos/", "", fn);
    auto t3 = s.quick_list("", "", fn);
    auto t4 = s.quick_list("My Docs", "My Docs/x y", fn);
    os->pump();
    EXPECT_EQ(os->call(0).url, container + "?format=plain&delimiter=%2F&prefix=Photos%2F");
    EXPECT_EQ(os->call(1).url, container + "?format=plain&delimiter=%2F&prefix=Photos%2F");
    EXPECT_EQ(os->call(2).url, container + "?format=plain");
    EXPECT_EQ(os->call(3).url, container + "?format=plain&delimiter=%2F&prefix=My%20Docs%2F&marker=My%20Docs%2Fx%20y");
    EXPECT_EQ(os->call(2).verb, GET);
    EXPECT_EQ(header_names(2), (names{"X-Auth-Token=tok"}));
    // Four equal results show one callback for each request, with the names split from the plain
    // body.
    EXPECT_EQ(got, (std::vector<names>(4, names{"a", "b"})));
}

// A refused request, an empty container and a cancelled request look the same to this callback, as
// it gets no status. Callers that must tell them apart need quick_list_page. The 401 has a body
// that would split into two names, which must not be taken for a listing.
TEST_F(listing_requests, quick_list_failure_gives_no_names) {
    os->script(test::http_reply::with_status(401, "a\nb"));
    os->script(test::http_reply::with_status(204));
    os->script(test::http_reply::never_reply());
    std::vector<names> got;
    auto fn = [&](names n) { got.push_back(std::move(n)); };
    auto t1 = s.quick_list("", "", fn);
    auto t2 = s.quick_list("", "", fn);
    auto t3 = s.quick_list("", "", fn);
    // Cancelled before the pump, as its scripted reply never arrives.
    t3->cancel();
    os->pump();
    // Three empty lists, not an empty result: the callback runs even when there is nothing to
    // deliver.
    EXPECT_EQ(got, (std::vector<names>(3, names{})));
}

// Stores differ in whether the last name of a plain listing ends with a line
// feed; both are whole pages. A body cut inside the transfer is the
// platform's to catch by its length (status 0).
TEST_F(listing_requests, a_plain_page_takes_its_last_name_with_or_without_a_line_feed) {
    os->script(test::http_reply::ok("a\nb\nc"));
    // A lone carriage return at the end closes the last name and does not become part of it.
    os->script(test::http_reply::ok("a\nb\r"));
    os->script(test::http_reply::ok("a\nb\n"));
    os->script(test::http_reply::ok("only"));
    os->script(test::http_reply::with_status(204));
    os->script(test::http_reply::with_status(0));
    std::vector<std::string> got;
    // The status leads the line, so a page without names still leaves a trace: "204" is an empty
    // page and "0" a failed one, which a bare list of names could not show.
    auto fn = [&](int status, names n) {
        std::string line = std::to_string(status);
        for (const auto& name : n) line += " " + name;
        got.push_back(line);
    };
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    for (int i = 0; i < 6; ++i) {
        tokens.push_back(s.quick_list_page("", "", fn));
        // One request at a time, so that each result stands at the place of its scripted reply.
        os->pump();
    }
    EXPECT_EQ(got, (names{"200 a b c", "200 a b", "200 a b", "200 only", "204", "0"}));
}

// Runs the listing against a fake store that builds its own bodies, where the tests above script
// them by hand.
TEST(plain_listing_of_the_store, names_every_object_whether_the_body_ends_with_a_line_feed_or_not) {
    const std::string user = "ann@example.com";
    test::temp_dir dir;
    auto os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};
    test::fake_object_store store{"https://auth.test/v2.0/tokens", "https://accounts.test",
                                  "https://store.test/v1/AUTH_1"};
    // Has to come before any request, since this test sets no handler and scripts no replies of
    // its own.
    store.serve(*os);
    store.add_user(user, "pw");
    for (const char* name : {"Photos/a.jpg", "Photos/b c.jpg", "notes.txt"}) store.put(user, name, "x");
    // Token and storage URL are taken from the store itself, so the session and the store cannot
    // disagree about them.
    session s{platform, store.token_of(user), store.storage_url, user};
    for (const bool line_feed : {true, false}) {
        SCOPED_TRACE(line_feed ? "last line feed" : "no last line feed");
        store.plain_listing_ends_with_line_feed = line_feed;
        // Starts at a value no reply has. Zero would not do, since it is what a failed request
        // reports.
        int status = -1;
        // Declared within the loop and captured by reference, so the pump in the same round must
        // run both callbacks before these go out of scope.
        names page, all;
        auto t1 = s.quick_list_page("Photos", "", [&](int st, names n) {
            status = st;
            page = std::move(n);
        });
        auto t2 = s.quick_list("", "", [&](names n) { all = std::move(n); });
        os->pump();
        EXPECT_EQ(status, 200);
        EXPECT_EQ(page, (names{"Photos/a.jpg", "Photos/b c.jpg"}));
        // The listing without a folder crosses slashes and so includes the objects under Photos,
        // next to notes.txt. It ends in a different name than the folder page, which tests the
        // missing line feed on both.
        EXPECT_EQ(all, (names{"Photos/a.jpg", "Photos/b c.jpg", "notes.txt"}));
    }
}

}  // namespace
}  // namespace qv
