// The upload body device: the file's bytes exactly, in whatever pieces the
// network layer asks for, again after a rewind, and never more than the file
// holds when it shrinks under the upload.
#include <QFile>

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

TEST_F(upload_source_test, a_file_that_changes_size_yields_no_more_than_either_size_and_a_missing_one_does_not_open) {
    // Grown after the upload began: the announced length is what is sent.
    const QString grows = write_file(dir.file("grows.bin"), content.left(5000));
    upload_source grown(grows);
    ASSERT_TRUE(grown.open_file());
    {
        QFile more(grows);
        ASSERT_TRUE(more.open(QIODevice::Append));
        more.write(content);
    }
    EXPECT_EQ(read_in_pieces(grown, 1 << 14), content.left(5000));

    const QString path = write_file(dir.file("shrinks.bin"), content);
    upload_source source(path);
    ASSERT_TRUE(source.open_file());
    ASSERT_TRUE(QFile::resize(path, 1000));
    EXPECT_EQ(source.size(), content.size());  // as announced when the upload began
    EXPECT_EQ(read_in_pieces(source, 1 << 14), content.left(1000));

    upload_source missing(QString::fromStdString(dir.file("absent.bin")));
    EXPECT_FALSE(missing.open_file());
    EXPECT_FALSE(missing.isOpen());
}

}  // namespace
}  // namespace qv::test
