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
    ahead_.clear();
    ahead_at_ = 0;
}

bool upload_source::seek(qint64 pos) {
    if (fd_ < 0 || pos < 0 || ::lseek(fd_, pos, SEEK_SET) != pos) return false;
    ahead_.clear();
    ahead_at_ = 0;
    return QIODevice::seek(pos);
}

qint64 upload_source::readData(char* data, qint64 max) {
    if (fd_ < 0) return -1;
    if (ahead_at_ == ahead_.size()) {
        ahead_.resize(static_cast<size_t>(read_ahead));
        ahead_at_ = 0;
        ssize_t got;
        do {
            got = ::read(fd_, ahead_.data(), ahead_.size());
        } while (got < 0 && errno == EINTR);
        ahead_.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) return -1;
        if (got == 0) return 0;  // the file ended (maybe early: the network layer then fails the upload)
    }
    const size_t given = std::min(static_cast<size_t>(max), ahead_.size() - ahead_at_);
    std::memcpy(data, ahead_.data() + ahead_at_, given);
    ahead_at_ += given;
    return static_cast<qint64>(given);
}

}  // namespace qv
