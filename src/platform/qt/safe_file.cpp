#include "platform/qt/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/qt/file_io.h"
#include "platform/qt/qt_assert.h"

namespace qv {

std::vector<uint8_t> sha256_digest(const uint8_t* data, size_t size) {
    QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)),
        QCryptographicHash::Sha256);
    return std::vector<uint8_t>(digest.begin(), digest.end());
}

std::vector<uint8_t> read_whole_file(const std::string& path) {
    QFile file(to_qpath(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    QFile file(to_qpath(path));
    if (!open_own_file(file, path)) return false;
    bool ok = write_fully(file, bytes.data(), bytes.size()) && file.flush();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

std::vector<uint8_t> read_safe_file(const std::string& path) {
    std::vector<uint8_t> bytes = read_whole_file(path);
    if (bytes.size() <= safe_file_digest_size) return {};
    size_t content_size = bytes.size() - safe_file_digest_size;
    std::vector<uint8_t> digest = sha256_digest(bytes.data(), content_size);
    ZELVO_QT_ASSERT(32 == digest.size());
    if (std::memcmp(digest.data(), bytes.data() + content_size, safe_file_digest_size) != 0) return {};
    bytes.resize(content_size);
    return bytes;
}

namespace {

// The content part of an open safe file, read forward; a failed or short read
// ends the pieces for good.
class safe_file_pieces : public piece_source {
public:
    safe_file_pieces(QFile& file, uint64_t content_size)
        : file_(file), left_(content_size), buffer_(static_cast<size_t>(std::min<uint64_t>(content_size, safe_file_piece_size))) {}

    uint64_t left() const override { return left_; }

    piece next() override {
        if (failed_ || left_ == 0) return {};
        const auto want = static_cast<qint64>(std::min<uint64_t>(left_, buffer_.size()));
        if (file_.read(reinterpret_cast<char*>(buffer_.data()), want) != want) {
            failed_ = true;
            return {};
        }
        hash_.addData(reinterpret_cast<const char*>(buffer_.data()), static_cast<int>(want));
        left_ -= static_cast<uint64_t>(want);
        return {buffer_.data(), static_cast<size_t>(want)};
    }

    // Reads what the reader left, then the stored digest, and compares.
    bool digest_matches() {
        while (next().size != 0) {
        }
        if (failed_ || left_ != 0) return false;
        char stored[safe_file_digest_size];
        if (file_.read(stored, safe_file_digest_size) != static_cast<qint64>(safe_file_digest_size)) return false;
        const QByteArray digest = hash_.result();
        return static_cast<size_t>(digest.size()) == safe_file_digest_size &&
               std::memcmp(digest.constData(), stored, safe_file_digest_size) == 0;
    }

private:
    QFile& file_;
    uint64_t left_;
    std::vector<uint8_t> buffer_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    bool failed_ = false;
};

}  // namespace

bool read_safe_file_in_pieces(const std::string& path, const std::function<void(piece_source&)>& read) {
    QFile file(to_qpath(path));
    const bool opened = file.open(QIODevice::ReadOnly);
    const qint64 size = opened ? file.size() : 0;
    if (size <= static_cast<qint64>(safe_file_digest_size)) {
        memory_piece_source nothing(nullptr, 0);
        read(nothing);
        return false;
    }
    safe_file_pieces content(file, static_cast<uint64_t>(size) - safe_file_digest_size);
    read(content);
    return content.digest_matches();
}

namespace {

// Makes the rename itself survive a crash; a folder that cannot be synced
// leaves the file in place all the same, so the outcome is not reported.
void sync_folder_of(const std::string& path) {
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (folder.empty()) folder = ".";
    int fd = ::open(to_native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace {

// The side file's content and digest; after the first failed write every
// later piece is dropped.
class digesting_file_sink : public piece_sink {
public:
    explicit digesting_file_sink(QFile& file) : file_(file) {}
    void put(const uint8_t* data, size_t size) override {
        if (failed_ || size == 0) return;
        for (size_t at = 0; at < size;) {
            const size_t part = std::min<size_t>(size - at, 1 << 30);
            hash_.addData(reinterpret_cast<const char*>(data + at), static_cast<int>(part));
            at += part;
        }
        failed_ = !write_fully(file_, data, size);
    }
    // The digest after the content; true when every byte reached the file.
    bool finish() {
        if (failed_) return false;
        const QByteArray digest = hash_.result();
        ZELVO_QT_ASSERT(static_cast<size_t>(digest.size()) == safe_file_digest_size);
        return write_fully(file_, reinterpret_cast<const uint8_t*>(digest.constData()), safe_file_digest_size);
    }

private:
    QFile& file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    bool failed_ = false;
};

}  // namespace

bool write_safe_file_in_pieces(const std::string& path, const std::function<void(piece_sink&)>& write) {
    const std::string side = path + ".bak";
    {
        QFile file(to_qpath(side));
        if (!open_own_file(file, side)) return false;
        digesting_file_sink content(file);
        write(content);
        // A full disk shows only when the buffer goes out, so the flush and the
        // sync are checked like the writes.
        bool ok = content.finish() && file.flush() && ::fsync(file.handle()) == 0;
        file.close();
        if (!ok || file.error() != QFileDevice::NoError) return false;
    }
    // POSIX rename replaces the target atomically: at every moment path holds
    // either the old file or the complete new one.
    if (::rename(to_native(side).constData(), to_native(path).constData()) != 0) return false;
    sync_folder_of(path);
    return true;
}

bool write_safe_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    return write_safe_file_in_pieces(path, [&bytes](piece_sink& out) { out.put(bytes.data(), bytes.size()); });
}

}  // namespace qv
