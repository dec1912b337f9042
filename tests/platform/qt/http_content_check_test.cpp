// A download is a success only when the file holds the whole object: the
// reply's MD5 etag and its total length are checked against what was written.
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "loopback_http_server.h"
#include "platform/qt/download_sink.h"
#include "platform/qt/http_reader.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

QByteArray pattern(int size, char salt) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + salt) % 241);
    return bytes;
}

QByteArray md5_hex(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

QByteArray slurp(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

void put(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

qint64 download_sink_limit() { return download_sink::queued_limit; }

class http_content_check_test : public ::testing::Test {
protected:
    std::shared_ptr<http_outcome> download_and_wait(const std::string& file) {
        auto out = std::make_shared<http_outcome>();
        auto token = reader.http_download_file(server.url("/c/obj"), file, {}, object.size(), md5.toStdString(),
                                               record_transfer(out));
        EXPECT_TRUE(run_loop_until([&] { return out->done(); }));
        return out;
    }

    // The object as the store sends it: whole, or from the asked offset.
    canned_reply answer(const received_request& r) const {
        const QByteArray range = r.header("Range");
        if (range.isEmpty()) return canned_reply::with(200, object, {{"Etag", md5}});
        const int from = range.mid(6, range.size() - 7).toInt();
        return canned_reply::with(206, object.mid(from),
                                  {{"Etag", md5}, {"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                                        QByteArray::number(object.size() - 1) + "/" +
                                                                        QByteArray::number(object.size())}});
    }

    QApplication& app = test_app();
    temp_dir dir;
    loopback_http_server server;
    http_reader reader;
    const QByteArray object = pattern(20000, 3);
    const QByteArray md5 = md5_hex(object);
};

TEST_F(http_content_check_test, chunked_reply_cut_at_a_chunk_boundary_is_never_a_success) {
    const std::string file = dir.file("cut.bin");
    for (int attempt = 0; attempt < 60; ++attempt) {
        SCOPED_TRACE(attempt);
        canned_reply cut = canned_reply::with(200, object, {{"Etag", "\"" + md5 + "\""}});
        cut.chunked = true;
        cut.pace_bytes = 1000;  // one chunk per tick
        cut.cut_after = 1000 * (1 + attempt % 15);
        server.answer_always(cut);
        auto failed = download_and_wait(file);
        ASSERT_EQ(failed->status, 0);
        EXPECT_EQ(failed->size, 0);

        // Whatever was kept, the next try makes the file whole.
        server.set_handler([this](const received_request& r) { return answer(r); });
        auto next = download_and_wait(file);
        ASSERT_NE(next->status, 0);
        ASSERT_EQ(slurp(file), object);
        QFile::remove(QString::fromStdString(file));
    }
}

TEST_F(http_content_check_test, answers_whose_bytes_are_not_the_object_fail_and_leave_an_empty_file) {
    const QByteArray other = pattern(object.size(), 9);
    canned_reply huge = canned_reply::with(200, other.left(4096), {{"Etag", md5}});
    huge.repeat_to = 8 << 20;
    struct row {
        const char* name;
        QByteArray local;  // "<missing>": none
        canned_reply reply;
    };
    const auto remainder = [&](const QByteArray& bytes, int from, const QByteArray& total) {
        return canned_reply::with(206, bytes.mid(from),
                                  {{"Etag", md5}, {"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                                        QByteArray::number(bytes.size() - 1) + "/" + total}});
    };
    const row rows[] = {
        {"other bytes, same etag", "<missing>", canned_reply::with(200, other, {{"Etag", md5}})},
        {"other bytes, quoted etag", "<missing>", canned_reply::with(200, other, {{"ETag", "\"" + md5 + "\""}})},
        {"huge body for a small object", "<missing>", huge},
        {"resumed with other bytes", object.left(5000), remainder(other, 5000, "20000")},
        {"resumed onto a prefix of other bytes", other.left(5000), remainder(object, 5000, "20000")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file(std::string(r.name) + ".bin");
        if (r.local != "<missing>") put(file, r.local);
        server.answer_always(r.reply);
        auto out = download_and_wait(file);
        EXPECT_EQ(out->status, 0);
        EXPECT_TRUE(out->headers.empty());
        EXPECT_EQ(out->size, 0);
        EXPECT_EQ(slurp(file), QByteArray());
    }
}

TEST_F(http_content_check_test, answer_short_of_its_total_length_fails_and_keeps_its_bytes_for_a_resume) {
    const std::string file = dir.file("short.bin");
    put(file, object.left(5000));
    server.answer_always(
        canned_reply::with(206, object.mid(5000, 10000), {{"Content-Range", "bytes 5000-14999/20000"}}));
    auto out = download_and_wait(file);
    EXPECT_EQ(out->status, 0);
    EXPECT_EQ(slurp(file), object.left(15000));

    server.set_handler([this](const received_request& r) { return answer(r); });
    auto resumed = download_and_wait(file);
    EXPECT_EQ(resumed->status, 206);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=15000-");
    EXPECT_EQ(slurp(file), object);
}

TEST_F(http_content_check_test, a_cut_whole_answer_is_kept_for_a_resume_only_when_it_is_the_asked_content) {
    const QByteArray other = pattern(object.size(), 7);
    struct row {
        const char* name;
        QByteArray body;
        QByteArray etag;
        QByteArray left;
    };
    const row rows[] = {
        {"the asked content", object, md5, object.left(6000)},
        // The object changed since it was listed: its start stays nowhere.
        {"another version", other, md5_hex(other), QByteArray()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file(std::string(r.name) + ".bin");
        canned_reply cut = canned_reply::with(200, r.body, {{"Etag", r.etag}});
        cut.cut_after = 6000;
        server.answer_always(cut);
        auto out = download_and_wait(file);
        EXPECT_EQ(out->status, 0);
        EXPECT_EQ(slurp(file), r.left);
    }
}

TEST_F(http_content_check_test, whole_answers_pass_whatever_the_form_of_their_etag) {
    struct row {
        const char* name;
        QByteArray local;
        canned_reply reply;
    };
    const QByteArray manifest_etag = "\"" + md5_hex("segments") + "\"";
    const row rows[] = {
        {"quoted", "<missing>", canned_reply::with(200, object, {{"ETag", "\"" + md5 + "\""}})},
        {"upper case", "<missing>", canned_reply::with(200, object, {{"etag", md5.toUpper()}})},
        {"no MD5", "<missing>", canned_reply::with(200, object, {{"Etag", "W/\"v7\""}})},
        {"no etag", "<missing>", canned_reply::with(200, object)},
        {"static large object", "<missing>",
         canned_reply::with(200, object, {{"Etag", manifest_etag}, {"X-Static-Large-Object", "True"}})},
        {"dynamic large object", "<missing>",
         canned_reply::with(200, object, {{"Etag", manifest_etag}, {"X-Object-Manifest", "c_segments/obj/"}})},
        {"resumed", object.left(7000),
         canned_reply::with(206, object.mid(7000), {{"Etag", md5}, {"Content-Range", "bytes 7000-19999/20000"}})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file(std::string(r.name) + ".bin");
        if (r.local != "<missing>") put(file, r.local);
        server.answer_always(r.reply);
        auto out = download_and_wait(file);
        EXPECT_NE(out->status, 0);
        EXPECT_EQ(slurp(file), object);
    }
}

TEST_F(http_content_check_test, full_size_cache_file_with_other_content_is_fetched_again) {
    const std::string file = dir.file("cached.bin");
    put(file, pattern(object.size(), 5));
    server.set_handler([this](const received_request& r) { return answer(r); });
    auto out = download_and_wait(file);
    EXPECT_EQ(out->status, 200);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(server.requests().back().has_header("Range"));
    EXPECT_EQ(slurp(file), object);

    // Now whole, it is answered from the file.
    auto again = download_and_wait(file);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(http_content_check_test, large_checked_body_arrives_whole_in_order) {
    // Several times the bytes the file side may have waiting, written and
    // hashed on two queues in pieces: no byte may be lost, doubled or
    // reordered on the way, and the check must see the same bytes.
    const QByteArray block = pattern(1 << 20, 7);
    const qint64 size = 4 * download_sink_limit();
    QCryptographicHash whole(QCryptographicHash::Md5);
    for (qint64 done = 0; done < size; done += block.size()) whole.addData(block);
    canned_reply big = canned_reply::with(200, block, {{"Etag", whole.result().toHex()}});
    big.repeat_to = size;
    server.answer_always(big);
    const std::string file = dir.file("big.bin");
    auto out = std::make_shared<http_outcome>();
    auto token = reader.http_download_file(server.url("/c/big"), file, {}, size, "", record_transfer(out));
    ASSERT_TRUE(run_loop_until([&] { return out->done(); }, std::chrono::seconds(60)));
    EXPECT_EQ(out->status, 200);
    EXPECT_EQ(out->size, size);
    QFile written(QString::fromStdString(file));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QCryptographicHash got(QCryptographicHash::Md5);
    ASSERT_TRUE(got.addData(&written));
    EXPECT_EQ(got.result().toHex(), whole.result().toHex());
}

}  // namespace
}  // namespace qv::test
