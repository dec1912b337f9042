// What the transfers open on the local disk: an upload sends only the regular
// file it found (never a FIFO, never through a link, never another file put
// in its place after the walk), and a download writes only into a regular
// file of the user's own at its cache path, removing anything else there
// without following it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fifo_release.h"
#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "platform/custom_platform.h"
#include "platform/qt/http_writer.h"
#include "platform/qt/qt_os_io.h"
#include "qt_test_support.h"
#include "support/fake_os_io.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void put(const std::string& path, const QByteArray& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray slurp(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

std::string problem_of(const std::vector<Header>& headers) {
    for (const Header& h : headers) {
        if (h.name == http_writer::local_problem_header) return h.value;
    }
    return "<none>";
}

class http_local_file_test : public ::testing::Test {
protected:
    // The application object comes before every Qt object of the fixture.
    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    const QByteArray content = "the chosen file's bytes\n";
    const QByteArray secret = "-----BEGIN PRIVATE KEY----- of someone else\n";

    // What the server got, complete or cut, since the test began.
    std::size_t reached_server() const { return server.request_count() + server.cut_requests().size(); }

    void expect_refused(const http_outcome& out, const std::string& why) {
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.size, 0);
        EXPECT_NE(problem_of(out.headers).find(why), std::string::npos) << problem_of(out.headers);
        EXPECT_EQ(reached_server(), 0u) << "bytes of the refused file reached the server";
    }
};

// ---- uploads --------------------------------------------------------------

struct replacement {
    const char* what;
    std::function<void(const std::string& path, const std::string& outside)> make;
    const char* why;         // what the refusal says
    bool found_at_call = false;  // refused only as another file than the one found
};

const replacement replacements[] = {
    {"a FIFO", [](const std::string& path, const std::string&) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
     }, "not a regular file"},
    {"a link to a private file", [](const std::string& path, const std::string& outside) {
         fs::remove(path);
         fs::create_symlink(outside, path);
     }, "link"},
    {"a link to a folder", [](const std::string& path, const std::string& outside) {
         fs::remove(path);
         fs::create_symlink(fs::path(outside).parent_path(), path);
     }, "link"},
    {"a hard link to a private file", [](const std::string& path, const std::string& outside) {
         fs::remove(path);
         fs::create_hard_link(outside, path);
     }, "another file", true},
};

TEST_F(http_local_file_test, an_upload_of_anything_but_a_regular_file_fails_at_once_without_waiting) {
    http_writer writer;
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    put(dir.file("private/key.pem"), secret);
    int round = 0;
    for (const replacement& r : replacements) {
        if (r.found_at_call) continue;
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("up" + std::to_string(++round));
        put(path, content);
        r.make(path, dir.file("private/key.pem"));
        fifo_release bound(path);
        auto out = std::make_shared<http_outcome>();
        auto token = writer.http_upload_file(HttpVerb::PUT, server.url("/c/up"), path, {}, record_transfer(out));
        EXPECT_FALSE(token);
        expect_refused(*out, r.why);
    }
}

TEST_F(http_local_file_test, a_file_put_in_the_place_of_a_waiting_upload_is_not_sent) {
    http_writer writer;
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    put(dir.file("private/key.pem"), secret);
    int round = 0;
    for (const replacement& r : replacements) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("up" + std::to_string(++round));
        put(path, content);
        fifo_release bound(path);
        auto out = std::make_shared<http_outcome>();
        // Found at the call; replaced before its turn comes on the GUI thread.
        auto token = writer.http_upload_file(HttpVerb::PUT, server.url("/c/up"), path, {}, record_transfer(out));
        ASSERT_TRUE(token);
        r.make(path, dir.file("private/key.pem"));
        ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
        expect_refused(*out, r.why);
    }
}

TEST_F(http_local_file_test, the_reason_of_a_refused_upload_is_in_the_log_and_the_next_upload_runs) {
    auto io = std::make_shared<qt_os_io>(app, dir.path(), std::make_shared<memory_credential_store>());
    custom_platform platform(dir.path(), io, true);
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    ASSERT_EQ(::mkfifo(dir.file("p").c_str(), 0600), 0);
    put(dir.file("next.txt"), content);
    fifo_release bound(dir.file("p"));
    int refused = -1;
    platform.http_upload_file(HttpVerb::PUT, server.url("/c/p"), dir.file("p"), {}, [](Progress) {},
                              [&](int status, const std::vector<Header>&, long long) { refused = status; });
    EXPECT_EQ(refused, 0);
    int next = -1;
    auto token = platform.http_upload_file(HttpVerb::PUT, server.url("/c/next.txt"), dir.file("next.txt"), {},
                                           [](Progress) {},
                                           [&](int status, const std::vector<Header>&, long long) { next = status; });
    ASSERT_TRUE(run_loop_until([&] { return next != -1; }));
    EXPECT_EQ(next, 201);
    EXPECT_NE(platform.log_text().find("PUT " + server.url("/c/p") + "\npath: " + dir.file("p")), std::string::npos);
    EXPECT_NE(platform.log_text().find("x-local-problem: The file was not uploaded: it is not a regular file"),
              std::string::npos)
        << platform.log_text();
}

