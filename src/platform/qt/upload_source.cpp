#include "platform/qt/upload_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

upload_source::~upload_source() { close(); }

bool upload_source::open_file() {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        close();
        return false;
    }
    size_ = info.st_size;
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void upload_source::close() {
    if (isOpen()) QIODevice::close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ahead_.reset();
    ahead_at_ = ahead_end_ = 0;
}

bool upload_source::seek(qint64 pos) {
    if (fd_ < 0 || pos < 0 || ::lseek(fd_, pos, SEEK_SET) != pos) return false;
    file_at_ = pos;
    ahead_at_ = ahead_end_ = 0;
    return QIODevice::seek(pos);
}

qint64 upload_source::readData(char* data, qint64 max) {
    if (fd_ < 0) return -1;
    if (ahead_at_ == ahead_end_) {
        const qint64 left = size_ - file_at_;
        if (left <= 0) return 0;
        const qint64 capacity = std::min(read_ahead, size_);
        if (!ahead_) ahead_.reset(new char[static_cast<size_t>(capacity)]);
        ssize_t got;
        do {
            got = ::read(fd_, ahead_.get(), static_cast<size_t>(std::min(left, capacity)));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        if (got == 0) return 0;  // the file ended early: the network layer then fails the upload
        file_at_ += got;
        ahead_at_ = 0;
        ahead_end_ = got;
    }
    const qint64 given = std::min(max, ahead_end_ - ahead_at_);
    std::memcpy(data, ahead_.get() + ahead_at_, static_cast<size_t>(given));
    ahead_at_ += given;
    return given;
}

}  // namespace qv
