// Large batches through the network engines: many transfers at once under a
// low open-file limit, and many downloads waiting for one local path.
#include <QApplication>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

// Lowers the soft limit of open files for the scope, restoring it afterwards.
class open_file_limit {
public:
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without extra rights. A refused call leaves lowered() false, and the test
    // must check that before relying on the limit.
    explicit open_file_limit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    // Running in the destructor restores the limit even when a failed ASSERT leaves the test
    // early, so later tests in the process are not affected.
    ~open_file_limit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool lowered() const { return lowered_; }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

class http_batch_test : public ::testing::Test {
protected:
    // Declared first so that the application exists before the server and the engines are built.
    // Destruction runs the other way: reader and writer go before the server and the directory
    // they use.
    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_writer writer;
    http_reader reader;

    // A small file to upload; empty when it could not be written.
    std::string upload_source() {
        const std::string path = dir.file("up.bin");
        // The file is closed when the function returns, which flushes its 500 bytes before a
        // caller starts an upload from the path.
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(500, 'u')) != 500) return {};
        return path;
    }
};

TEST_F(http_batch_test, thousands_of_transfers_complete_under_a_limit_of_256_open_files) {
    // That makes 4000 transfers with their own local files, against 256 descriptors for the whole
    // process, so the engines cannot hold a file open for each transfer handed over.
    constexpr int count = 2000;
    const QByteArray content(700, 'c');
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) {
        sources.push_back(dir.file("up" + std::to_string(i)));
        QFile file(QString::fromStdString(sources.back()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A download gets its own target back as content, so files mixed up between transfers would
    // show. The different status for uploads keeps the two directions apart.
    server.set_handler([&](const received_request& r) {
        return r.method == "GET" ? canned_reply::with(200, r.target) : canned_reply::with(201);
    });

    // Set after the source files are written, and in force until the test ends, so the transfers
    // and the final reads both run under it.
    open_file_limit limit(256);
    ASSERT_TRUE(limit.lowered());
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    std::vector<std::shared_ptr<http_outcome>> downloads, uploads;
    for (int i = 0; i < count; ++i) {
        const std::string name = "/c/o" + std::to_string(i);
        downloads.push_back(std::make_shared<http_outcome>());
        // The expected size is the length of the target that the handler echoes: 5 bytes for
        // /c/o7, 8 for /c/o1999.
        tokens.push_back(reader.http_download_file(server.url(name), dir.file("down" + std::to_string(i)), {},
                                                   static_cast<long long>(name.size()), "",
                                                   record_transfer(downloads.back())));
        uploads.push_back(std::make_shared<http_outcome>());
        tokens.push_back(writer.http_upload_file(HttpVerb::PUT, server.url(name), sources[i], {},
                                                 record_transfer(uploads.back())));
    }
    const auto all_done = [&] {
        for (int i = 0; i < count; ++i) {
            if (!downloads[i]->done() || !uploads[i]->done()) return false;
        }
        return true;
    };
    ASSERT_TRUE(run_loop_until(all_done, std::chrono::seconds(120)));
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        // Adds one per index, so a pair in which both the download and the upload went wrong still
        // counts once.
        failed += downloads[i]->status != 200 || uploads[i]->status != 201;
    }
    EXPECT_EQ(failed, 0);
    // Samples the first, middle and last file, that is 0, 1000 and 1999.
    for (int i : {0, count / 2, count - 1}) {
        QFile file(QString::fromStdString(dir.file("down" + std::to_string(i))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), "/c/o" + std::to_string(i));
    }
    // Exactly 4000 requests: none was left out and none was sent twice.
    EXPECT_EQ(server.request_count(), 2u * count);
}

// A batch of transfers to one host keeps a request in flight on each of the
// engine's connections, one connection each, the first ones asked first:
// over a link of tens of milliseconds the connection count bounds the time.
TEST_F(http_batch_test, batch_keeps_a_request_on_every_connection_in_the_order_asked) {
    const std::string source = upload_source();
    ASSERT_FALSE(source.empty());
    const QByteArray object(3000, 'x');
    canned_reply stalled = canned_reply::with(200, object);
    // The server stops after 100 of the 3000 bytes, so a reply never finishes by itself and its
    // connection stays busy until resume_stalled.
    stalled.stall_after = 100;
    server.answer_always(stalled);
    struct kind {
        const char* name;
        // Half of the engine's slots, because the other half is taken by requests queued behind
        // the ones being answered. With 24 slots this is 12 connections, and the test starts 36
        // transfers.
        int connections;
        std::function<std::shared_ptr<CancellationToken>(int, const std::shared_ptr<http_outcome>&)> start;
    };
    const kind kinds[] = {
        {"downloads", http_reader::downloads_in_flight / 2,
         [&](int i, const std::shared_ptr<http_outcome>& out) {
             return reader.http_download_file(server.url("/d/" + std::to_string(i)), dir.file("d" + std::to_string(i)),
                                              {}, object.size(), "", record_transfer(out));
         }},
        {"uploads", http_writer::uploads_in_flight / 2,
         [&](int i, const std::shared_ptr<http_outcome>& out) {
             return writer.http_upload_file(HttpVerb::PUT, server.url("/u/" + std::to_string(i)), source, {},
                                            record_transfer(out));
         }},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The checks below scale with this number and would also pass for a tiny one, so the
        // constant needs its own lower bound.
        EXPECT_GE(k.connections, 12);
        // The server's totals run on across both rounds, so each round measures from its own
        // starting point.
        const std::size_t before = server.request_count();
        const std::size_t connections_before = server.connection_count();
        // Three transfers per connection: one sent, one waiting inside the
        // network layer, one waiting for a slot.
        const int count = 3 * k.connections;
        std::vector<std::shared_ptr<CancellationToken>> tokens;
        std::vector<std::shared_ptr<http_outcome>> outs;
        for (int i = 0; i < count; ++i) {
            outs.push_back(std::make_shared<http_outcome>());
            tokens.push_back(k.start(i, outs.back()));
        }
        const auto in_flight = [&] { return static_cast<int>(server.request_count() - before); };
        ASSERT_TRUE(run_loop_until([&] { return in_flight() >= k.connections; }));
        // The wait above ends at the expected count or beyond it; this line rules out a request
        // too many while the replies are held.
        EXPECT_EQ(in_flight(), k.connections);
        // The uploads must open connections of their own here, since those of the download round
        // are already in the starting count.
        EXPECT_EQ(server.connection_count() - connections_before, static_cast<std::size_t>(k.connections));
        std::vector<QByteArray> first, expected;
        const std::vector<received_request> received = server.requests();
        for (std::size_t i = before; i < received.size(); ++i) first.push_back(received[i].target);
        for (int i = 0; i < k.connections; ++i) {
            expected.push_back(QByteArray(k.name[0] == 'd' ? "/d/" : "/u/") + QByteArray::number(i));
        }
        // Requests on separate connections arrive in no fixed order, so only the set is compared:
        // the lowest indices must be the ones sent. Sorting as text puts /d/10 before /d/2, but it
        // does so in both lists.
        std::sort(first.begin(), first.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(first, expected);

        server.resume_stalled();
        // Transfers still waiting would otherwise stall in their turn, and the wait for all of
        // them could not end.
        server.answer_always(canned_reply::with(200, object));
        ASSERT_TRUE(run_loop_until([&] {
            return std::all_of(outs.begin(), outs.end(), [](const auto& out) { return out->done(); });
        }));
        EXPECT_EQ(std::count_if(outs.begin(), outs.end(), [](const auto& out) { return out->status == 200; }), count);
        // Puts the stalling reply back for the next round, which needs its connections held again.
        server.answer_always(stalled);
    }
}

// A header whose value the test changes, as a token renewal does.
class changing_value : public header_source {
public:
    explicit changing_value(std::string value) : value_(std::move(value)) {}
    std::string value() override {
        // The copy is made under the lock, so a call that overlaps set gets either the old or the
        // new text whole.
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(std::string value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }

private:
    std::mutex mutex_;
    std::string value_;
};

// Transfers that wait for a slot go with what their header's source gives
// when their turn comes, not with what it gave when they were handed over:
// a token may have been renewed meanwhile.
TEST_F(http_batch_test, transfers_waiting_for_a_slot_go_with_the_value_their_header_source_gives_then) {
    const std::string source = upload_source();
    ASSERT_FALSE(source.empty());
    const QByteArray object(3000, 'x');
    canned_reply stalled = canned_reply::with(200, object);
    stalled.stall_after = 100;
    struct kind {
        const char* name;
        int in_flight;
        std::function<std::shared_ptr<CancellationToken>(int, const std::vector<Header>&,
                                                         const std::shared_ptr<http_outcome>&)>
            start;
    };
    const kind kinds[] = {
        {"downloads", http_reader::downloads_in_flight,
         [&](int i, const std::vector<Header>& headers, const std::shared_ptr<http_outcome>& out) {
             return reader.http_download_file(server.url("/d/" + std::to_string(i)),
                                              dir.file("s" + std::to_string(i)), headers, object.size(), "",
                                              record_transfer(out));
         }},
        {"uploads", http_writer::uploads_in_flight,
         [&](int i, const std::vector<Header>& headers, const std::shared_ptr<http_outcome>& out) {
             return writer.http_upload_file(HttpVerb::PUT, server.url("/u/" + std::to_string(i)), source, headers,
                                            record_transfer(out));
         }},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        server.answer_always(stalled);
        auto token = std::make_shared<changing_value>("first");
        // The fixed text differs from both values of the source. A request that carried it would
        // be counted neither as first nor as second, and the totals below would fail.
        const std::vector<Header> headers = {{"X-Auth-Token", "handed over", token}};
        const std::size_t before = server.request_count();
        constexpr int waiting = 5;
        std::vector<std::shared_ptr<CancellationToken>> tokens;
        std::vector<std::shared_ptr<http_outcome>> outs;
        // Fills all the slots and leaves five transfers over, which can start only when a slot
        // comes free.
        for (int i = 0; i < k.in_flight + waiting; ++i) {
            outs.push_back(std::make_shared<http_outcome>());
            tokens.push_back(k.start(i, headers, outs.back()));
        }
        // Every slot taken: half the transfers sent, half inside the network layer.
        ASSERT_TRUE(run_loop_until([&] { return server.request_count() - before >= std::size_t(k.in_flight / 2); }));
        // The request count proves only the sent half. This short run lets the transfers queued
        // behind them take their header value before it changes.
        run_loop_briefly();
        // The value must change before the replies resume: a finished transfer frees a slot, and
        // the next one reads the source as it starts.
        token->set("second");
        server.resume_stalled();
        server.answer_always(canned_reply::with(200, object));
        ASSERT_TRUE(run_loop_until([&] {
            return std::all_of(outs.begin(), outs.end(), [](const auto& out) { return out->done(); });
        }));
        int first = 0, second = 0;
        const std::vector<received_request> received = server.requests();
        // Starts at this round's first request, since the server still lists those of the round
        // before.
        for (std::size_t i = before; i < received.size(); ++i) {
            first += received[i].header("X-Auth-Token") == "first";
            second += received[i].header("X-Auth-Token") == "second";
        }
        // With 24 slots, 29 transfers are started: 24 must carry the first value and 5 the second.
        EXPECT_EQ(first, k.in_flight) << "those in the slots went with the value of their start";
        EXPECT_EQ(second, waiting) << "those that waited went with the value of their turn";
    }
}

// A request reads its header's source when it is issued on the GUI thread,
// and a value that would break the header fails it unsent.
TEST_F(http_batch_test, a_request_goes_with_what_its_header_source_gives_when_it_is_issued) {
    server.answer_always(canned_reply::with(200, "ok"));
    auto token = std::make_shared<changing_value>("first");
    auto out = std::make_shared<http_outcome>();
    auto held = writer.http_request(HttpVerb::GET, server.url("/r"), {{"X-Auth-Token", "handed over", token}}, "",
                                    record(out));
    // The request was handed over but the event loop has not run since, so it has not been issued
    // and must pick up this value.
    token->set("second");
    ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
    EXPECT_EQ(out->status, 200);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().back().header("X-Auth-Token"), "second");

    auto broken = std::make_shared<http_outcome>();
    auto held_broken = writer.http_request(HttpVerb::GET, server.url("/r"), {{"X-Auth-Token", "fine", token}}, "",
                                           record(broken));
    // A line break would end the header and begin another one. The value was fine when the request
    // was handed over, so the check has to take place on what the source gives at issue.
    token->set("second\r\nX-Other: injected");
    ASSERT_TRUE(run_loop_until([&] { return broken->done(); }));
    EXPECT_EQ(broken->status, 0);
    // The count is still the one from the first request.
    EXPECT_EQ(server.request_count(), 1u) << "nothing sent";
}

// Twenty thousand downloads of one path wait behind a stalled first one, as
// when a batch holds many identical files; they must start one after another
// without growing the stack, whether they find the file complete or cancelled.
TEST_F(http_batch_test, twenty_thousand_downloads_waiting_for_one_path_end_without_deep_recursion) {
    constexpr int count = 20000;
    const QByteArray object(3000, 'x');
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
        // Each round has its own path, so the cancelled round cannot find the file that the first
        // round completed.
        const std::string path = dir.file(cancel ? "cancelled.bin" : "completed.bin");
        canned_reply stalled = canned_reply::with(200, object);
        stalled.stall_after = 1000;
        server.answer_always(stalled);
        std::vector<std::shared_ptr<CancellationToken>> tokens;
        std::vector<std::shared_ptr<http_outcome>> outs;
        for (int i = 0; i < count; ++i) {
            outs.push_back(std::make_shared<http_outcome>());
            tokens.push_back(reader.http_download_file(server.url("/c/same"), path, {}, object.size(), "",
                                                       record_transfer(outs.back())));
        }
        // A file of 1000 bytes shows that the first download is under way and stuck, so the others
        // are waiting for the path when the round is ended.
        ASSERT_TRUE(run_loop_until([&] { return QFile(QString::fromStdString(path)).size() == 1000; }));
        if (cancel) {
            // Cancels the running download along with the waiting ones, so when the path is
            // released the next in line is already cancelled, and so on down the queue.
            for (const auto& token : tokens) token->cancel();
        } else {
            server.resume_stalled();
        }
        // Waiting for the last one is enough if they end in the order asked; the count below then
        // finds any earlier one still open.
        ASSERT_TRUE(run_loop_until([&] { return outs.back()->done(); }, std::chrono::seconds(60)));
        int expected = 0;
        // A transfer counts only if its callback ran exactly once, with status 0 when cancelled
        // and 200 otherwise.
        for (const auto& out : outs) expected += out->calls == 1 && out->status == (cancel ? 0 : 200);
        EXPECT_EQ(expected, count);
        // In the cancelled round nothing has released the held reply yet.
        server.resume_stalled();
    }
}

}  // namespace
}  // namespace qv::test
