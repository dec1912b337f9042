// The account client on the wire: request lines, headers in order and bodies
// of every operation, the status mapping, what each callback receives, and
// that passwords and tokens never reach the platform log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "net/json_escape.h"
#include "net/zelvo_session.h"
#include "platform/custom_platform.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Has no slash at the end, since the paths in this file begin with one.
const char base[] = "http://127.0.0.1:8089";

// The request tokens are gathered in the fixture, so they live until the test is over. Being the
// last member, the vector is destroyed first, while the platform, the fake system and the
// directory still exist.
struct zelvo_session_test : ::testing::Test {
    test::temp_dir dir;
    std::shared_ptr<test::fake_os_io> os = std::make_shared<test::fake_os_io>(dir.path());
    device_platform platform{dir.path(), os};
    std::vector<zelvo_session::token> tokens;

    // The variable belongs to the whole process, so TearDown removes it again; otherwise the
    // address would carry over into tests that run later. This also covers the test that sets
    // other values itself.
    void SetUp() override { setenv("ZELVO_ACCOUNT_BASE_URL", base, 1); }
    void TearDown() override { unsetenv("ZELVO_ACCOUNT_BASE_URL"); }

    // A session of "me@x.org" with the token "tok", through `p`.
    std::unique_ptr<zelvo_session> session(plat& p, const std::string& email = "me@x.org") {
        // Signing in takes up one scripted reply and one call. Tests that use this helper
        // therefore find their own requests from call(1) on, and must script their replies after
        // it. The status is dropped: a failed sign-in shows as null, which callers check before
        // use.
        os->script(test::http_reply::ok(R"({"token":"tok"})"));
        std::unique_ptr<zelvo_session> made;
        tokens.push_back(zelvo_session::connect(p, email, "pw", [&](http_status, std::unique_ptr<zelvo_session> s) {
            made = std::move(s);
        }));
        os->pump();
        return made;
    }
};

// All of 200 to 299 is ok and all of 500 to 599 is internal_server, tested at both ends of each
// range. Of the 4xx statuses in the table, 400, 401, 403 and 404 have a value of their own; the
// others, like 0 and negative numbers, become fail.
TEST(http_status_mapping, statuses_and_texts) {
    struct row {
        int status;
        http_status mapped;
    };
    const row rows[] = {{199, http_status::fail},          {200, http_status::ok},
                        {204, http_status::ok},            {299, http_status::ok},
                        {300, http_status::fail},          {304, http_status::fail},
                        {400, http_status::bad_request},   {401, http_status::authn},
                        {402, http_status::fail},          {403, http_status::authz},
                        {404, http_status::not_found},     {405, http_status::fail},
                        {499, http_status::fail},          {500, http_status::internal_server},
                        {599, http_status::internal_server}, {600, http_status::fail},
                        {0, http_status::fail},            {-1, http_status::fail}};
    for (const auto& r : rows) EXPECT_EQ(http_status_of(r.status), r.mapped) << r.status;

    // The index is the numeric value of the status, so the order of this list pins the order of
    // the enumeration. Both ends read "unknown": 0, which is ok, and 8. Inserting an enumerator in
    // the middle would shift the texts and fail here.
    const char* texts[] = {"unknown", "fail", "not found", "authz", "authn", "bad request", "internal server",
                           "zelvo session", "unknown"};
    for (int i = 0; i <= 8; ++i) EXPECT_STREQ(http_status_text(static_cast<http_status>(i)), texts[i]) << i;
}

TEST_F(zelvo_session_test, base_url_comes_from_the_environment_or_the_https_default) {
    EXPECT_EQ(zelvo_session::base_url(), base);
    setenv("ZELVO_ACCOUNT_BASE_URL", "http://localhost:9/", 1);
    // The slash at the end is dropped, because paths are appended with a slash of their own and
    // would otherwise start with two.
    EXPECT_EQ(zelvo_session::base_url(), "http://localhost:9");
    setenv("ZELVO_ACCOUNT_BASE_URL", "", 1);
    // An empty variable counts as unset and gives the default. rfind with position 0 can match
    // only at the start, so a result of 0 means that the address begins with https.
    EXPECT_EQ(zelvo_session::base_url().rfind("https://", 0), 0u);
    unsetenv("ZELVO_ACCOUNT_BASE_URL");
    EXPECT_EQ(zelvo_session::base_url().rfind("https://", 0), 0u);
}

