#include "platform/qt/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/qt/file_io.h"
#include "platform/qt/regular_file.h"

namespace qv {

std::string folder_part(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// A new file beside target that only this copy uses, made with mode, or -1.
int open_staging(const QByteArray& target, QByteArray& staged, mode_t mode) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        staged = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        const int fd = ::open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_all(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

enum class clone { made, not_made, failed };

// Shares the source file's extents with the empty fd when the file system
// can. not_made leaves fd empty for a copy of the bytes: the file system
// cannot clone, or the clone was not size bytes long (the source changed).
clone clone_into(QIODevice& source, qint64 size, int fd) {
    auto* file = qobject_cast<QFileDevice*>(&source);
    if (!file || file->handle() < 0 || file->pos() != 0 || size == 0) return clone::not_made;
    if (::ioctl(fd, FICLONE, file->handle()) != 0) return clone::not_made;
    struct stat cloned {};
    if (::fstat(fd, &cloned) == 0 && cloned.st_size == size) return clone::made;
    return ::ftruncate(fd, 0) == 0 ? clone::not_made : clone::failed;
}

bool copy_bytes(QIODevice& source, qint64 size, int fd) {
    std::vector<char> buffer(static_cast<size_t>(std::min(size, copy_chunk_size)));
    for (qint64 remaining = size; remaining > 0;) {
        const qint64 chunk = std::min(remaining, copy_chunk_size);
        // A source that shrank or failed mid-way must not pass as a full copy.
        if (source.read(buffer.data(), chunk) != chunk || !write_all(fd, buffer.data(), chunk)) return false;
        remaining -= chunk;
    }
    return true;
}

copy_outcome copy_unsynced(QIODevice& source, qint64 size, const std::string& dst, bool replace) {
    const QFileInfo at(to_qpath(dst));
    const QByteArray target = at.isSymLink() ? QFile::encodeName(at.symLinkTarget()) : to_native(dst);
    QByteArray staged;
    const int fd = open_staging(target, staged, own_file_mode);
    if (fd < 0) return copy_outcome::destination_unopened;
    const clone cloned = clone_into(source, size, fd);
    bool ok = cloned == clone::made || (cloned == clone::not_made && copy_bytes(source, size, fd));
    ok = ::close(fd) == 0 && ok;
    if (ok && !replace && QFileInfo::exists(QFile::decodeName(target))) ok = false;
    if (ok && ::rename(staged.constData(), target.constData()) == 0) return copy_outcome::copied;
    ::unlink(staged.constData());
    return copy_outcome::failed;
}

}  // namespace

copy_outcome copy_into_place(QIODevice& source, qint64 size, const std::string& dst, bool replace, copy_sync sync) {
    if (sync == copy_sync::unsynced) return copy_unsynced(source, size, dst, replace);
    // The temporary file keeps an existing destination's permissions and
    // gives a new one the usual permissions of a new file.
    QSaveFile staged(to_qpath(dst));
    if (!staged.open(QIODevice::WriteOnly)) return copy_outcome::destination_unopened;
    std::vector<char> buffer(static_cast<size_t>(std::min(size, copy_chunk_size)));
    for (qint64 remaining = size; remaining > 0;) {
        const qint64 chunk = std::min(remaining, copy_chunk_size);
        // A source that shrank or failed mid-way must not pass as a full copy.
        if (source.read(buffer.data(), chunk) != chunk || staged.write(buffer.data(), chunk) != chunk) {
            staged.cancelWriting();
            break;
        }
        remaining -= chunk;
    }
    if (!replace && QFileInfo::exists(to_qpath(dst))) staged.cancelWriting();
    // commit() flushes, closes and renames; after a cancel it only removes the temporary file.
    return staged.commit() ? copy_outcome::copied : copy_outcome::failed;
}

namespace {

// O_NOFOLLOW: the name is the cache's own; whatever a link there points at is not.
int open_digested_copy(const std::string& dst) {
    const QByteArray native = to_native(dst);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(native.constData(), flags, own_file_mode);
    if (fd < 0 && errno == ENOENT && make_folder_path(folder_part(dst), own_folder_mode))
        fd = ::open(native.constData(), flags, own_file_mode);
    return fd;
}

}  // namespace

std::string copy_digested(const std::string& src, const std::string& dst) {
    // The uploaded file's path may hold something else by now: a FIFO would
    // hold the IO thread, a link would bring in another file.
    const opened_file opened = open_regular_file(to_native(src));
    if (opened.fd < 0) return {};
    QFile source;
    if (!source.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return {};
    }
    const int fd = open_digested_copy(dst);
    if (fd < 0) return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> buffer(static_cast<size_t>(copy_chunk_size));
    bool ok = true;
    for (;;) {
        const qint64 got = source.read(buffer.data(), copy_chunk_size);
        if (got == 0) break;
        if (got < 0 || !write_all(fd, buffer.data(), got)) {
            ok = false;
            break;
        }
        md5.addData(buffer.data(), static_cast<int>(got));
    }
    ok = ::close(fd) == 0 && ok;
    if (ok) return md5.result().toHex().toStdString();
    ::unlink(to_native(dst).constData());
    return {};
}

bool write_empty_file(const std::string& dst) {
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    const copy_outcome first = copy_into_place(nothing, 0, dst, true);
    if (first != copy_outcome::destination_unopened) return first == copy_outcome::copied;
    QBuffer again;
    again.open(QIODevice::ReadOnly);
    return make_folder_path(folder_part(dst)) && copy_into_place(again, 0, dst, false) == copy_outcome::copied;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(to_native(a).constData(), &first) == 0 && ::stat(to_native(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

mode_t folder_mode_for(copy_sync sync) { return sync == copy_sync::unsynced ? own_folder_mode : usual_folder_mode; }

bool make_folder_path(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    // Each folder from the top down; one that exists (or cannot be made, as
    // the top of the tree) is passed, and the last check tells.
    const QByteArray native = to_native(path);
    for (int end = 1; end <= native.size(); ++end) {
        if ((end == native.size() || native[end] == '/') && native[end - 1] != '/')
            ::mkdir(native.left(end).constData(), mode);
    }
    return QFileInfo(to_qpath(path)).isDir();
}

bool rename_replacing(const std::string& src, const std::string& dst) {
    // rename(2) swaps the name over at once: a reader of dst sees the old
    // file or the new one, never neither.
    return std::rename(QFile::encodeName(to_qpath(src)).constData(), QFile::encodeName(to_qpath(dst)).constData()) == 0;
}

std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> files;
    QDirIterator it(to_qpath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next().toStdString());
    return files;
}

bool is_folder(const std::string& path) { return QFileInfo(to_qpath(path)).isDir(); }

namespace {

// Never through a link, also not one put in the entry's place since it was read.
bool close_entry(const QByteArray& path) {
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0 || S_ISLNK(entry.st_mode) || entry.st_uid != ::geteuid() ||
        (entry.st_mode & 077) == 0)
        return true;
    return ::fchmodat(AT_FDCWD, path.constData(), entry.st_mode & 07777 & ~077, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool close_to_others(const std::string& folder) {
    bool closed = close_entry(to_native(folder));
    QDirIterator it(to_qpath(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) closed = close_entry(QFile::encodeName(it.next())) && closed;
    return closed;
}

}  // namespace qv
