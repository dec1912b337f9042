/*
 * Opens files by path but judges them by what fstat says of the descriptor, so the file checked
 * and the file used are the same one even if the path changes in between. One way in reports why a
 * file was refused and can demand a given device and inode, such as those entry_identity read
 * earlier; the other serves files of the user's own through a predicate. Clearing works on the
 * path alone, so open_own_regular_file checks again what it opens.
 */
#include "platform/qt/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

namespace qv {

namespace {

constexpr int no_surprises = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Both opening and clearing use this test, so a file that clear_for_own_file keeps also meets the
// condition for opening.
bool own_regular(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == ::geteuid(); }

// Opens with flags and keeps the descriptor only when accept(fstat) holds.
template <typename Accept>
int open_checked(const QByteArray& path, int flags, mode_t mode, Accept accept) {
    int fd;
    do {
        // The mode counts only when flags hold O_CREAT, and the umask still narrows it.
        fd = ::open(path.constData(), flags | no_surprises, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !accept(info)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<file_identity> entry_identity(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return std::nullopt;
    return identity_of(info);
}

opened_file open_regular_file(const QByteArray& path, const std::optional<file_identity>& expected) {
    opened_file opened;
    do {
        opened.fd = ::open(path.constData(), O_RDONLY | no_surprises);
    } while (opened.fd < 0 && errno == EINTR);
    if (opened.fd < 0) {
        opened.problem = errno == ELOOP ? "it is a link" : std::string("it cannot be opened: ") + ::strerror(errno);
        return opened;
    }
    if (::fstat(opened.fd, &opened.info) != 0) {
        opened.problem = "its status cannot be read";
    } else if (!S_ISREG(opened.info.st_mode)) {
        opened.problem = "it is not a regular file";
    } else if (expected && identity_of(opened.info) != *expected) {
        opened.problem = "it is another file than the one chosen";
    }
    // A refusal after the open closes the descriptor here, so a caller has one to close only when
    // problem is empty.
    if (!opened.problem.empty()) {
        ::close(opened.fd);
        opened.fd = -1;
    }
    return opened;
}

bool clear_for_own_file(const QByteArray& path) {
    struct stat entry {};
    // A missing entry counts as clear; after another error, such as a folder that may not be
    // searched, what is there is unknown and the answer is false.
    if (::lstat(path.constData(), &entry) != 0) return errno == ENOENT;
    if (own_regular(entry)) return true;
    // A device node is left alone (only a privileged user makes one): what
    // opens here then refuses it.
    if (S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode)) return false;
    if (S_ISDIR(entry.st_mode)) {
        // Links inside are removed as links: what they lead to stays.
        QDir(QFile::decodeName(path)).removeRecursively();
        // The entry itself is looked up again, so a folder removed only in part gives false.
        return ::lstat(path.constData(), &entry) != 0 && errno == ENOENT;
    }
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

int open_own_regular_file(const QByteArray& path, mode_t mode) {
    // With O_APPEND each write lands at the end of the file, wherever reading has moved the
    // offset.
    return open_checked(path, O_RDWR | O_APPEND | O_CREAT, mode, own_regular);
}

bool empty_own_file(const QByteArray& path) {
    const int fd = open_checked(path, O_WRONLY, 0, own_regular);
    if (fd < 0) return false;
    // Truncating after the check, not with O_TRUNC in the open, leaves a file that fails the check
    // with its content.
    const bool emptied = ::ftruncate(fd, 0) == 0;
    ::close(fd);
    return emptied;
}

}  // namespace qv
