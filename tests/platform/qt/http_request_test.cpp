/*
 * Sends plain requests through one http_writer to a server on the loopback address and checks both
 * ends: the request as the server received it, and what the result object was given. A case sets
 * the server's answer first, then sends, then looks at the newest received request or at the
 * outcome. The fixture's request() does the sending and waiting; cases that cancel, release the
 * token or call from another thread do those steps themselves. A request that is refused or gets
 * no whole answer ends with status 0, no headers and an error text as its body.
 */
#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_writer.h"
#include "qt_test_support.h"

namespace qv::test {
namespace {

class http_request_test : public ::testing::Test {
protected:
    // The application object comes before every Qt object of the fixture.
    QApplication& app = test_app();

    // Sends one request and waits for its result. The server runs on this thread too, so the
    // exchange moves only while run_loop_until() turns the loop. The token stays in a local until
    // then, because releasing it earlier would abandon the request and the result would not be
    // called.
    std::shared_ptr<http_outcome> request(HttpVerb verb, const std::string& url, const std::vector<Header>& headers,
                                          const std::string& body, std::shared_ptr<CancellationToken>* token_out = nullptr) {
        auto out = std::make_shared<http_outcome>();
        auto token = writer.http_request(verb, url, headers, body, record(out));
        EXPECT_TRUE(run_loop_until([&] { return out->done(); }));
        if (token_out) *token_out = token;
        return out;
    }