TEST_F(http_local_file_test, a_folder_upload_sends_only_the_files_its_walk_found) {
    usual_umask umask;
    auto io = std::make_shared<qt_os_io>(app, dir.path(), std::make_shared<memory_credential_store>());
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    put(dir.file("private/key.pem"), secret);
    put(dir.file("elsewhere/c.txt"), secret);  // made first: it cannot take a freed inode
    fs::create_directories(dir.file("chosen/sub"));
    const std::vector<std::string> listed = {dir.file("chosen/a.txt"), dir.file("chosen/b.txt"),
                                             dir.file("chosen/sub/c.txt")};
    for (const std::string& path : listed) put(path, content);

    auto walked = std::make_shared<awaited<std::vector<std::string>>>();
    io->file_expand_directories(listed, std::make_shared<lambda_strings_result>(
                                            [walked](std::vector<std::string> found) { walked->set(found); }));
    ASSERT_EQ(walked->take(), listed);

    // After the walk: b.txt becomes a link to a folder outside, and the
    // folder sub is replaced by a link to one that holds another c.txt.
    fs::remove(dir.file("chosen/b.txt"));
    fs::create_symlink(dir.file("private"), dir.file("chosen/b.txt"));
    fs::remove_all(dir.file("chosen/sub"));
    fs::create_symlink(dir.file("elsewhere"), dir.file("chosen/sub"));

    auto again = std::make_shared<awaited<std::vector<std::string>>>();
    io->file_expand_directories({dir.file("chosen/b.txt")}, std::make_shared<lambda_strings_result>(
                                                                [again](std::vector<std::string> found) {
                                                                    again->set(found);
                                                                }));
    EXPECT_EQ(again->take(), std::vector<std::string>{dir.file("chosen/b.txt")})
        << "a link in the place of a listed file was entered";

    std::vector<std::shared_ptr<http_outcome>> outs;
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    for (const std::string& path : listed) {
        outs.push_back(std::make_shared<http_outcome>());
        tokens.push_back(io->http_upload_file(HttpVerb::PUT, server.url("/c/up"), path, {}, record_transfer(outs.back())));
    }
    ASSERT_TRUE(run_loop_until([&] { return outs[0]->done() && outs[1]->done() && outs[2]->done(); }));
    EXPECT_EQ(outs[0]->status, 201);
    EXPECT_EQ(outs[1]->status, 0);
    EXPECT_NE(problem_of(outs[1]->headers).find("link"), std::string::npos);
    EXPECT_EQ(outs[2]->status, 0);
    EXPECT_NE(problem_of(outs[2]->headers).find("another file"), std::string::npos);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().front().body, content);
    EXPECT_TRUE(server.cut_requests().empty());
}

// ---- downloads ------------------------------------------------------------

TEST_F(http_local_file_test, a_download_replaces_what_is_not_its_own_file_and_never_writes_through_a_link) {
    http_reader reader;
    const QByteArray object = "the object as the store holds it, 57 bytes long........";
    server.answer_always(canned_reply::with(200, object, {}));
    const std::string notes = dir.file("home/notes.txt");
    const QByteArray notes_bytes = "the user's own notes, 46 bytes long..........";
    put(notes, notes_bytes);
    fs::create_directories(dir.file("cache"));
    struct planted {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const planted cases[] = {
        {"a link to the user's file", [&](const std::string& path) { fs::create_symlink(notes, path); }},
        {"a dangling link", [&](const std::string& path) { fs::create_symlink(dir.file("home/gone"), path); }},
        {"a folder holding a link to the user's file",
         [&](const std::string& path) {
             fs::create_directories(path);
             fs::create_symlink(notes, path + "/inside");
             fs::create_symlink(dir.file("home"), path + "/home");
         }},
        {"a FIFO", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    int round = 0;
    for (const planted& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("cache/file" + std::to_string(++round));
        c.make(path);
        fifo_release bound(path);
        const std::size_t before = server.request_count();
        auto out = std::make_shared<http_outcome>();
        auto token = reader.http_download_file(server.url("/c/obj"), path, {}, object.size(), "", record_transfer(out));
        ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
        EXPECT_EQ(out->status, 200);
        ASSERT_EQ(server.request_count(), before + 1);
        EXPECT_FALSE(server.requests().back().has_header("Range")) << "fetched whole";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(slurp(path), object);
        EXPECT_EQ(slurp(notes), notes_bytes) << "the user's file changed";
        EXPECT_TRUE(fs::exists(dir.file("home"))) << "a folder behind a link was removed";
    }
}

}  // namespace
}  // namespace qv::test
