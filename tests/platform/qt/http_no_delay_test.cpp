// Once switched on, every engine's connections send small writes at once
// (TCP_NODELAY): without it an upload's body waits behind its request head for
// the server's delayed acknowledgement. Until then the process connects as the
// C library does.
#include <QApplication>
#include <QDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "platform/qt/tcp_no_delay.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// For each open TCP socket of this process connected to the port: whether
// TCP_NODELAY is set on it.
std::vector<bool> no_delay_of_connections_to(quint16 port) {
    std::vector<bool> found;
    const QStringList fds = QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) != port) continue;
        int on = 0;
        socklen_t size = sizeof on;
        found.push_back(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0);
    }
    return found;
}

TEST(http_no_delay_test, every_engine_connects_with_tcp_no_delay_once_it_is_switched_on) {
    QApplication& app = test_app();
    (void)app;
    temp_dir dir;
    {
        QFile file(QString::fromStdString(dir.file("up.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'u'));
    }
    struct row {
        const char* transfer;
        std::function<std::shared_ptr<CancellationToken>(loopback_http_server&, const std::shared_ptr<http_outcome>&)> run;
    };
    http_writer writer;
    http_reader reader;
    const row rows[] = {
        {"request", [&](loopback_http_server& server, const std::shared_ptr<http_outcome>& out) {
             return writer.http_request(HttpVerb::PUT, server.url("/r"), {}, "body", record(out));
         }},
        {"upload", [&](loopback_http_server& server, const std::shared_ptr<http_outcome>& out) {
             return writer.http_upload_file(HttpVerb::PUT, server.url("/u"), dir.file("up.bin"), {}, record_transfer(out));
         }},
        {"download", [&](loopback_http_server& server, const std::shared_ptr<http_outcome>& out) {
             return reader.http_download_file(server.url("/d"), dir.file("down.bin"), {}, 4, "", record_transfer(out));
         }},
    };
    // The option each row's connection carries.
    auto connect_with = [&](const row& r) {
        // A server of its own, so that only this transfer's connection goes to its port.
        loopback_http_server server;
        server.answer_always(canned_reply::with(200, "down"));
        // A complete file from the run before would be answered without a connection.
        QFile::remove(QString::fromStdString(dir.file("down.bin")));
        auto out = std::make_shared<http_outcome>();
        auto token = r.run(server, out);
        EXPECT_TRUE(run_loop_until([&] { return out->done(); }));
        EXPECT_EQ(out->status, 200);
        // The connection stays open for the next request.
        return no_delay_of_connections_to(server.port());
    };
    // The switch is for the whole process and stays on, so the rows without
    // it run first.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.transfer) + " before the switch");
        EXPECT_EQ(connect_with(r), std::vector<bool>{false});
    }
    enable_tcp_no_delay();
    for (const row& r : rows) {
        SCOPED_TRACE(r.transfer);
        EXPECT_EQ(connect_with(r), std::vector<bool>{true});
    }
}

}  // namespace
}  // namespace qv::test
