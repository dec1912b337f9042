/*
 * Serves a local file as a request body, failing the read when the file changed on the way.
 * open_file() records the file's size, times and identity; readData() refills a buffer from the
 * descriptor only once it is empty, and the refill that reaches the recorded size is checked
 * against that record first. seek() and close() empty the buffer, as its bytes belong to the old
 * position.
 */
#include "platform/qt/upload_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

upload_source::~upload_source() { close(); }

bool upload_source::open_file(const std::optional<file_identity>& expected) {
    close();
    encoded_path_ = QFile::encodeName(path_);
    opened_file opened = open_regular_file(encoded_path_, expected);
    problem_ = std::move(opened.problem);
    if (opened.fd < 0) return false;
    fd_ = opened.fd;
    const struct stat& info = opened.info;
    size_ = info.st_size;
    failed_ = false;
    opened_ = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void upload_source::close() {
    if (isOpen()) QIODevice::close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The buffer is sized for this file and readData() allocates only when there is none, so a
    // larger file opened next must not inherit it.
    ahead_.reset();
    ahead_at_ = ahead_end_ = 0;
}

// Leaves failed_ set: rewinding does not revive a failed upload, only open_file() does.
bool upload_source::seek(qint64 pos) {
    if (fd_ < 0 || pos < 0 || ::lseek(fd_, pos, SEEK_SET) != pos) return false;
    file_at_ = pos;
    ahead_at_ = ahead_end_ = 0;
    return QIODevice::seek(pos);
}

bool upload_source::same_version() const {
    // The open file tells a rewrite in place; the path, a file put in its
    // place (renamed over, or removed and made again).
    struct stat open_file {};
    struct stat named {};
    // A check that cannot be made counts as a change.
    return ::fstat(fd_, &open_file) == 0 && open_file.st_size == opened_.size &&
           same_time(open_file.st_mtim, opened_.modified) && same_time(open_file.st_ctim, opened_.status_changed) &&
           ::lstat(encoded_path_.constData(), &named) == 0 && named.st_dev == opened_.device &&
           named.st_ino == opened_.inode;
}

qint64 upload_source::fail(const char* why) {
    failed_ = true;
    ahead_at_ = ahead_end_ = 0;
    setErrorString(QString::fromLatin1(why));
    return -1;
}

qint64 upload_source::readData(char* data, qint64 max) {
    if (fd_ < 0 || failed_) return -1;
    if (ahead_at_ == ahead_end_) {
        const qint64 left = size_ - file_at_;
        if (left <= 0) return 0;
        // With full reads, 2.5 MiB arrives as 1, 1 and 0.5 MiB, and only the third brings file_at_
        // to size_.
        const qint64 capacity = std::min(read_ahead, size_);
        if (!ahead_) ahead_.reset(new char[static_cast<size_t>(capacity)]);
        ssize_t got;
        do {
            got = ::read(fd_, ahead_.get(), static_cast<size_t>(std::min(left, capacity)));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        // An empty read would only make the network layer wait for more.
        if (got == 0) return fail("The file ended before the size it had when the upload began");
        file_at_ += got;
        if (file_at_ == size_ && !same_version()) return fail("The file changed while it was uploaded");
        ahead_at_ = 0;
        ahead_end_ = got;
        if (observer_) observer_(file_at_);
    }
    // May give less than max: with 10 bytes left, a call for 64 gets 10 and the next one refills.
    const qint64 given = std::min(max, ahead_end_ - ahead_at_);
    std::memcpy(data, ahead_.get() + ahead_at_, static_cast<size_t>(given));
    ahead_at_ += given;
    return given;
}

}  // namespace qv
