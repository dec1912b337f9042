// Large batches through the network engines: many transfers at once under a
// low open-file limit, and many downloads waiting for one local path.
#include <QApplication>
#include <QFile>

#include <sys/resource.h>

#include <memory>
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
    explicit open_file_limit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~open_file_limit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool lowered() const { return lowered_; }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

class http_batch_test : public ::testing::Test {
protected:
    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_writer writer;
    http_reader reader;
};

TEST_F(http_batch_test, thousands_of_transfers_complete_under_a_limit_of_256_open_files) {
    constexpr int count = 2000;
    const QByteArray content(700, 'c');
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) {
        sources.push_back(dir.file("up" + std::to_string(i)));
        QFile file(QString::fromStdString(sources.back()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    server.set_handler([&](const received_request& r) {
        return r.method == "GET" ? canned_reply::with(200, r.target) : canned_reply::with(201);
    });

    open_file_limit limit(256);
    ASSERT_TRUE(limit.lowered());
    std::vector<std::shared_ptr<CancellationToken>> tokens;
    std::vector<std::shared_ptr<http_outcome>> downloads, uploads;
    for (int i = 0; i < count; ++i) {
        const std::string name = "/c/o" + std::to_string(i);
        downloads.push_back(std::make_shared<http_outcome>());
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
        failed += downloads[i]->status != 200 || uploads[i]->status != 201;
    }
    EXPECT_EQ(failed, 0);
    for (int i : {0, count / 2, count - 1}) {
        QFile file(QString::fromStdString(dir.file("down" + std::to_string(i))));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), "/c/o" + std::to_string(i));
    }
    EXPECT_EQ(server.request_count(), 2u * count);
}

// Twenty thousand downloads of one path wait behind a stalled first one, as
// when a batch holds many identical files; they must start one after another
// without growing the stack, whether they find the file complete or cancelled.
TEST_F(http_batch_test, twenty_thousand_downloads_waiting_for_one_path_end_without_deep_recursion) {
    constexpr int count = 20000;
    const QByteArray object(3000, 'x');
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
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
        ASSERT_TRUE(run_loop_until([&] { return QFile(QString::fromStdString(path)).size() == 1000; }));
        if (cancel) {
            for (const auto& token : tokens) token->cancel();
        } else {
            server.resume_stalled();
        }
        ASSERT_TRUE(run_loop_until([&] { return outs.back()->done(); }, std::chrono::seconds(60)));
        int expected = 0;
        for (const auto& out : outs) expected += out->calls == 1 && out->status == (cancel ? 0 : 200);
        EXPECT_EQ(expected, count);
        server.resume_stalled();
    }
}

}  // namespace
}  // namespace qv::test
