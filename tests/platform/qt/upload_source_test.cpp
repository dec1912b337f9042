// The upload body device: the file's bytes exactly, in whatever pieces the
// network layer asks for, again after a rewind; and for a file that changes
// under the upload, a failed read in place of its last piece.
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/qt/upload_source.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 7919) % 253);
    return bytes;
}

QString write_file(const std::string& path, const QByteArray& content) {
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(content), content.size());
    return file.fileName();
}

QByteArray read_in_pieces(upload_source& source, qint64 piece) {
    QByteArray all;
    for (;;) {
        const QByteArray got = source.read(piece);
        if (got.isEmpty()) return all;
        all += got;
    }
}

class upload_source_test : public ::testing::Test {
protected:
    temp_dir dir;
    // Across several read-ahead pieces, ending inside one.
    const QByteArray content = pattern(static_cast<int>(2 * upload_source::read_ahead + 4099));
};

TEST_F(upload_source_test, gives_the_file_exactly_in_any_piece_size_and_again_after_a_rewind) {
    upload_source source(write_file(dir.file("up.bin"), content));
    ASSERT_TRUE(source.open_file());
    EXPECT_FALSE(source.isSequential());
    EXPECT_EQ(source.size(), content.size());
    for (const qint64 piece : {qint64{1} << 14, qint64{1}, qint64{3} << 20, qint64{100003}}) {
        SCOPED_TRACE(piece);
        ASSERT_TRUE(source.seek(0));
        const QByteArray got = piece == 1 ? source.read(70000) + read_in_pieces(source, 1 << 16) : read_in_pieces(source, piece);
        EXPECT_EQ(got, content);
        EXPECT_TRUE(source.atEnd());
    }
    // A rewind part-way drops what was read ahead.
    ASSERT_TRUE(source.seek(upload_source::read_ahead + 5));
    EXPECT_EQ(source.read(10), content.mid(static_cast<int>(upload_source::read_ahead + 5), 10));
    ASSERT_TRUE(source.seek(3));
    EXPECT_EQ(source.read(10), content.mid(3, 10));
}

// What a read gives until the first empty or failed one, and whether that
// one failed.
struct read_out {
    QByteArray bytes;
    bool failed = false;
};

read_out read_until_end(upload_source& source, qint64 piece) {
    read_out out;
    QByteArray buffer(static_cast<int>(piece), '\0');
    for (;;) {
        const qint64 got = source.read(buffer.data(), piece);
        if (got <= 0) {
            out.failed = got < 0;
            return out;
        }
        out.bytes += buffer.left(static_cast<int>(got));
    }
}

bool set_modified(const QString& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

TEST_F(upload_source_test, a_file_changed_after_open_fails_the_read_of_its_last_piece_and_one_cut_short_fails_at_once) {
    // The file's last piece begins there; none of it is given for a changed file.
    const int last_piece_at = static_cast<int>(2 * upload_source::read_ahead);
    const auto rewrite = [](const QString& path, qint64 at, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size();
    };
    const struct {
        const char* what;
        std::function<bool(const QString&)> change;
        int given;  // bytes given before the failure; -1: all, and no failure
    } rows[] = {
        {"unchanged", [](const QString&) { return true; }, -1},
        {"last bytes rewritten, same size",
         [&](const QString& path) { return rewrite(path, content.size() - 10, "0123456789"); }, last_piece_at},
        {"modification time alone", [](const QString& path) { return set_modified(path, 1200000000); }, last_piece_at},
        {"renamed over by a copy with the same time",
         [&](const QString& path) {
             const QString copy = path + ".copy";
             return QFile::copy(path, copy) && set_modified(copy, 1000000000) &&
                    ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) == 0;
         },
         last_piece_at},
        {"removed", [](const QString& path) { return QFile::remove(path); }, last_piece_at},
        {"grown", [&](const QString& path) { return rewrite(path, content.size(), "more"); }, last_piece_at},
        {"shrunk", [](const QString& path) { return QFile::resize(path, 1000); }, 1000},
    };
    int round = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const QString path = write_file(dir.file("up" + std::to_string(++round) + ".bin"), content);
        ASSERT_TRUE(set_modified(path, 1000000000));
        upload_source source(path);
        ASSERT_TRUE(source.open_file());
        ASSERT_TRUE(r.change(path));
        EXPECT_EQ(source.size(), content.size());  // as announced when the upload began
        const read_out out = read_until_end(source, 1 << 14);
        if (r.given < 0) {
            EXPECT_FALSE(out.failed);
            EXPECT_EQ(out.bytes, content);
            continue;
        }
        EXPECT_TRUE(out.failed);
        EXPECT_FALSE(source.errorString().isEmpty());
        EXPECT_EQ(out.bytes, content.left(r.given));
        // Nor does a later read or one after a rewind give anything.
        char byte;
        EXPECT_EQ(source.read(&byte, 1), -1);
        ASSERT_TRUE(source.seek(0));
        EXPECT_EQ(source.read(&byte, 1), -1);
    }
}

TEST_F(upload_source_test, a_missing_file_does_not_open) {
    upload_source missing(QString::fromStdString(dir.file("absent.bin")));
    EXPECT_FALSE(missing.open_file());
    EXPECT_FALSE(missing.isOpen());
}

}  // namespace
}  // namespace qv::test
