// The object-store session over the test kit's platform: the token request
// and its reply, and the exact requests of copy, pseudo-folder, upload,
// delete and download.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/openstack_etag.h"
#include "net/openstack_session.h"
#include "net/percent_encoding.h"
#include "net/auth_parser.h"
#include "platform/device_platform.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using openstack::session;

// Turns headers into plain name and value pairs that compare with ==. Comparing the whole list
// makes order, spelling and count part of each expectation, so one header too many fails a test as
// surely as a missing one.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<Header>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : headers) out.emplace_back(h.name, h.value);
    return out;
}

using header_list = std::vector<std::pair<std::string, std::string>>;

// Holds the two things a session needs from a token reply: the token at access.token.id and the
// storage address as publicURL in the catalog's endpoints. Tests of failure change the status or
// the address, or leave one of the two out.
const std::string good_reply =
    R"({"access":{"token":{"id":"tok-1"},"serviceCatalog":[{"endpoints":[{"publicURL":"https://store.example/v1/AUTH_x"}],"name":"swift"}]}})";

// Members are built in the order written and destroyed in reverse. The directory must exist before
// the fake system takes its path, and both before the platform takes them, so reordering them
// would hand over members not yet built.
struct session_test : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};

    // Connects with the reply given; the session, or null.
    std::unique_ptr<session> connect(test::http_reply reply, const std::string& user = "ann@example.com",
                                     const std::string& password = "pw") {
        // The reply is scripted before the request starts, and the pump delivers it to the
        // callback. The callback writes to locals captured by reference, so the pump has to come
        // before the return.
        os->script(std::move(reply));
        std::unique_ptr<session> made;
        bool called = false;
        auto token = session::connect(platform, user, password, "Storage", "https://auth.example/v2.0/tokens",
                                      [&](std::unique_ptr<session> s) {
                                          called = true;
                                          made = std::move(s);
                                      });
        os->pump();
        // A null session is a proper result of a refused sign-in, so null alone can't show whether
        // the callback ran; the flag tells the two apart.
        EXPECT_TRUE(called);
        return made;
    }
};

// The body is compared as text, so the order of its keys counts. The tenant is the fourth argument
// of connect, and the container doesn't come from the reply: it is the user name that was passed
// in.
TEST_F(session_test, connect_posts_password_credentials_and_takes_token_and_storage_url) {
    auto s = connect(test::http_reply::ok(good_reply));
    ASSERT_EQ(os->call_count(), 1u);
    const auto call = os->call(0);
    EXPECT_EQ(call.verb, POST);
    EXPECT_EQ(call.url, "https://auth.example/v2.0/tokens");
    EXPECT_EQ(pairs(call.headers), (header_list{{"Content-Type", "application/json"}}));
    EXPECT_EQ(call.body,
              R"({"auth":{"passwordCredentials":{"password":"pw","username":"ann@example.com"},"tenantName":"Storage"}})");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->token(), "tok-1");
    EXPECT_EQ(s->url(), "https://store.example/v1/AUTH_x");
    EXPECT_EQ(s->container(), "ann@example.com");
}

TEST_F(session_test, connect_escapes_credentials_in_the_body) {
    connect(test::http_reply::ok(good_reply), "a\"b\\c", "p\nq\x01");
    EXPECT_EQ(os->call(0).body,
              R"({"auth":{"passwordCredentials":{"password":"p\nq\u0001","username":"a\"b\\c"},"tenantName":"Storage"}})");
}

// 199 and 300 lie just outside the accepted range, 200 and 299 at its ends, and 0 is refused too.
// A status in the range isn't enough without both token and URL, while text after the end of the
// JSON does no harm.
TEST_F(session_test, connect_accepts_only_2xx_replies_with_token_and_url) {
    const struct {
        int status;
        std::string body;
        bool session;
    } cases[] = {
        {200, good_reply, true},
        {201, good_reply, true},
        {299, good_reply, true},
        {199, good_reply, false},
        {300, good_reply, false},
        {401, good_reply, false},
        {0, good_reply, false},
        {200, R"({"access":{"token":{"id":"tok-1"}}})", false},
        {200, R"({"access":{"serviceCatalog":[{"name":"swift","endpoints":[{"publicURL":"u"}]}]}})", false},
        {200, "", false},
        {200, good_reply + " trailing", true},
    };
    for (const auto& c : cases) {
        auto s = connect(test::http_reply::with_status(c.status, c.body));
        EXPECT_EQ(s != nullptr, c.session) << c.status << " " << c.body;
    }
}