// Each row starts one operation and states the whole request it must produce. Headers and bodies
// are compared exactly, so the order of headers and of JSON keys is part of the check.
TEST_F(zelvo_session_test, every_operation_sends_its_request_exactly) {
    auto s = session(platform);
    ASSERT_TRUE(s);
    auto ignore_status = [](http_status) {};
    auto ignore_text = [](http_status, std::string) {};
    struct row {
        std::function<zelvo_session::token()> start;
        HttpVerb verb;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    const std::pair<std::string, std::string> json{"Content-Type", "application/json"}, token{"token", "tok"};
    // The static operations carry no token header; those of a session do, and put its email at the
    // end of the path. GET requests have no body and no content type. The new password is sent
    // twice, the second time as repeat_password, and the second argument of update_profile doesn't
    // appear in the body at all.
    const row rows[] = {
        {[&] { return zelvo_session::plans(platform, [](http_status, std::vector<zelvo_session::plan>) {}); },
         GET, "/zelvo/plans", {}, ""},
        {[&] { return zelvo_session::signup(platform, "e@x.org", "Name", "forum", "pw", ignore_text); },
         POST, "/users/register", {json, {"app-name", "ZelvoLive"}},
         R"({"email":"e@x.org","password":"pw","name":"Name","forum_username":"forum"})"},
        {[&] { return zelvo_session::validate_receipt(platform, "e@x.org", "plan1", "R123", ignore_status); },
         POST, "/users/payments/apple", {json}, R"({"email":"e@x.org","plan":"plan1","receipt-data":"R123"})"},
        {[&] { return zelvo_session::is_forum_name_availible(platform, "forum", ignore_text); },
         GET, "/users/forum/availability/forum", {}, ""},
        {[&] { return s->change_password("old", "new", ignore_status); },
         POST, "/users/password/change/me@x.org", {json, token},
         R"({"current_password":"old","new_password":"new","repeat_password":"new"})"},
        {[&] { return s->change_forumname("newname", ignore_status); },
         POST, "/users/forum/username/change/me@x.org", {json, token}, R"({"username":"newname"})"},
        {[&] { return s->get_billing([](http_status, zelvo_session::billing) {}); },
         GET, "/users/billing/me@x.org", {token}, ""},
        {[&] { return s->update_profile("N", "not sent", "A", "123", "C", ignore_status); },
         POST, "/users/profile/me@x.org", {json, token}, R"({"name":"N","address":"A","phone":"123","company":"C"})"},
        {[&] { return s->get_profile([](http_status, zelvo_session::user_profile) {}); },
         GET, "/users/profile/me@x.org", {token}, ""},
    };
    // The first call is the sign-in made by the helper, checked here because it isn't one of the
    // rows.
    const test::http_call connect_call = os->call(0);
    EXPECT_EQ(connect_call.verb, POST);
    EXPECT_EQ(connect_call.url, std::string(base) + "/users/tokens");
    ASSERT_EQ(connect_call.headers.size(), 1u);
    EXPECT_EQ(connect_call.body, R"({"email":"me@x.org","password":"pw"})");

    for (const auto& r : rows) {
        // The count before the start is the index of the call about to be made. The request
        // reaches the fake system within start() itself, so it can be read without a pump; replies
        // play no part in this test.
        const size_t index = os->call_count();
        tokens.push_back(r.start());
        ASSERT_TRUE(tokens.back());
        const test::http_call call = os->call(index);
        EXPECT_EQ(call.verb, r.verb) << r.path;
        EXPECT_EQ(call.url, base + r.path);
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& h : call.headers) headers.emplace_back(h.name, h.value);
        EXPECT_EQ(headers, r.headers) << r.path;
        EXPECT_EQ(call.body, r.body) << r.path;
    }
}

