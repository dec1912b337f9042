// The body of an upload: a local file read for the network layer.
//
// The network layer reads an upload body in small pieces, and a QFile asks
// the system for the file's size on every read. This device takes the size
// once, at open, and reads the file ahead in large pieces, handing the
// network layer its small ones from memory; each byte of the file is still
// read once. It may be rewound (the network layer does so to send a body
// again), which drops what was read ahead.
#pragma once

#include <QIODevice>
#include <QString>

#include <vector>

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
    std::vector<char> ahead_;  // bytes read from the file, not yet handed out
    size_t ahead_at_ = 0;      // the first of them not handed out
};

}  // namespace qv