TEST(acceptable_storage_url, only_https_or_http_after_an_http_token_request_and_with_a_host) {
    const struct {
        const char* url;
        const char* auth_url;
        bool acceptable;
    } cases[] = {
        {"https://store.example/v1/AUTH_x", "https://auth.example/v2.0/tokens", true},
        {"HTTPS://store.example:8443/v1", "https://auth.example/", true},
        {"https://user@store.example/v1", "https://auth.example/", true},
        {"https://[::1]:8080/v1", "https://auth.example/", true},
        {"http://127.0.0.1:8080/v1/AUTH_test", "http://127.0.0.1:5000/v2.0/tokens", true},
        {"http://store.example/v1", "https://auth.example/", false},  // no step down from https
        {"file:///home/ann/.ssh", "https://auth.example/", false},
        {"file:///tmp/x", "http://127.0.0.1:5000/", false},
        {"ftp://store.example/v1", "https://auth.example/", false},
        {"https:///v1", "https://auth.example/", false},
        {"https://:443/v1", "https://auth.example/", false},
        {"https://user@/v1", "https://auth.example/", false},
        {"https://[]/v1", "https://auth.example/", false},
        {"//store.example/v1", "https://auth.example/", false},
        {"store.example/v1", "https://auth.example/", false},
        {"u", "https://auth.example/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openstack::acceptable_storage_url(c.url, c.auth_url), c.acceptable) << c.url << " after " << c.auth_url;
}

TEST_F(session_test, a_token_reply_naming_a_file_url_fails_the_sign_in_with_a_log_entry) {
    const std::string reply =
        R"({"access":{"token":{"id":"tok-1"},"serviceCatalog":[{"endpoints":[{"publicURL":"file:///tmp/chosen"}],"name":"swift"}]}})";
    EXPECT_EQ(connect(test::http_reply::ok(reply)), nullptr);
    // The log entry has to name the refused address, since the caller gets nothing but a null
    // session. One call in all means that the address was never requested.
    ASSERT_EQ(os->logged.size(), 1u);
    EXPECT_NE(os->logged[0].find("file:///tmp/chosen"), std::string::npos) << os->logged[0];
    EXPECT_EQ(os->call_count(), 1u);
}

TEST_F(session_test, connect_that_gets_no_reply_gives_null) {
    os->script(test::http_reply::never_reply());
    // Three states are needed here: empty while the callback hasn't run, false for a null session
    // and true for a real one. The first pump must leave it empty; cancelling and pumping again
    // must turn it to false.
    std::optional<bool> got_session;
    auto token = session::connect(platform, "u", "p", "Storage", "https://a/",
                                  [&](std::unique_ptr<session> s) { got_session = s != nullptr; });
    os->pump();
    EXPECT_FALSE(got_session.has_value());
    token->cancel();
    os->pump();
    EXPECT_EQ(got_session, false);
}

// Builds the session directly from a token and a storage URL. No token request is made, so call(0)
// is the request under test.
struct object_requests : session_test {
    session s{platform, "tok", "https://store.example/v1/AUTH_x", "ann@example.com"};
    // The container is one path segment of the URL, so the @ of the user name appears as %40.
    const std::string base = "https://store.example/v1/AUTH_x/ann%40example.com/";
};

// The first argument is the source, sent in X-Copy-From with its container in front; the second is
// the target and forms the URL. Both paths arrive encoded already: %20 must stay as it is, since
// encoding it again would give %2520 and name another object.
TEST_F(object_requests, copy_puts_the_target_with_copy_source_and_reports_the_status) {
    os->script(test::http_reply::with_status(201));
    int status = -1;
    auto token = s.copy_file("Photos/a%20b.jpg", "Old/a%20b.jpg", [&](int st) { status = st; });
    os->pump();
    const auto call = os->call(0);
    EXPECT_EQ(call.verb, PUT);
    EXPECT_EQ(call.url, base + "Old/a%20b.jpg");
    EXPECT_EQ(pairs(call.headers), (header_list{{"X-Auth-Token", "tok"},
                                                {"Content-Length", "0"},
                                                {"X-Copy-From", "ann%40example.com/Photos/a%20b.jpg"}}));
    EXPECT_EQ(call.body, "");
    EXPECT_EQ(status, 201);
}

// The folder name is given without a slash and the request adds one: "Photos" becomes the object
// "Photos/". The delete test below passes the slash itself, because delete_file takes the path as
// it stands.
TEST_F(object_requests, create_folder_puts_an_empty_pseudo_folder_object) {
    os->script(test::http_reply::with_status(201, "created"));
    int status = -1;
    std::string body;
    auto token = s.create_folder("Photos", [&](int st, const std::vector<Header>&, std::string b) {
        status = st;
        body = b;
    });
    os->pump();
    const auto call = os->call(0);
    EXPECT_EQ(call.verb, PUT);
    EXPECT_EQ(call.url, base + "Photos/");
    EXPECT_EQ(pairs(call.headers),
              (header_list{{"X-Auth-Token", "tok"}, {"Content-Type", "application/pseudo-folder"}}));
    EXPECT_EQ(call.body, "");
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body, "created");
}

TEST_F(object_requests, delete_sends_delete_of_the_object_path) {
    os->script(test::http_reply::with_status(404));
    int status = -1;
    auto token = s.delete_file("Photos/", [&](int st) { status = st; });
    os->pump();
    const auto call = os->call(0);
    EXPECT_EQ(call.verb, REMOVE);
    EXPECT_EQ(call.url, base + "Photos/");
    EXPECT_EQ(pairs(call.headers), (header_list{{"X-Auth-Token", "tok"}}));
    EXPECT_EQ(status, 404);
}

TEST_F(object_requests, upload_puts_the_file_and_reports_size_and_etag_hash) {
    const std::string local = dir.file("a.txt");
    test::write_file(local, "hello");
    auto reply = test::http_reply::with_status(201);
    reply.headers = {{"ETag", "5d41402abc4b2a76b9719d911017c592"}};
    // Each pair is the bytes done and the total, so the upload reports 2 of 5 and then 5 of 5. The
    // callback keeps the first number of each.
    reply.progress = {{2, 5}, {5, 5}};
    os->script(reply);
    std::vector<int64_t> progress;
    int status = -1;
    long long size = -1;
    content_hash md5{};
    // The hash passed in, {1, 2}, differs from the one in the reply's ETag, so the check at the
    // end shows that the reported hash is read from the reply and isn't the argument handed back.
    auto token = s.upload_file("Docs/a.txt", local, {1, 2}, "text/plain",
                               [&](Progress p) { progress.push_back(p.done); },
                               [&](int st, long long sz, content_hash h) {
                                   status = st;
                                   size = sz;
                                   md5 = h;
                               });
    os->pump();
    const auto call = os->call(0);
    EXPECT_EQ(call.kind, test::http_call::upload);
    EXPECT_EQ(call.verb, PUT);
    EXPECT_EQ(call.url, base + "Docs/a.txt");
    EXPECT_EQ(call.file_path, local);
    EXPECT_EQ(pairs(call.headers), (header_list{{"X-Auth-Token", "tok"}, {"Content-Type", "text/plain"}}));
    EXPECT_EQ(progress, (std::vector<int64_t>{2, 5}));
    EXPECT_EQ(status, 201);
    EXPECT_EQ(size, 5);
    // The first 16 hex digits of the ETag land in the second word of the hash and the last 16 in
    // the first word.
    EXPECT_EQ(md5, (content_hash{0xb9719d911017c592ull, 0x5d41402abc4b2a76ull}));
}

// An empty content type leaves the header out instead of sending it with an empty value. The
// progress function is null here, and the reply scripts no progress.
TEST_F(object_requests, upload_without_content_type_sends_only_the_token) {
    const std::string local = dir.file("b");
    test::write_file(local, "");
    os->script(test::http_reply::with_status(201));
    auto token = s.upload_file("b", local, {0, 0}, "", nullptr, [](int, long long, content_hash) {});
    os->pump();
    EXPECT_EQ(pairs(os->call(0).headers), (header_list{{"X-Auth-Token", "tok"}}));
}

TEST_F(object_requests, download_gets_the_object_with_known_size_and_hash) {
    auto reply = test::http_reply::ok("hello", {{"etag", "5d41402abc4b2a76b9719d911017c592"}});
    os->script(reply);
    int status = -1;
    content_hash md5{};
    auto token = s.download_file("Docs/a.txt", dir.file("x.TXT"), 5, {0xb9719d911017c592ull, 0x5d41402abc4b2a76ull},
                                 [](Progress) {}, [&](int st, long long, content_hash h, bool) {
                                     status = st;
                                     md5 = h;
                                 });
    os->pump();
    const auto call = os->call(0);
    EXPECT_EQ(call.kind, test::http_call::download);
    EXPECT_EQ(call.url, base + "Docs/a.txt");
    EXPECT_EQ(call.file_path, dir.file("x.TXT"));
    EXPECT_EQ(pairs(call.headers), (header_list{{"X-Auth-Token", "tok"}}));
    EXPECT_EQ(call.size, 5);
    // The expected hash goes to the platform as hex text, second word first, which undoes the
    // order in which md5_from_etag fills the two words.
    EXPECT_EQ(call.md5, "5d41402abc4b2a76b9719d911017c592");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(md5, (content_hash{0xb9719d911017c592ull, 0x5d41402abc4b2a76ull}));
}

// One unanswered reply is scripted for each transfer. Cancelling must still run both callbacks,
// and the download must report a zero hash, not the {1, 1} it was told to expect.
TEST_F(object_requests, transfers_without_a_reply_report_status_zero_and_no_hash) {
    os->script(test::http_reply::never_reply());
    os->script(test::http_reply::never_reply());
    std::vector<std::pair<int, content_hash>> results;
    auto record = [&](int st, long long, content_hash h) { results.emplace_back(st, h); };
    const std::string local = dir.file("c");
    test::write_file(local, "c");
    auto up = s.upload_file("c", local, {0, 0}, "", [](Progress) {}, record);
    auto down = s.download_file("d", dir.file("d"), 1, {1, 1}, [](Progress) {},
                                [&](int st, long long size, content_hash h, bool) { record(st, size, h); });
    up->cancel();
    down->cancel();
    os->pump();
    EXPECT_EQ(results, (std::vector<std::pair<int, content_hash>>{{0, {0, 0}}, {0, {0, 0}}}));
}

// The header name matches in any case, but the value must start with 32 lower-case hex digits: a
// quote in front, capitals, 31 digits or a g give the zero hash, while "-extra" after the digits
// is ignored. The first etag decides, even if a later one is well formed.
TEST(md5_from_etag, takes_the_first_etag_of_32_lower_case_hex_digits) {
    const content_hash empty_md5{0xe9800998ecf8427eull, 0xd41d8cd98f00b204ull};
    const struct {
        std::vector<Header> headers;
        content_hash hash;
    } cases[] = {
        {{{"etag", "d41d8cd98f00b204e9800998ecf8427e"}}, empty_md5},
        {{{"ETag", "d41d8cd98f00b204e9800998ecf8427e"}}, empty_md5},
        {{{"Content-Length", "0"}, {"ETAG", "d41d8cd98f00b204e9800998ecf8427e-extra"}}, empty_md5},
        {{{"etag", "\"d41d8cd98f00b204e9800998ecf8427e\""}}, {0, 0}},
        {{{"etag", "D41D8CD98F00B204E9800998ECF8427E"}}, {0, 0}},
        {{{"etag", "d41d8cd98f00b204e9800998ecf8427"}}, {0, 0}},
        {{{"etag", "g41d8cd98f00b204e9800998ecf8427e"}}, {0, 0}},
        {{{"etags", "d41d8cd98f00b204e9800998ecf8427e"}}, {0, 0}},
        {{{"etag", "short"}, {"etag", "d41d8cd98f00b204e9800998ecf8427e"}}, {0, 0}},
        {{}, {0, 0}},
    };
    for (const auto& c : cases) {
        // The last row has no headers, and back() on an empty vector is undefined, hence the test
        // for empty first.
        EXPECT_EQ(openstack::md5_from_etag(c.headers), c.hash) << (c.headers.empty() ? "" : c.headers.back().value);
    }
    // Sixteen digits fill all 64 bits, so these values would show a lost top digit or a sign that
    // creeps in.
    EXPECT_EQ(openstack::from_hex<unsigned long long>("ffffffffffffffff"), ~0ull);
    EXPECT_EQ(openstack::from_hex<unsigned long long>("0123456789abcdef"), 0x0123456789abcdefull);
}

TEST(percent_encode, keeps_unreserved_bytes_and_encodes_every_other) {
    EXPECT_EQ(openstack::percent_encode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(openstack::percent_encode("a b/c@d+e%"), "a%20b%2Fc%40d%2Be%25");
    // The length is passed because the text starts with a zero byte, at which a plain literal
    // would end. Encoding goes byte by byte, so a two-byte UTF-8 letter gives two escapes, with
    // capital hex digits.
    EXPECT_EQ(openstack::percent_encode(std::string("\0\xc3\xa9\xff", 4)), "%00%C3%A9%FF");
    EXPECT_EQ(openstack::percent_encode(""), "");
    // Points alone would be a path step in the container's place.
    EXPECT_EQ(openstack::percent_encode("."), "%2E");
    EXPECT_EQ(openstack::percent_encode(".."), "%2E%2E");
    // Three points are an ordinary name and not a path step, so they stay, as do points beside
    // other characters.
    EXPECT_EQ(openstack::percent_encode("..."), "...");
    EXPECT_EQ(openstack::percent_encode(".a."), ".a.");
}

}  // namespace
}  // namespace qv