    loopback_http_server server;
    http_writer writer;
};

TEST_F(http_request_test, sends_each_verb_with_its_method_and_only_a_sent_body_with_its_length) {
    struct row {
        HttpVerb verb;
        std::string body;
        QByteArray method;
        QByteArray body_on_wire;
        QByteArray content_length;  // empty: no such header
    };
    // GET, REMOVE, OPTIONS and HEAD are given a body that must not be sent, so their rows expect
    // neither body nor length. A value outside the enum, here 9, goes out as POST with its body:
    // "odd" gives a length of 3.
    const row rows[] = {
        {HttpVerb::GET, "ignored", "GET", "", ""},
        {HttpVerb::POST, "{\"a\":1}", "POST", "{\"a\":1}", "7"},
        {HttpVerb::PUT, "xyz", "PUT", "xyz", "3"},
        {HttpVerb::PATCH, "pq", "PATCH", "pq", "2"},
        {HttpVerb::REMOVE, "ignored", "DELETE", "", ""},
        {HttpVerb::OPTIONS, "ignored", "OPTIONS", "", ""},
        {HttpVerb::HEAD, "ignored", "HEAD", "", ""},
        {static_cast<HttpVerb>(9), "odd", "POST", "odd", "3"},
    };
    server.answer_always(canned_reply::with(204));
    for (const row& r : rows) {
        SCOPED_TRACE(r.method.toStdString());
        auto out = request(r.verb, server.url("/v1/item"), {}, r.body);
        ASSERT_EQ(out->status, 204);
        const received_request sent = server.requests().back();
        EXPECT_EQ(sent.request_line, r.method + " /v1/item HTTP/1.1");
        EXPECT_EQ(sent.body, r.body_on_wire);
        EXPECT_EQ(sent.header("Content-Length"), r.content_length);
    }
}

TEST_F(http_request_test, post_with_an_empty_body_sends_no_length_of_its_own_and_callers_length_wins) {
    server.answer_always(canned_reply::with(200));
    request(HttpVerb::POST, server.url("/empty"), {}, "");
    // The network layer frames an empty POST itself, once; the engine adds no length of its own.
    const received_request empty = server.requests().back();
    // Counted over the raw header list, so that a length sent twice shows.
    const auto lengths = std::count_if(empty.headers.begin(), empty.headers.end(), [](const auto& h) {
        return h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    });
    EXPECT_EQ(lengths, 1);
    EXPECT_EQ(empty.header("Content-Length"), "0");
    EXPECT_TRUE(empty.body.isEmpty());

    // Four bytes are given with a length of 2. An engine that put in its own length would send 4;
    // with the caller's header kept, the server's body ends after "ab".
    request(HttpVerb::PUT, server.url("/own"), {{"Content-Length", "2"}}, "abcd");
    const received_request own = server.requests().back();
    EXPECT_EQ(own.header("Content-Length"), "2");
    EXPECT_EQ(own.body, "ab");
}

// %40, %2F and %20 must arrive neither decoded nor encoded again: %2F turned into a slash, for
// one, would name another path.
TEST_F(http_request_test, sends_the_encoded_url_and_raw_headers_as_given) {
    server.answer_always(canned_reply::with(200));
    request(HttpVerb::GET, server.url("/v1/AUTH_u/c/a%40b%2Fc%20d?prefix=x%2Fy&format=json"),
            {{"X-Auth-Token", "tok"}, {"x-lower-case", "v a l"}, {"Accept", "application/json"}}, "");
    const received_request sent = server.requests().back();
    EXPECT_EQ(sent.request_line, "GET /v1/AUTH_u/c/a%40b%2Fc%20d?prefix=x%2Fy&format=json HTTP/1.1");
    // Keeps this test's three headers in order of arrival and skips those the network layer adds.
    // Comparing the whole list then checks the case of names, inner spaces of values and the order
    // at once.
    std::vector<std::pair<QByteArray, QByteArray>> given;
    for (const auto& pair : sent.headers) {
        if (pair.first == "X-Auth-Token" || pair.first == "x-lower-case" || pair.first == "Accept") given.push_back(pair);
    }
    const std::vector<std::pair<QByteArray, QByteArray>> expected = {
        {"X-Auth-Token", "tok"}, {"x-lower-case", "v a l"}, {"Accept", "application/json"}};
    EXPECT_EQ(given, expected);
}

// The decoding that turns name%2Etxt into name.txt would also turn /c/%2E%2E/other into
// /c/../other, which leaves /c. Such paths are refused, with the dots escaped or plain and the
// segment in the middle or at the end.
TEST_F(http_request_test, escaped_unreserved_characters_arrive_decoded_and_dot_segments_are_refused_unsent) {
    server.answer_always(canned_reply::with(200));
    request(HttpVerb::GET, server.url("/c/name%2Etxt"), {}, "");
    EXPECT_EQ(server.requests().back().target, "/c/name.txt");

    for (const char* target : {"/c/%2E%2E/other", "/c/./x", "/c/a/%2e", "/c/..", "not a url"}) {
        SCOPED_TRACE(target);
        const std::string url = target[0] == '/' ? server.url(target) : target;
        auto out = request(HttpVerb::REMOVE, url, {}, "");
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_FALSE(out->body.empty());
    }
    EXPECT_EQ(server.request_count(), 1u);
}

// The rows break the value with CR LF, with LF alone and with a NUL; the last one breaks the name.
// The NUL row states its length of 5, since a string made from the bare literal would end at
// "tok".
TEST_F(http_request_test, header_with_a_line_break_or_nul_is_refused_unsent) {
    // A token read from a reply body must not be able to add headers of its own.
    const std::vector<Header> rows[] = {
        {{"X-Auth-Token", "tok\r\nX-Injected: 1"}},
        {{"token", "tok\nX-Injected: 1"}},
        {{"X-Auth-Token", std::string("tok\0x", 5)}},
        {{"Accept", "*/*"}, {"X-Injected: 1\r\nX-Other", "v"}},
    };
    server.answer_always(canned_reply::with(200));
    for (const std::vector<Header>& headers : rows) {
        SCOPED_TRACE(headers.back().name + ": " + headers.back().value);
        auto out = request(HttpVerb::POST, server.url("/account"), headers, "{}");
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_FALSE(out->body.empty());
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(http_request_test, built_on_the_calling_thread_and_answered_once_on_the_gui_thread_with_reply_headers) {
    server.answer_always(canned_reply::with(201, "made", {{"X-Trans-Id", "tx1"}, {"etag", "abc"}, {"X-MiXed", "1"}}));
    auto out = std::make_shared<http_outcome>();
    std::shared_ptr<CancellationToken> token;
    // The thread is joined before the loop runs, so the call has returned and token is set while
    // the answer is still to come.
    std::thread caller([&] { token = writer.http_request(HttpVerb::PUT, server.url("/obj"), {}, "data", record(out)); });
    caller.join();
    ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
    run_loop_briefly();
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(out->on_gui_thread);
    EXPECT_EQ(out->status, 201);
    EXPECT_EQ(out->body, "made");
    // Guards the indexes below. The reply's headers keep their order and the case of their names,
    // and more may follow these three.
    ASSERT_GE(out->headers.size(), 3u);
    EXPECT_EQ(out->headers[0].name, "X-Trans-Id");
    EXPECT_EQ(out->headers[0].value, "tx1");
    EXPECT_EQ(out->headers[1].name, "etag");
    EXPECT_EQ(out->headers[2].name, "X-MiXed");
}

TEST_F(http_request_test, a_body_arrives_whole_however_it_is_framed_and_paced) {
    // 4,099 bytes of every value, so that a piece lost, doubled or moved shows.
    QByteArray block;
    // The product alone would repeat after 256 bytes. Adding i / 256 raises each run of 256 by
    // one: byte 0 is 0, byte 256 is 1792 + 1, which is 1 modulo 256. The odd length keeps blocks
    // from lining up with buffers sized by powers of two.
    for (int i = 0; i < 4099; ++i) block.append(static_cast<char>(i * 7 + i / 256));
    // Appends whole blocks, then cuts: for 30,000 bytes eight blocks make 32,792, of which the
    // first 30,000 stay.
    const auto repeated = [&block](qint64 size) {
        QByteArray whole;
        while (whole.size() < size) whole.append(block);
        return whole.left(static_cast<int>(size));
    };
    canned_reply large = canned_reply::with(200, block);
    large.repeat_to = 3000000;
    canned_reply chunked = large;
    chunked.chunked = true;
    canned_reply paced = canned_reply::with(200, repeated(30000));
    paced.pace_bytes = 3000;
    struct row {
        const char* name;
        canned_reply reply;
        QByteArray body;
    };
    const row rows[] = {
        {"3 MB with its length", large, repeated(3000000)},
        {"3 MB chunked, no length", chunked, repeated(3000000)},
        {"in small paced pieces", paced, repeated(30000)},
        {"empty", canned_reply::with(200, ""), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server.answer_always(r.reply);
        auto out = request(HttpVerb::GET, server.url("/page"), {}, "");
        EXPECT_EQ(out->status, 200);
        EXPECT_EQ(out->body.size(), static_cast<size_t>(r.body.size()));
        // Compared as a bool, so that a failure does not print megabytes of binary data.
        EXPECT_TRUE(out->body == r.body.toStdString());
    }
}

TEST_F(http_request_test, a_length_claimed_beyond_the_body_fails_without_reserving_it) {
    // The connection closes after 100 bytes of a claimed petabyte.
    canned_reply claimed = canned_reply::with(200, QByteArray(100, 'c'), {{"Content-Length", "1000000000000000"}});
    claimed.framing = false;
    claimed.cut_after = 100;
    server.answer_always(claimed);
    auto out = request(HttpVerb::GET, server.url("/claimed"), {}, "");
    EXPECT_EQ(out->status, 0);
    EXPECT_TRUE(out->headers.empty());

    server.answer_always(canned_reply::with(200, "after"));
    EXPECT_EQ(request(HttpVerb::GET, server.url("/after"), {}, "")->body, "after");
}

// An error status is still an answer, so the caller gets the status and the server's message. The
// headers are dropped although each reply has an X-Trans-Id, and the empty body of the 412 stays
// empty instead of becoming an error text.
TEST_F(http_request_test, error_status_delivers_the_server_body_without_headers) {
    struct row {
        int status;
        QByteArray body;
    };
    const row rows[] = {{400, "{\"message\":\"bad e-mail\"}"}, {401, "{\"message\":\"wrong password\"}"},
                        {404, "no such user"}, {412, ""}, {500, "{\"message\":\"try later\"}"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        server.answer_always(canned_reply::with(r.status, r.body, {{"X-Trans-Id", "tx"}}));
        auto out = request(HttpVerb::POST, server.url("/account"), {}, "{}");
        EXPECT_EQ(out->status, r.status);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->body, r.body.toStdString());
    }
}

TEST_F(http_request_test, request_without_a_whole_http_answer_delivers_status_zero_and_the_error_text) {
    auto refused = request(HttpVerb::GET, "http://127.0.0.1:" + std::to_string(refused_port()) + "/x", {}, "");
    EXPECT_EQ(refused->status, 0);
    EXPECT_TRUE(refused->headers.empty());
    EXPECT_FALSE(refused->body.empty());

    canned_reply cut = canned_reply::with(200, QByteArray(4000, 'x'));
    cut.cut_after = 1000;
    server.answer_always(cut);
    // The status line said 200, but only 1,000 of 4,000 bytes came, so the status becomes 0 and
    // the body is an error text, not the partial bytes.
    auto truncated = request(HttpVerb::GET, server.url("/big"), {}, "");
    EXPECT_EQ(truncated->status, 0);
    EXPECT_TRUE(truncated->headers.empty());
    EXPECT_NE(truncated->body, std::string(1000, 'x'));
    EXPECT_FALSE(truncated->body.empty());
}

TEST_F(http_request_test, cancel_right_after_the_request_aborts_it_with_one_failure) {
    canned_reply slow = canned_reply::with(200, QByteArray(1000, 'y'));
    // The reply halts after 10 of its 1,000 bytes, so it cannot complete before the cancel takes
    // effect.
    slow.stall_after = 10;
    server.answer_always(slow);
    auto out = std::make_shared<http_outcome>();
    auto token = writer.http_request(HttpVerb::GET, server.url("/slow"), {}, "", record(out));
    token->cancel();
    ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
    token->cancel();  // after the end: nothing happens
    run_loop_briefly();
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(out->status, 0);
    EXPECT_TRUE(out->headers.empty());
    EXPECT_FALSE(out->body.empty());
}

TEST_F(http_request_test, releasing_the_token_before_the_answer_delivers_nothing) {
    canned_reply stalled = canned_reply::with(200, QByteArray(1000, 'z'));
    stalled.stall_after = 10;
    server.answer_always(stalled);
    auto out = std::make_shared<http_outcome>();
    auto token = writer.http_request(HttpVerb::GET, server.url("/held"), {}, "", record(out));
    // Makes sure the token is released in the middle of an exchange and not before it began.
    ASSERT_TRUE(run_loop_until([&] { return server.request_count() == 1; }));
    token.reset();
    // The abandoned reply is deleted, which closes its connection.
    ASSERT_TRUE(run_loop_until([&] { return server.connection_count() == 0; }));
    server.resume_stalled();

    server.answer_always(canned_reply::with(200, "next"));
    auto next = request(HttpVerb::GET, server.url("/next"), {}, "");
    EXPECT_EQ(next->body, "next");
    // Checked after another whole exchange has run the loop, so that a late delivery for the
    // released request would be counted.
    EXPECT_EQ(out->calls, 0);
}

}  // namespace
}  // namespace qv::test
