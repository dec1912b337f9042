// Transfers that stop receiving bytes end as failures once the engines'
// inactivity limit passes; slow transfers that keep moving do not.
#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "platform/qt/http_writer.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

constexpr auto limit = 300ms;
// Well past the limit, well short of any other timeout of the network layer.
constexpr auto bound = 5s;

// Accepts connections and never reads nor answers.
class silent_server {
public:
    silent_server() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) socket->setParent(&server_);
        });
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + target;
    }

private:
    QTcpServer server_;
};

class http_stall_test : public ::testing::Test {
protected:
    http_stall_test() {
        writer.set_inactivity_limit(limit);
        reader.set_inactivity_limit(limit);
    }

    std::shared_ptr<http_outcome> download(const std::string& url, const std::string& file) {
        auto out = std::make_shared<http_outcome>();
        tokens.push_back(reader.http_download_file(url, file, {}, 5000, "", record_transfer(out)));
        return out;
    }

    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_writer writer;
    http_reader reader;
    std::vector<std::shared_ptr<CancellationToken>> tokens;
};

TEST_F(http_stall_test, request_upload_and_download_to_a_server_that_never_answers_fail_with_status_zero) {
    silent_server silent;
    {
        QFile up(QString::fromStdString(dir.file("up.bin")));
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write(QByteArray(100000, 'u'));
    }
    auto request = std::make_shared<http_outcome>();
    tokens.push_back(writer.http_request(HttpVerb::GET, silent.url("/token"), {}, "", record(request)));
    auto upload = std::make_shared<http_outcome>();
    tokens.push_back(
        writer.http_upload_file(HttpVerb::PUT, silent.url("/c/up"), dir.file("up.bin"), {}, record_transfer(upload)));
    auto down = download(silent.url("/c/o"), dir.file("down.bin"));
    ASSERT_TRUE(run_loop_until([&] { return request->done() && upload->done() && down->done(); }, bound));
    EXPECT_EQ(request->status, 0);
    EXPECT_FALSE(request->body.empty());
    EXPECT_EQ(upload->status, 0);
    EXPECT_EQ(upload->size, 100000);
    EXPECT_EQ(down->status, 0);
}

TEST_F(http_stall_test, replies_that_stop_or_can_never_complete_fail_within_the_limit) {
    const QByteArray body(5000, 'b');
    struct row {
        const char* name;
        canned_reply reply;
    };
    canned_reply stalled = canned_reply::with(200, body);
    stalled.stall_after = 2000;
    canned_reply longer = canned_reply::with(200, body, {{"Content-Length", "9000"}});
    longer.framing = false;
    canned_reply not_a_number = canned_reply::with(200, body, {{"Content-Length", "5000x"}});
    not_a_number.framing = false;
    canned_reply chunked_stall = canned_reply::with(200, body);
    chunked_stall.chunked = true;
    chunked_stall.stall_after = 1000;
    const row rows[] = {
        {"stalled mid-body", stalled},
        {"Content-Length larger than the body", longer},
        {"Content-Length not a number", not_a_number},
        {"chunked, stalled", chunked_stall},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server.answer_always(r.reply);
        auto request = std::make_shared<http_outcome>();
        tokens.push_back(writer.http_request(HttpVerb::GET, server.url("/r"), {}, "", record(request)));
        auto down = download(server.url("/c/o"), dir.file(std::string(r.name) + ".bin"));
        ASSERT_TRUE(run_loop_until([&] { return request->done() && down->done(); }, bound));
        EXPECT_EQ(request->status, 0);
        EXPECT_EQ(down->status, 0);
        EXPECT_EQ(down->size, 0);
        server.resume_stalled();
    }
}

TEST_F(http_stall_test, a_slow_transfer_that_keeps_moving_outlasts_the_limit) {
    const QByteArray body(12000, 's');
    canned_reply slow = canned_reply::with(200, body);
    slow.pace_bytes = 10;  // about 1.2 s in all, 4 times the limit
    server.answer_always(slow);
    const auto started = std::chrono::steady_clock::now();
    auto request = std::make_shared<http_outcome>();
    tokens.push_back(writer.http_request(HttpVerb::GET, server.url("/slow"), {}, "", record(request)));
    auto out = std::make_shared<http_outcome>();
    tokens.push_back(reader.http_download_file(server.url("/slow"), dir.file("slow.bin"), {}, body.size(), "",
                                               record_transfer(out)));
    ASSERT_TRUE(run_loop_until([&] { return request->done() && out->done(); }, bound));
    ASSERT_GT(std::chrono::steady_clock::now() - started, limit);
    EXPECT_EQ(request->status, 200);
    EXPECT_EQ(request->body.size(), body.size());
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(QFile(QString::fromStdString(dir.file("slow.bin"))).size(), body.size());
}

// Twice as many slow transfers of each kind as the engine's network access
// managers have connections (requests have one manager, transfers a few),
// each kind through managers of its own:
// half of them wait inside the network layer, moving nothing, for longer
// than the limit, and must not be taken for stalled. (A longer limit than the other
// cases, so that a busy machine's pauses of the test's thread, which also
// runs the server and paces every connection, are not taken for stalls
// either.)
TEST_F(http_stall_test, transfers_waiting_for_a_connection_outlast_the_limit) {
    writer.set_inactivity_limit(2s);
    reader.set_inactivity_limit(2s);
    const QByteArray body(12000, 'w');
    canned_reply slow = canned_reply::with(200, body);
    slow.pace_bytes = 5;  // 2.4 s each at least
    server.answer_always(slow);
    {
        QFile up(QString::fromStdString(dir.file("up.bin")));
        ASSERT_TRUE(up.open(QIODevice::WriteOnly));
        up.write(QByteArray(3000, 'u'));
    }
    // One kind after another, so that the test's thread paces no more
    // connections at once than one kind's managers have.
    const struct {
        const char* name;
        int count;
        std::function<std::shared_ptr<CancellationToken>(const std::string&, int, const std::shared_ptr<http_outcome>&)> start;
    } kinds[] = {
        {"requests", 2 * inactivity_limit::connections_per_host,
         [&](const std::string& url, int, const std::shared_ptr<http_outcome>& out) {
             return writer.http_request(HttpVerb::GET, url, {}, "", record(out));
         }},
        {"uploads", http_writer::uploads_in_flight,
         [&](const std::string& url, int, const std::shared_ptr<http_outcome>& out) {
             return writer.http_upload_file(HttpVerb::PUT, url, dir.file("up.bin"), {}, record_transfer(out));
         }},
        {"downloads", http_reader::downloads_in_flight,
         [&](const std::string& url, int i, const std::shared_ptr<http_outcome>& out) {
             return reader.http_download_file(url, dir.file("w" + std::to_string(i)), {}, body.size(), "",
                                              record_transfer(out));
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<std::shared_ptr<http_outcome>> outs;
        for (int i = 0; i < kind.count; ++i) {
            outs.push_back(std::make_shared<http_outcome>());
            tokens.push_back(kind.start(server.url("/w" + std::to_string(i)), i, outs.back()));
        }
        ASSERT_TRUE(run_loop_until(
            [&] { return std::all_of(outs.begin(), outs.end(), [](const auto& out) { return out->done(); }); }, 60s));
        EXPECT_EQ(std::count_if(outs.begin(), outs.end(), [](const auto& out) { return out->status == 200; }),
                  kind.count);
    }
}

}  // namespace
}  // namespace qv::test
