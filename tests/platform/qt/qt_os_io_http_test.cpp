/*
 * Drives a POST, a file upload and a file download through qt_os_io against a loopback server,
 * then checks what each outcome recorded. The server answers GET /obj with "content" and other
 * requests with 201 and an echo, so the body "POST hi" proves that both method and payload
 * arrived. All three are started before the loop is run to wait for them.
 */
#include <QApplication>
#include <QFile>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/qt_os_io.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

TEST(qt_os_io_http, hands_requests_uploads_and_downloads_to_the_network_engines) {
    QApplication& app = test_app();
    // Under 022 a file created with mode 0666 comes out as 0644, so the 0600 checked at the end
    // cannot be owed to a stricter umask of the test run.
    usual_umask umask;
    temp_dir dir;
    loopback_http_server server([](const received_request& r) {
        if (r.method == "GET" && r.target == "/obj") return canned_reply::with(200, "content", {{"Etag", "e"}});
        return canned_reply::with(201, r.method + " " + r.body);
    });
    auto io = std::make_shared<qt_os_io>(app, dir.path(), std::make_shared<memory_credential_store>());

    auto request = std::make_shared<http_outcome>();
    auto request_token = io->http_request(HttpVerb::POST, server.url("/account"), {}, "hi", record(request));
    {
        // Leaving this scope closes the file, which flushes the six bytes before the upload
        // starts.
        QFile up(QString::fromStdString(dir.file("up.txt")));
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write("upload");
    }
    auto upload = std::make_shared<http_outcome>();
    auto upload_token =
        io->http_upload_file(HttpVerb::PUT, server.url("/up"), dir.file("up.txt"), {}, record_transfer(upload));
    auto download = std::make_shared<http_outcome>();
    auto download_token =
        io->http_download_file(server.url("/obj"), dir.file("down.bin"), {}, 7, "", record_transfer(download));
    ASSERT_TRUE(run_loop_until([&] { return request->done() && upload->done() && download->done(); }));

    EXPECT_EQ(request->status, 201);
    EXPECT_EQ(request->body, "POST hi");
    EXPECT_EQ(upload->status, 201);
    EXPECT_EQ(upload->size, 6);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->size, 7);
    QFile down(QString::fromStdString(dir.file("down.bin")));
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    EXPECT_EQ(down.readAll(), "content");
    EXPECT_EQ(permissions_of(dir.file("down.bin")), 0600) << "a content-cache file is the user's alone";
}

}  // namespace
}  // namespace qv::test
