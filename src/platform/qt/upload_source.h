// The body of an upload: a local file read for the network layer.
//
// The network layer reads an upload body in small pieces, and a QFile asks
// the system for the file's size on every read. This device takes the size
// once, at open, and reads the file ahead in large pieces, handing the
// network layer its small ones from memory; each byte of the file is still
// read once. It may be rewound (the network layer does so to send a body
// again), which drops what was read ahead. It never gives more than the
// size taken at open: that is the length the upload announces.
#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

namespace qv {

class upload_source : public QIODevice {
public:
    static constexpr qint64 read_ahead = 1 << 20;

    explicit upload_source(const QString& path) : path_(path) {}
    ~upload_source() override;

    // Opens the file for reading; false when it cannot be opened.
    bool open_file();
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 file_at_ = 0;  // the descriptor's position
    // Bytes read from the file and not yet handed out: [ahead_at_, ahead_end_)
    // of a buffer of at most read_ahead bytes, made at the first read.
    std::unique_ptr<char[]> ahead_;
    qint64 ahead_at_ = 0;
    qint64 ahead_end_ = 0;
};

}  // namespace qv