// The email is kept as given and encoded only when it becomes part of a path, so email() returns
// the raw text. The @ stays as it is here, unlike in the object store's container name, where it
// becomes %40.
TEST_F(zelvo_session_test, path_segments_are_percent_encoded_but_at_signs_and_unreserved_bytes_kept) {
    auto s = session(platform, "a b/c?d#e%f\xc3\xa9@x-y_z.~org");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->email(), "a b/c?d#e%f\xc3\xa9@x-y_z.~org");
    tokens.push_back(s->get_billing([](http_status, zelvo_session::billing) {}));
    tokens.push_back(zelvo_session::is_forum_name_availible(platform, "x/../y?z", [](http_status, std::string) {}));
    EXPECT_EQ(os->call(1).url, std::string(base) + "/users/billing/a%20b%2Fc%3Fd%23e%25f%C3%A9@x-y_z.~org");
    // With its slashes encoded, "x/../y?z" remains a single segment, so the points in it are no
    // path step and can stay; the encoded question mark can't begin a query.
    EXPECT_EQ(os->call(2).url, std::string(base) + "/users/forum/availability/x%2F..%2Fy%3Fz");
}

// A segment of only points would be read as a step up or a no-op by any URL
// layer on the way, so its points are encoded too.
TEST_F(zelvo_session_test, segments_of_points_alone_are_encoded_and_stay_in_place) {
    auto s = session(platform, "..");
    ASSERT_TRUE(s);
    tokens.push_back(s->get_profile([](http_status, zelvo_session::user_profile) {}));
    tokens.push_back(zelvo_session::is_forum_name_availible(platform, ".", [](http_status, std::string) {}));
    tokens.push_back(zelvo_session::is_forum_name_availible(platform, "...", [](http_status, std::string) {}));
    EXPECT_EQ(os->call(1).url, std::string(base) + "/users/profile/%2E%2E");
    EXPECT_EQ(os->call(2).url, std::string(base) + "/users/forum/availability/%2E");
    // Three points mean nothing special in a path, so they aren't encoded.
    EXPECT_EQ(os->call(3).url, std::string(base) + "/users/forum/availability/...");
}

