/*
 * Checks file uploads through http_writer and resumable downloads through http_reader, comparing
 * what went over the wire, what the result was given and what is on disk. A download goes by the
 * size of its local file: with the expected size it is answered without a request, a smaller file
 * is resumed with a Range, a larger or missing one is fetched whole. Downloads to one path take
 * turns, so some cases hold the first back with a stalled reply and watch the next. Failed
 * transfers report status 0, except that a refused token keeps its 401.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// The bytes repeat only after 251 positions, a prime, so a piece written at a wrong offset such as
// 1,000 or 4,096 does not match by chance. The salt shifts the values: with 7 the first three are
// 7, 38 and 69.
QByteArray pattern(int size, char salt = 0) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + salt) % 251);
    return bytes;
}

// A missing file gives a marker, so that it cannot pass for an empty one. The marker's 9 bytes
// also differ from the sizes that tests below wait for.
QByteArray slurp(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// The QFile closes on return, so the engine finds the bytes in the file. A failed ASSERT_ leaves
// only this function: the test goes on with the failure recorded.
void put(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::string md5_of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

std::string header_value(const std::vector<Header>& headers, const std::string& name) {
    for (const Header& h : headers) {
        if (QByteArray::fromStdString(h.name).compare(QByteArray::fromStdString(name), Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return "<none>";
}

class http_transfer_test : public ::testing::Test {
protected:
    // The application object comes before every Qt object of the fixture.
    QApplication& app = test_app();

    // Starts a download and returns without waiting. Without token_out the token is released on
    // return, which abandons a transfer still under way, so leave it out only when the result is
    // called within the call itself.
    std::shared_ptr<http_outcome> download(const std::string& file, long long size, const std::string& md5,
                                           std::shared_ptr<CancellationToken>* token_out = nullptr) {
        auto out = std::make_shared<http_outcome>();
        auto token = reader.http_download_file(server.url("/v1/AUTH_u/c/obj"), file, {{"X-Auth-Token", "t"}}, size,
                                               md5, record_transfer(out));
        if (token_out) *token_out = token;
        return out;
    }
    std::shared_ptr<http_outcome> download_and_wait(const std::string& file, long long size, const std::string& md5) {
        std::shared_ptr<CancellationToken> token;
        auto out = download(file, size, md5, &token);
        EXPECT_TRUE(run_loop_until([&] { return out->done(); }));
        return out;
    }

    // A well-formed answer to a resumed download. For 5,000 bytes from 1,000 on it has the last
    // 4,000 and the range 1000-4999/5000; the end is inclusive, hence the size minus one.
    static canned_reply partial(const QByteArray& whole, int from) {
        return canned_reply::with(206, whole.mid(from),
                                  {{"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                         QByteArray::number(whole.size() - 1) + "/" +
                                                         QByteArray::number(whole.size())}});
    }

    temp_dir dir;
    loopback_http_server server;
    http_writer writer;
    http_reader reader;
    // Must stay above object_md5, which is computed from it: members are initialized in the order
    // of their declaration.
    const QByteArray object = pattern(5000, 7);
    const std::string object_md5 = md5_of(object);
};

// ---- uploads --------------------------------------------------------------

TEST_F(http_transfer_test, uploads_the_file_as_the_body_with_its_method_and_progress) {
    const QByteArray content = pattern(300000, 3);
    put(dir.file("up.bin"), content);
    struct row {
        HttpVerb verb;
        QByteArray method;
    };
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    for (const row& r : {row{HttpVerb::PUT, "PUT"}, row{HttpVerb::POST, "POST"}, row{HttpVerb::PATCH, "PATCH"}}) {
        SCOPED_TRACE(r.method.toStdString());
        auto out = std::make_shared<http_outcome>();
        auto token = writer.http_upload_file(r.verb, server.url("/v1/AUTH_u/c/up%40.bin"), dir.file("up.bin"),
                                             {{"X-Auth-Token", "t"}}, record_transfer(out));
        ASSERT_TRUE(token);
        ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
        const received_request sent = server.requests().back();
        EXPECT_EQ(sent.request_line, r.method + " /v1/AUTH_u/c/up%40.bin HTTP/1.1");
        EXPECT_EQ(sent.header("X-Auth-Token"), "t");
        EXPECT_EQ(sent.header("Content-Length"), "300000");
        // Together with the length above, the digest shows that the whole file arrived unchanged.
        EXPECT_EQ(sent.body_md5.toStdString(), md5_of(content));
        EXPECT_EQ(out->status, 201);
        EXPECT_EQ(header_value(out->headers, "Etag"), "e1");
        EXPECT_EQ(out->size, 300000);
        // Reports come as the network layer makes them (it may add a closing (0, 0)).
        const bool reached_end = std::any_of(out->progress.begin(), out->progress.end(),
                                             [](Progress p) { return p.done == 300000 && p.total == 300000; });
        EXPECT_TRUE(reached_end);
        EXPECT_TRUE(out->on_gui_thread);
        EXPECT_TRUE(out->progress_on_gui_thread);
    }
}

// Without a readable file there is nothing to cancel, so the token is null and the result is
// called inside http_upload_file: no loop runs before calls is checked. The reason travels in a
// header, since a transfer's result has no body to hold a text.
TEST_F(http_transfer_test, upload_of_a_missing_file_fails_at_once_with_a_null_token) {
    auto out = std::make_shared<http_outcome>();
    auto token = writer.http_upload_file(HttpVerb::PUT, server.url("/x"), dir.file("absent.bin"), {},
                                         record_transfer(out));
    EXPECT_FALSE(token);
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(header_value(out->headers, http_writer::local_problem_header),
              "The file was not uploaded: it cannot be opened: No such file or directory");
    EXPECT_EQ(out->size, 0);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(http_transfer_test, upload_failures_report_zero_or_a_refused_token_and_the_local_file_size) {
    put(dir.file("up.bin"), pattern(1234));
    // Only 401 comes through, as it tells the caller that the token was refused; 503 and a refused
    // connection both become 0. The size stays that of the local file, 1,234, in each row.
    const struct {
        int answer;  // 0: nothing listens
        int status;
    } rows[] = {{503, 0}, {401, 401}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        server.answer_always(canned_reply::with(r.answer, "refused", {{"X-Trans-Id", "t"}}));
        const std::string url =
            r.answer ? server.url("/c/o") : "http://127.0.0.1:" + std::to_string(refused_port()) + "/c/o";
        auto out = std::make_shared<http_outcome>();
        auto token = writer.http_upload_file(HttpVerb::PUT, url, dir.file("up.bin"), {}, record_transfer(out));
        ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
        EXPECT_EQ(out->status, r.status);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 1234);
    }
}

TEST_F(http_transfer_test, transfers_with_a_line_break_in_a_header_fail_unsent) {
    put(dir.file("up.bin"), pattern(1234));
    put(dir.file("part.bin"), object.left(1000));
    server.answer_always(canned_reply::with(201));
    const std::vector<Header> injected{{"X-Auth-Token", "t\r\nX-Injected: 1"}};

    auto up = std::make_shared<http_outcome>();
    auto up_token = writer.http_upload_file(HttpVerb::PUT, server.url("/c/o"), dir.file("up.bin"), injected,
                                            record_transfer(up));
    auto down = std::make_shared<http_outcome>();
    auto down_token = reader.http_download_file(server.url("/c/o"), dir.file("part.bin"), injected, object.size(),
                                                object_md5, record_transfer(down));
    // The MD5 goes into a header too, when a partial file is resumed.
    put(dir.file("other.bin"), "12345");
    // The local file has 5 of the 10 expected bytes, so this download would resume and send its
    // MD5 as If-Match.
    auto bad_md5 = std::make_shared<http_outcome>();
    auto md5_token = reader.http_download_file(server.url("/c/o"), dir.file("other.bin"), {}, 10,
                                               "abc\r\nX-Injected: 1", record_transfer(bad_md5));
    ASSERT_TRUE(run_loop_until([&] { return up->done() && down->done() && bad_md5->done(); }));
    run_loop_briefly();
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(up->status, 0);
    // A failed upload still tells the local file's size, while the failed downloads below report
    // 0.
    EXPECT_EQ(up->size, 1234);
    for (const auto& out : {down, bad_md5}) {
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 0);
    }
    EXPECT_EQ(slurp(dir.file("part.bin")), object.left(1000));
}

TEST_F(http_transfer_test, urls_other_than_http_or_https_are_refused_before_any_local_file_is_touched) {
    const QByteArray secret = "secret local content";
    put(dir.file("secret.txt"), secret);
    put(dir.file("up.bin"), pattern(100));
    const std::string local = "file://" + dir.path();
    const std::string refused[] = {local + "/secret.txt", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x",
                                   "data:text/plain,secret", "qrc:/x"};
    // Each round also tries to write through a file URL, by a plain PUT and by an upload, since
    // Qt's network layer can write to file URLs as well as read them.
    for (const std::string& scheme_url : refused) {
        SCOPED_TRACE(scheme_url);
        auto got = std::make_shared<http_outcome>();
        auto got_token = writer.http_request(HttpVerb::GET, scheme_url, {}, "", record(got));
        auto sent = std::make_shared<http_outcome>();
        auto sent_token = writer.http_request(HttpVerb::PUT, local + "/written-by-request.txt", {}, "body", record(sent));
        auto up = std::make_shared<http_outcome>();
        auto up_token = writer.http_upload_file(HttpVerb::PUT, local + "/written-by-upload.bin", dir.file("up.bin"), {},
                                                record_transfer(up));
        auto down = std::make_shared<http_outcome>();
        auto down_token = reader.http_download_file(scheme_url, dir.file("down.bin"), {}, secret.size(), "",
                                                    record_transfer(down));
        ASSERT_TRUE(run_loop_until([&] { return got->done() && sent->done() && up->done() && down->done(); }));
        run_loop_briefly();
        EXPECT_EQ(got->status, 0);
        // The error text may not echo the URL either, as the first and third refused URLs contain
        // this word.
        EXPECT_EQ(got->body.find("secret"), std::string::npos);
        EXPECT_EQ(sent->status, 0);
        EXPECT_EQ(up->status, 0);
        EXPECT_EQ(down->status, 0);
        EXPECT_EQ(down->size, 0);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("written-by-request.txt"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("written-by-upload.bin"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("down.bin"))));
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// ---- downloads --------------------------------------------------------------

TEST_F(http_transfer_test, complete_local_file_is_answered_at_once_without_a_request) {
    put(dir.file("done.bin"), object);
    // The token may go when download() returns, because the result has been called by then.
    auto out = download(dir.file("done.bin"), object.size(), object_md5);
    EXPECT_EQ(out->calls, 1);  // before http_download_file returned
    EXPECT_EQ(out->status, 200);
    // The local answer has just this header, equal to the MD5 passed in, so a caller can read the
    // etag as after a real transfer.
    ASSERT_EQ(out->headers.size(), 1u);
    EXPECT_EQ(out->headers[0].name, "etag");
    EXPECT_EQ(out->headers[0].value, object_md5);
    EXPECT_EQ(out->size, object.size());
    EXPECT_TRUE(out->progress.empty());
    run_loop_briefly();
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(http_transfer_test, resumes_partial_download_with_range_and_if_match) {
    // With an MD5 the request carries If-Match, so that the server can refuse to resume an object
    // that has changed. Without one there is nothing to compare, and the header is left out.
    for (const std::string& md5 : {object_md5, std::string()}) {
        SCOPED_TRACE(md5);
        // Each round needs its own file: the first leaves a complete one, which would be answered
        // without a request.
        const std::string file = dir.file("part" + md5 + ".bin");
        put(file, object.left(1000));
        server.answer_always(partial(object, 1000));
        auto out = std::make_shared<http_outcome>();
        std::shared_ptr<CancellationToken> token;
        // The starting thread has ended before the loop runs, yet the result and the progress must
        // arrive on the GUI thread.
        std::thread model([&] {
            token = reader.http_download_file(server.url("/v1/AUTH_u/c/obj"), file, {{"X-Auth-Token", "t"}},
                                              object.size(), md5, record_transfer(out));
        });
        model.join();
        ASSERT_TRUE(run_loop_until([&] { return out->done(); }));

        const received_request sent = server.requests().back();
        EXPECT_EQ(sent.request_line, "GET /v1/AUTH_u/c/obj HTTP/1.1");
        EXPECT_EQ(sent.header("X-Auth-Token"), "t");
        EXPECT_EQ(sent.header("Range"), "bytes=1000-");
        EXPECT_EQ(sent.has_header("If-Match"), !md5.empty());
        EXPECT_EQ(sent.header("If-Match").toStdString(), md5);
        EXPECT_EQ(slurp(file), object);
        EXPECT_EQ(out->status, 206);
        // Counts what this answer brought, 5,000 - 1,000, not the size of the finished file.
        EXPECT_EQ(out->size, 4000);
        ASSERT_FALSE(out->progress.empty());
        // Progress does include the bytes already there, so it starts at 1,000 or more and ends at
        // 5,000.
        EXPECT_GE(out->progress.front().done, 1000);
        EXPECT_EQ(out->progress.back().done, 5000);
        EXPECT_EQ(out->progress.back().total, 5000);
        EXPECT_TRUE(out->on_gui_thread);
        EXPECT_TRUE(out->progress_on_gui_thread);
    }
}

TEST_F(http_transfer_test, downloads_the_whole_object_when_there_is_nothing_to_resume) {
    struct row {
        const char* name;
        QByteArray local;  // "<missing>": no local file
        QByteArray object;
    };
    // The larger file has 8,000 bytes where 5,000 are expected, so it cannot be the start of this
    // object; it is replaced and must end up shorter, with no old tail. The empty object still has
    // to leave a file, which slurp() tells from a missing one.
    const row rows[] = {
        {"no file", "<missing>", object},
        {"no file, empty object", "<missing>", QByteArray()},
        {"larger file", pattern(8000, 1), object},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file(std::string(r.name) + ".bin");
        if (r.local != "<missing>") put(file, r.local);
        server.answer_always(canned_reply::with(200, r.object, {{"Etag", md5_of(r.object).c_str()}}));
        auto out = download_and_wait(file, r.object.size(), md5_of(r.object));
        const received_request sent = server.requests().back();
        EXPECT_FALSE(sent.has_header("Range"));
        EXPECT_FALSE(sent.has_header("If-Match"));
        EXPECT_EQ(slurp(file), r.object);
        EXPECT_EQ(out->status, 200);
        EXPECT_EQ(out->size, r.object.size());
        EXPECT_EQ(header_value(out->headers, "etag"), md5_of(r.object));
    }
}

TEST_F(http_transfer_test, whole_answer_to_a_range_request_replaces_the_partial_file) {
    put(dir.file("o.bin"), pattern(1000, 9));  // not the object's first bytes
    // The server ignores the Range and sends everything. Appended to the 1,000 local bytes that
    // would make 6,000, so on a 200 the file is written again from its start.
    server.answer_always(canned_reply::with(200, object));
    auto out = download_and_wait(dir.file("o.bin"), object.size(), object_md5);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");
    EXPECT_EQ(slurp(dir.file("o.bin")), object);
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(out->size, 5000);
}

TEST_F(http_transfer_test, refused_or_mismatched_answers_leave_the_local_bytes_as_they_were) {
    struct row {
        const char* name;
        canned_reply reply;
    };
    // None of these bodies may be appended to the partial file. partial(object, 0) starts at 0
    // although byte 1000 was asked for, and a 206 without Content-Range does not say where its
    // bytes belong, even when they are the right ones.
    const row rows[] = {
        {"412 version changed", canned_reply::with(412, "Precondition Failed")},
        {"404", canned_reply::with(404, "<html>gone</html>")},
        {"503", canned_reply::with(503, "busy")},
        {"206 from elsewhere", partial(object, 0)},
        {"206 without range", canned_reply::with(206, object.mid(1000))},
        {"204", canned_reply::with(204)},
        {"401 token refused", canned_reply::with(401, "<html>Unauthorized</html>")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file(std::string(r.name) + ".bin");
        put(file, object.left(1000));
        server.answer_always(r.reply);
        auto out = download_and_wait(file, object.size(), object_md5);
        // Only a refused token is told apart, so that it can be renewed.
        EXPECT_EQ(out->status, r.reply.status == 401 ? 401 : 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 0);
        // The 1,000 bytes stay, so that a later attempt can resume from them.
        EXPECT_EQ(slurp(file), object.left(1000));
    }
}

TEST_F(http_transfer_test, transfer_ended_early_keeps_the_bytes_written_so_far) {
    put(dir.file("cut.bin"), object.left(1000));
    canned_reply cut = partial(object, 1000);
    // Of the 4,000 remaining bytes 1,500 arrive before the connection closes, so the file grows
    // from 1,000 to 2,500. The next download resumes there and halts after 700 more, at 3,200.
    cut.cut_after = 1500;
    server.answer_always(cut);
    auto out = download_and_wait(dir.file("cut.bin"), object.size(), object_md5);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(out->size, 0);
    EXPECT_EQ(slurp(dir.file("cut.bin")), object.left(2500));

    canned_reply stall = partial(object, 2500);
    stall.stall_after = 700;
    server.answer_always(stall);
    std::shared_ptr<CancellationToken> token;
    auto cancelled = download(dir.file("cut.bin"), object.size(), object_md5, &token);
    // Arriving bytes are written without waiting for the end of the transfer, so the file's size
    // shows how far it has come, and the cancel falls at exactly 3,200 bytes.
    ASSERT_TRUE(run_loop_until([&] { return slurp(dir.file("cut.bin")).size() == 3200; }));
    token->cancel();
    ASSERT_TRUE(run_loop_until([&] { return cancelled->done(); }));
    EXPECT_EQ(cancelled->status, 0);
    EXPECT_TRUE(cancelled->headers.empty());
    EXPECT_EQ(slurp(dir.file("cut.bin")), object.left(3200));

    auto refused = std::make_shared<http_outcome>();
    // A connection that is never made must not shorten the file either.
    auto refused_token = reader.http_download_file("http://127.0.0.1:" + std::to_string(refused_port()) + "/o",
                                                   dir.file("cut.bin"), {}, object.size(), object_md5,
                                                   record_transfer(refused));
    ASSERT_TRUE(run_loop_until([&] { return refused->done(); }));
    EXPECT_EQ(refused->status, 0);
    EXPECT_EQ(slurp(dir.file("cut.bin")), object.left(3200));
}

TEST_F(http_transfer_test, slow_chunked_answer_is_written_whole_and_reports_no_length) {
    canned_reply slow = canned_reply::with(200, object);
    slow.chunked = true;
    // The 5,000 bytes arrive as seven pieces of 700 and a last one of 100.
    slow.pace_bytes = 700;
    server.answer_always(slow);
    auto out = download_and_wait(dir.file("chunked.bin"), object.size(), object_md5);
    EXPECT_EQ(slurp(dir.file("chunked.bin")), object);
    EXPECT_EQ(out->status, 200);
    // The size is the length the answer stated, and a chunked one states none, so it is 0 although
    // 5,000 bytes were written. Progress still counts them.
    EXPECT_EQ(out->size, 0);
    ASSERT_FALSE(out->progress.empty());
    EXPECT_EQ(out->progress.back().done, 5000);
}

TEST_F(http_transfer_test, downloads_of_one_path_run_one_after_another) {
    // The first reply halts after 100 bytes, which keeps the path taken until resume_stalled().
    canned_reply stall = canned_reply::with(200, object);
    stall.stall_after = 100;
    server.answer_always(stall);
    std::shared_ptr<CancellationToken> first_token, second_token;
    auto first = download(dir.file("same.bin"), object.size(), object_md5, &first_token);
    auto second = download(dir.file("same.bin"), object.size(), object_md5, &second_token);
    ASSERT_TRUE(run_loop_until([&] { return slurp(dir.file("same.bin")).size() == 100; }));
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(second->done());

    server.resume_stalled();
    // Waiting for the second is enough, as its turn comes only after the first has ended.
    ASSERT_TRUE(run_loop_until([&] { return second->done(); }));
    EXPECT_EQ(first->status, 200);
    // The second one found the file complete when its turn came.
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->headers.size(), 1u);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(http_transfer_test, cancelled_waiting_download_fails_unsent_and_the_next_one_starts) {
    canned_reply stall = canned_reply::with(200, object);
    stall.stall_after = 100;
    server.answer_always(stall);
    std::shared_ptr<CancellationToken> first_token, second_token, third_token;
    auto first = download(dir.file("q.bin"), object.size(), object_md5, &first_token);
    auto second = download(dir.file("q.bin"), object.size(), object_md5, &second_token);
    // Asks for 5,010 bytes, so that the file the first one completes counts as partial and this
    // download has to send a request; with the same size it would be answered locally.
    auto third = download(dir.file("q.bin"), object.size() + 10, object_md5, &third_token);
    ASSERT_TRUE(run_loop_until([&] { return server.request_count() == 1; }));
    second_token->cancel();
    run_loop_briefly();
    // A download cancelled while waiting keeps its place and reports the failure when its turn
    // comes.
    EXPECT_FALSE(second->done());

    // Set before the first download is let go, so that it is in force for the third. Only a Range
    // from 5000 gets the ten missing bytes; another request gets a 500 and fails the test.
    server.set_handler([this](const received_request& r) {
        return r.header("Range") == "bytes=5000-" ? canned_reply::with(206, "0123456789", {{"Content-Range", "bytes 5000-5009/5010"}})
                                                  : canned_reply::with(500);
    });
    server.resume_stalled();
    ASSERT_TRUE(run_loop_until([&] { return third->done(); }));
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->calls, 1);
    // The file was complete when its turn came, which would have given 200 without the cancel.
    EXPECT_EQ(second->status, 0);
    EXPECT_TRUE(second->headers.empty());
    EXPECT_EQ(second->size, 0);
    EXPECT_EQ(third->status, 206);
    EXPECT_EQ(server.request_count(), 2u);  // the cancelled one sent nothing
    EXPECT_EQ(slurp(dir.file("q.bin")), object + "0123456789");
}

TEST_F(http_transfer_test, released_token_does_not_hold_up_the_next_download_of_its_path) {
    canned_reply stall = canned_reply::with(200, object);
    stall.stall_after = 100;
    server.answer_always(stall);
    std::shared_ptr<CancellationToken> first_token, second_token;
    auto first = download(dir.file("r.bin"), object.size(), object_md5, &first_token);
    auto second = download(dir.file("r.bin"), object.size(), object_md5, &second_token);
    ASSERT_TRUE(run_loop_until([&] { return server.request_count() == 1; }));
    first_token.reset();
    // The first reply is still stalled here, so it is the release of its token, not its end, that
    // lets the second request go out.
    ASSERT_TRUE(run_loop_until([&] { return server.request_count() == 2; }));
    server.answer_always(canned_reply::with(200, object));
    server.resume_stalled();
    ASSERT_TRUE(run_loop_until([&] { return second->done(); }));
    EXPECT_EQ(first->calls, 0);
}

// While it lives, no regular file of the process may grow: every write into
// one fails as on a full disk.
class no_file_growth {
public:
    // A write past the limit raises SIGXFSZ, which by default ends the process; when it is
    // ignored, the write fails with EFBIG instead. So the signal is ignored before the limit is
    // lowered.
    no_file_growth() {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes to 0. An unprivileged process could not raise the hard one
        // again, and the old limit could not be put back.
        const rlimit none{0, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // The limit is lifted while the signal is still ignored, so that at no moment could a write
    // end the process.
    ~no_file_growth() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_{};
};

TEST_F(http_transfer_test, failed_disk_write_ends_the_download_and_lets_the_next_one_start) {
    server.answer_always(canned_reply::with(200, object, {}));
    const std::string file = dir.file("full.bin");
    std::shared_ptr<CancellationToken> first_token, second_token;
    // An empty file can still be created under the limit, so both downloads get as far as a
    // request and fail when they write.
    no_file_growth full_disk;
    auto first = download(file, object.size(), object_md5, &first_token);
    auto second = download(file, object.size(), object_md5, &second_token);
    ASSERT_TRUE(run_loop_until([&] { return second->done(); }));
    for (const auto& out : {first, second}) {
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 0);
    }
    // Nothing was stored, so the second found no complete file and sent a request of its own.
    EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(http_transfer_test, unopenable_local_file_fails_unsent_and_frees_its_path) {
    // The second round uses the same path: had the first kept it after failing, this one would
    // wait behind it until the loop's bound passed.
    for (int i = 0; i < 2; ++i) {
        auto out = download_and_wait(dir.file("no/such/folder/x.bin"), 10, "");
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 0);
    }
    // The local file is opened before anything is sent, so no answer is fetched that could not be
    // stored.
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace qv::test
