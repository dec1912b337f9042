// Uploads of a file that changes while it is sent. The change is made when
// the upload has first read 30 % of the file, between two of its reads. A
// changed file's request never reaches its
// announced length (the server sees its connection close part-way, holding
// only bytes of the version that was opened), and the upload fails at once,
// long before the inactivity limit.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/http_writer.h"
#include "platform/qt/upload_source.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

QByteArray pattern(int size, char salt) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4093 + salt) % 251);
    return bytes;
}

bool write_file(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool write_at(const std::string& path, qint64 at, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size();
}

// A modification time long past, so that any write gives the file another.
bool set_modified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

constexpr int file_size = 8 << 20;
constexpr qint64 mib = 1 << 20;
// Where the file's last piece begins: none of it may reach the server.
constexpr qint64 last_piece_at = (file_size - 1) / upload_source::read_ahead * upload_source::read_ahead;

struct change {
    const char* what;
    std::function<bool(const std::string& path, const std::string& dir)> make;
    bool fails;
};

const change changes[] = {
    {"nothing (read: not a change of the content)",
     [](const std::string& path, const std::string&) {
         QFile file(QString::fromStdString(path));
         return file.open(QIODevice::ReadOnly) && file.read(mib).size() == mib;
     },
     false},
    // The status-change time tells it, which nobody can put back; a change
    // of the permissions alone moves it too.
    {"a MiB rewritten, same size, modification time put back to the nanosecond",
     [](const std::string& path, const std::string&) {
         struct stat before {};
         if (::stat(path.c_str(), &before) != 0 || !write_at(path, 2 * mib, pattern(mib, 9))) return false;
         const timespec times[2] = {before.st_atim, before.st_mtim};
         struct stat after {};
         return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &after) == 0 &&
                after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                after.st_size == before.st_size;
     },
     true},
    {"made read-only", [](const std::string& path, const std::string&) { return ::chmod(path.c_str(), 0400) == 0; },
     true},
    {"first and last MiB rewritten, same size",
     [](const std::string& path, const std::string&) {
         return write_at(path, 0, pattern(mib, 9)) && write_at(path, file_size - mib, pattern(mib, 9));
     },
     true},
    {"modification time alone",
     [](const std::string& path, const std::string&) { return set_modified(path, 1200000000); }, true},
    {"renamed over by another file of the same size",
     [](const std::string& path, const std::string& dir) {
         const std::string other = dir + "/other.bin";
         return write_file(other, pattern(file_size, 5)) && ::rename(other.c_str(), path.c_str()) == 0;
     },
     true},
    {"shrunk", [](const std::string& path, const std::string&) { return QFile::resize(QString::fromStdString(path), 4 * mib); },
     true},
    {"grown", [](const std::string& path, const std::string&) { return write_at(path, file_size, pattern(mib, 9)); },
     true},
};

class http_upload_change_test : public ::testing::Test {
protected:
    // The application object comes before every Qt object of the fixture.
    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_writer writer;
    const QByteArray content = pattern(file_size, 1);

    // Uploads a fresh file, makes the change when 30 % of it was read and
    // checks the upload's end and what the server got.
    void upload_changed_at_30_percent(const change& c, const std::string& path) {
        ASSERT_TRUE(write_file(path, content));
        ASSERT_TRUE(set_modified(path, 1000000000));
        const std::size_t complete_before = server.request_count();
        const std::size_t cut_before = server.cut_requests().size();
        bool changed = false;
        bool change_made = false;
        writer.observe_upload_reads([&](const QString& read_path, qint64 read) {
            if (changed || read_path.toStdString() != path || read < file_size * 3 / 10) return;
            changed = true;
            change_made = c.make(path, dir.path());
        });
        auto out = std::make_shared<http_outcome>();
        auto token = writer.http_upload_file(HttpVerb::PUT, server.url("/c/up"), path, {}, record_transfer(out));
        ASSERT_TRUE(token);
        // The inactivity limit is an hour: only the upload itself can end it within this bound.
        ASSERT_TRUE(run_loop_until([&] {
            return out->done() && server.request_count() + server.cut_requests().size() > complete_before + cut_before;
        })) << "the upload did not end";
        ASSERT_TRUE(changed);
        ASSERT_TRUE(change_made);
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->size, file_size);
        if (!c.fails) {
            EXPECT_EQ(out->status, 201);
            ASSERT_EQ(server.request_count(), complete_before + 1);
            EXPECT_TRUE(server.requests().back().body == content);
            return;
        }
        EXPECT_EQ(out->status, 0);
        EXPECT_EQ(server.request_count(), complete_before) << "a complete body reached the server";
        ASSERT_EQ(server.cut_requests().size(), cut_before + 1);
        const received_request cut = server.cut_requests().back();
        EXPECT_EQ(cut.header("Content-Length"), QByteArray::number(file_size));
        EXPECT_LE(cut.body_size, last_piece_at);
        EXPECT_TRUE(cut.body == content.left(cut.body.size())) << "bytes of another version were sent";
    }
};

TEST_F(http_upload_change_test, a_file_changed_while_it_is_sent_fails_at_once_and_its_body_never_completes) {
    server.answer_always(canned_reply::with(201, {}, {{"Etag", "e1"}}));
    writer.set_inactivity_limit(1h);
    int round = 0;
    for (const change& c : changes) {
        SCOPED_TRACE(c.what);
        upload_changed_at_30_percent(c, dir.file("up" + std::to_string(++round) + ".bin"));
    }
}

}  // namespace
}  // namespace qv::test
