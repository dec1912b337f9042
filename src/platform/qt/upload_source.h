// The body of an upload: a local file read for the network layer.
//
// The network layer reads an upload body in small pieces, and a QFile asks
// the system for the file's size on every read. This device takes the size
// once, at open, and reads the file ahead in large pieces, handing the
// network layer its small ones from memory; each byte of the file is still
// read once. It may be rewound (the network layer does so to send a body
// again), which drops what was read ahead. It never gives more than the
// size taken at open: that is the length the upload announces.
//
// The body must be a version of the file that existed: a file changed while
// it is sent fails the read of its last piece, before any byte of that piece
// is given, so that the request never reaches its announced length and the
// network layer abandons it (the store commits nothing). Changed means that
// its size, modification time or status-change time (which, unlike the
// modification time, no tool can put back), or the identity of the entry its
// path names (a link put there names another), differ from what they were at
// open. A file that ends before the size taken at open fails that read at
// once.
//
// Only a regular file is opened, never through a link and never waiting on a
// FIFO or a device (see regular_file).
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <sys/types.h>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/qt/regular_file.h"

namespace qv {

class upload_source : public QIODevice {
public:
    static constexpr qint64 read_ahead = 1 << 20;

    explicit upload_source(const QString& path) : path_(path) {}
    ~upload_source() override;

    // Opens the file for reading; false when it cannot be opened, is no
    // regular file or is not the expected one, with why in problem().
    bool open_file(const std::optional<file_identity>& expected = std::nullopt);
    const std::string& problem() const { return problem_; }
    // The file opened, once open.
    file_identity identity() const { return {opened_.device, opened_.inode}; }
    void close() override;

    // Called after each piece read from the file, with the bytes read of it
    // so far; tests change the file at a chosen point of its upload with it.
    using read_observer = std::function<void(qint64 read)>;
    void observe_reads(read_observer observer) { observer_ = std::move(observer); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // What tells a version of the file from another.
    struct version {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        timespec modified{};
        timespec status_changed{};
    };
    // The file as open and the path still name the version taken at open.
    bool same_version() const;
    qint64 fail(const char* why);

    QString path_;
    QByteArray encoded_path_;
    int fd_ = -1;
    std::string problem_;
    qint64 size_ = 0;
    version opened_;
    bool failed_ = false;  // a read failed as above: every later one fails too
    read_observer observer_;
    qint64 file_at_ = 0;  // the descriptor's position
    // Bytes read from the file and not yet handed out: [ahead_at_, ahead_end_)
    // of a buffer of at most read_ahead bytes, made at the first read.
    std::unique_ptr<char[]> ahead_;
    qint64 ahead_at_ = 0;
    qint64 ahead_end_ = 0;
};

}  // namespace qv
