// A download whose local writes fail part-way is a failure, and its partial
// bytes are never taken for the object.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>

#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_reader.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

// Limits the size of files this process writes, for the scope; writes past it
// fail with EFBIG instead of raising SIGXFSZ.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes) {
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        lowered_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    bool lowered() const { return lowered_; }

private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
    bool lowered_ = false;
};

// A tmpfs of 1 MiB mounted on a fresh folder, when this process may mount.
class tiny_file_system {
public:
    tiny_file_system() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=1m") == 0; }
    ~tiny_file_system() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    temp_dir dir_;
    bool mounted_ = false;
};

class http_disk_limit : public ::testing::Test {
protected:
    http_disk_limit() {
        for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 253);
        QCryptographicHash hash(QCryptographicHash::Md5);
        for (qint64 done = 0; done < object_size; done += block.size()) hash.addData(block);
        md5 = hash.result().toHex();
    }

    // Downloads the object with each framing into files made by path_of,
    // while the disk refuses the rest part-way; every one must fail.
    template <typename Path, typename Limit>
    void expect_every_download_fails(Path path_of, Limit make_limit) {
        struct row {
            const char* name;
            QByteArray etag;
            bool chunked;
        };
        const row rows[] = {
            {"with its MD5", md5, false},
            {"without an etag", {}, false},
            {"chunked, without an etag", {}, true},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            canned_reply reply = canned_reply::with(200, block);
            if (!r.etag.isEmpty()) reply.headers.emplace_back("Etag", r.etag);
            reply.repeat_to = object_size;
            reply.chunked = r.chunked;
            server.answer_always(reply);
            const std::string file = path_of(r.name);
            auto out = std::make_shared<http_outcome>();
            {
                [[maybe_unused]] auto limit = make_limit();
                auto token = reader.http_download_file(server.url("/c/big"), file, {}, object_size, "",
                                                       record_transfer(out));
                ASSERT_TRUE(run_loop_until([&] { return out->done(); }));
            }
            EXPECT_EQ(out->status, 0);
            EXPECT_TRUE(out->headers.empty());
            EXPECT_EQ(out->size, 0);
            EXPECT_LT(QFile(QString::fromStdString(file)).size(), object_size);
            QFile::remove(QString::fromStdString(file));
        }
    }

    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_reader reader;
    static constexpr qint64 object_size = 8 << 20;
    QByteArray block = QByteArray(1 << 16, '\0');
    QByteArray md5;
};

TEST_F(http_disk_limit, download_stopped_by_the_file_size_limit_fails) {
    expect_every_download_fails([&](const std::string& name) { return dir.file(name + ".bin"); },
                                [] { return std::make_unique<file_size_limit>(4 << 20); });
}

TEST_F(http_disk_limit, download_stopped_by_a_full_file_system_fails) {
    tiny_file_system tiny;
    if (!tiny.mounted()) GTEST_SKIP() << "this process may not mount a tmpfs";
    expect_every_download_fails([&](const std::string& name) { return tiny.file(name + ".bin"); },
                                [] { return 0; });
}

}  // namespace
}  // namespace qv::test