// A reply with a good status but no usable token gives not_found instead of ok, so ok always comes
// with a session in these rows. The token is found inside a nested object and even in JSON that is
// cut off after it. One with a line break is refused, because it is sent as a header and the break
// would begin another.
TEST_F(zelvo_session_test, connect_needs_a_non_empty_token_in_a_successful_reply) {
    struct row {
        test::http_reply reply;
        http_status status;
        std::string token;  // "" when no session
    };
    const row rows[] = {
        {test::http_reply::ok(R"({"user":{"token":"nested"}})"), http_status::ok, "nested"},
        {test::http_reply::with_status(201, R"({"token":"T","trunc)"), http_status::ok, "T"},
        {test::http_reply::ok("{}"), http_status::not_found, ""},
        {test::http_reply::ok(R"({"token":""})"), http_status::not_found, ""},
        {test::http_reply::ok(R"({"token":null})"), http_status::not_found, ""},
        {test::http_reply::ok("<html>"), http_status::not_found, ""},
        {test::http_reply::ok(R"({"token":"a\r\nX-Evil: 1"})"), http_status::not_found, ""},  // unfit for a header
        {test::http_reply::with_status(401, R"({"token":"T"})"), http_status::authn, ""},
        {test::http_reply::with_status(500), http_status::internal_server, ""},
    };
    for (const auto& r : rows) {
        os->script(r.reply);
        // No row expects no_session, so this start value shows up as a mismatch if the callback
        // doesn't set the status.
        http_status status = http_status::no_session;
        std::unique_ptr<zelvo_session> made;
        int calls = 0;
        tokens.push_back(zelvo_session::connect(platform, "Me@X.org", "pw",
                                                [&](http_status st, std::unique_ptr<zelvo_session> s) {
                                                    ++calls;
                                                    status = st;
                                                    made = std::move(s);
                                                }));
        os->pump();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(status, r.status) << r.reply.body;
        if (r.token.empty()) {
            EXPECT_FALSE(made) << r.reply.body;
        } else {
            ASSERT_TRUE(made);
            EXPECT_EQ(made->session_token(), r.token);
            EXPECT_EQ(made->email(), "Me@X.org");
        }
    }
}

TEST_F(zelvo_session_test, text_results_of_signup_and_forum_name_check) {
    struct row {
        bool signup;
        test::http_reply reply;
        http_status status;
        std::string text;
    };
    const row rows[] = {
        {true, test::http_reply::with_status(201, R"({"id":1, "message":"x"})"), http_status::ok, R"({"id":1, "message":"x"})"},
        {true, test::http_reply::with_status(400, R"({"message":"Email taken \u00e9"})"), http_status::bad_request,
         "Email taken \xc3\xa9"},
        {true, test::http_reply::with_status(400), http_status::bad_request, ""},
        {true, test::http_reply::with_status(500, "<html><p>\"message\"</p></html>"), http_status::internal_server, ""},
        {false, test::http_reply::ok("{}"), http_status::ok, ""},
        {false, test::http_reply::ok(R"({"message":"Available"})"), http_status::ok, "Available"},
        {false, test::http_reply::with_status(404, R"({"message":"taken"})"), http_status::not_found, "Not available"},
    };
    for (const auto& r : rows) {
        os->script(r.reply);
        http_status status = http_status::no_session;
        // Several rows expect an empty text, so the start value must be something else to show
        // that the callback has set it.
        std::string text = "unset";
        auto done = [&](http_status st, std::string t) {
            status = st;
            text = t;
        };
        tokens.push_back(r.signup ? zelvo_session::signup(platform, "e", "n", "f", "p", done)
                                  : zelvo_session::is_forum_name_availible(platform, "f", done));
        os->pump();
        EXPECT_EQ(status, r.status) << r.reply.body;
        EXPECT_EQ(text, r.text) << r.reply.body;
    }
}

TEST_F(zelvo_session_test, plans_billing_and_profile_are_read_on_success_and_empty_otherwise) {
    auto s = session(platform);
    ASSERT_TRUE(s);
    // Replies are used in the order scripted, one for each of the six requests below. Signing in
    // has to come before this block, since it scripts and uses up a reply of its own.
    os->script(test::http_reply::ok(R"([{"name":"A","price":1.5},{"name":"B"},{"name":)"));
    os->script(test::http_reply::with_status(503, R"([{"name":"A"}])"));
    os->script(test::http_reply::ok(R"({"id":"12a3","plan":"Pro","billing_date":"d"})"));
    os->script(test::http_reply::with_status(403, R"({"id":"1","plan":"Pro"})"));
    os->script(test::http_reply::ok(R"({"id":5,"forum username":"fu","confirmed":"true"})"));
    os->script(test::http_reply::with_status(0, "Operation canceled"));

    std::vector<std::string> seen;
    auto on_plans = [&](http_status st, std::vector<zelvo_session::plan> plans) {
        std::string line = std::to_string(static_cast<int>(st));
        for (const auto& p : plans) line += " " + p.name + ":" + p.price;
        seen.push_back(line);
    };
    auto on_billing = [&](http_status st, zelvo_session::billing b) {
        seen.push_back(std::to_string(static_cast<int>(st)) + " " + std::to_string(b.id) + b.plan + b.billing_date);
    };
    auto on_profile = [&](http_status st, zelvo_session::user_profile p) {
        seen.push_back(std::to_string(static_cast<int>(st)) + " " + std::to_string(p.id) + p.forum_username +
                       (p.confirmed ? "+" : "-"));
    };
    tokens.push_back(zelvo_session::plans(platform, on_plans));
    os->pump();
    tokens.push_back(zelvo_session::plans(platform, on_plans));
    os->pump();
    tokens.push_back(s->get_billing(on_billing));
    os->pump();
    tokens.push_back(s->get_billing(on_billing));
    os->pump();
    tokens.push_back(s->get_profile(on_profile));
    os->pump();
    tokens.push_back(s->get_profile(on_profile));
    os->pump();
    // Each line starts with the numeric status. The cut-off third plan is dropped and the two
    // before it are kept, B with an empty price. The id "12a3" gives 123, as the letter is
    // skipped, and then come "Pro" and "d". The replies with 503, 403 and 0 hold data or text too,
    // but nothing of it is passed on: ids are 0 and texts empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 A:1.5 B:", "6", "0 123Prod", "3 0", "0 5fu+", "1 0-"}));
}

TEST_F(zelvo_session_test, callback_runs_once_after_the_session_is_gone) {
    auto s = session(platform);
    ASSERT_TRUE(s);
    // The reply is held back so that the session can be destroyed while its request is still open.
    // The callback must not depend on the session object, and the second round of release and pump
    // shows that it doesn't run again.
    os->script(test::http_reply::held_reply(204));
    std::vector<http_status> seen;
    tokens.push_back(s->change_forumname("n", [&](http_status st) { seen.push_back(st); }));
    s.reset();
    os->release_all();
    os->pump();
    os->release_all();
    os->pump();
    EXPECT_EQ(seen, (std::vector<http_status>{http_status::ok}));
}

// Cancelling doesn't silence the callback: it still runs, once, with the same status that a reply
// of 0 gives.
TEST_F(zelvo_session_test, cancelled_request_reports_fail) {
    os->script(test::http_reply::never_reply());
    std::vector<http_status> seen;
    auto token = zelvo_session::validate_receipt(platform, "e", "p", "r", [&](http_status st) { seen.push_back(st); });
    token->cancel();
    os->pump();
    EXPECT_EQ(seen, (std::vector<http_status>{http_status::fail}));
}

// Passwords made of everything that could end a JSON value early or break
// a line, between markers that must never show in the log or its file.
TEST_F(zelvo_session_test, hostile_passwords_and_tokens_never_reach_the_log_or_error_log) {
    // This platform keeps its log both in memory and in error.log in the test's directory, and
    // shares the fake system with the fixture's platform.
    custom_platform logged(dir.path(), os, true);
    const std::string hostile[] = {
        "\"", "\\", "\\\"", "'", "\\'", "&", "\\&", "\n", "\r\n", "\"}", "\",\"x\":\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
        "\\u0022", "\"password\":\"", "\x01\x7f", "\t\\\\\"",
    };
    std::vector<std::string> secrets;
    for (const auto& h : hostile) {
        // The markers stand on both sides of the difficult part. If redaction took a quote or
        // backslash in the middle for the end of the value, the tail would remain in the log and
        // its marker would be found.
        const std::string password = "S3cr" + h + "Et9";
        const std::string other = "N3wp" + h + "Zq7";
        secrets.push_back(password);
        // A handler answers by address, so the requests of every round are served without counting
        // scripted replies. The sign-in reply holds a token, which puts one into a reply body as
        // well as into the later header.
        os->set_handler([](const test::http_call& call) {
            if (call.url.find("/users/tokens") != std::string::npos)
                return test::http_reply::ok(R"({"token":"T0kSecret","user":{"email":"me@x.org"}})");
            return test::http_reply::with_status(400, R"({"message":"bad"})");
        });
        std::unique_ptr<zelvo_session> s;
        tokens.push_back(zelvo_session::connect(logged, "me@x.org", password,
                                                [&](http_status, std::unique_ptr<zelvo_session> made) { s = std::move(made); }));
        tokens.push_back(zelvo_session::signup(logged, "me@x.org", "Name", "forum", password, [](http_status, std::string) {}));
        os->pump();
        ASSERT_TRUE(s);
        tokens.push_back(s->change_password(password, other, [](http_status) {}));
        os->pump();
        // What was sent is the real thing.
        const auto calls = os->calls();
        // The last call is the password change. Its body has the new password in full, escaped for
        // JSON, and its header the real token, so redaction changes what is logged and not what is
        // sent.
        EXPECT_NE(calls.back().body.find(json_escape(other)), std::string::npos);
        EXPECT_EQ(calls.back().header("token"), "T0kSecret");
    }
    // Read after the last round, so one search covers the requests and replies of all passwords.
    // The file is compared with the text in memory byte for byte, since some passwords hold
    // control characters.
    const std::string in_memory = logged.log_text();
    const std::vector<uint8_t> bytes = test::read_file(dir.file("error.log"));
    const std::string in_file(bytes.begin(), bytes.end());
    EXPECT_EQ(in_file, in_memory);
    for (const std::string& text : {in_memory, in_file}) {
        for (const char* marker : {"S3cr", "Et9", "N3wp", "Zq7", "T0kSecret"})
            EXPECT_EQ(text.find(marker), std::string::npos) << marker;
        // An empty log would pass the search for markers, so these checks require that the
        // requests were logged: keys and email stay readable, and each password or token is
        // replaced by the same fixed text.
        EXPECT_NE(text.find(R"({"email":"me@x.org","password":"[redacted]"})"), std::string::npos);
        EXPECT_NE(text.find("token: [redacted]\n"), std::string::npos);
        EXPECT_NE(text.find(R"("current_password":"[redacted]","new_password":"[redacted]","repeat_password":"[redacted]")"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace qv
