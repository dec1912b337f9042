#include "platform/qt/app/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>

namespace qv {

namespace {

// Two starts that meet changes of the file (a link removed, a holder's
// removal at exit) try again a few times; more means something else keeps
// changing the folder, and the start gives up.
constexpr int attempts = 8;

// True while path still names the open file: between the open and the lock
// its holder may have removed it at exit, or another start replaced a link.
bool still_named(int fd, const QByteArray& path) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Removes a symbolic link at path. Under the folder's own lock, and only while
// the entry is still a link: of two starts that found the link, the later
// removes nothing, not the file the earlier one put in its place.
bool remove_link(const QByteArray& folder, const QByteArray& path) {
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool removed = false;
    if (::flock(dir, LOCK_EX) == 0) {
        struct stat entry {};
        removed = ::lstat(path.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode) || ::unlink(path.constData()) == 0;
    }
    ::close(dir);
    return removed;
}

// The holder as QLockFile reads it. QLockFile counts a live PID as the
// holder only when the program name beside it is the name of that process's
// executable, so the name is taken from where it looks (/proc/<pid>/exe).
QByteArray holder_text() {
    QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    program.remove(QStringLiteral(" (deleted)"));
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + QFileInfo(program).fileName().toUtf8() +
           '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

void write_holder(int fd) {
    const QByteArray text = holder_text();
    if (::ftruncate(fd, 0) != 0) return;
    qint64 at = 0;
    while (at < text.size()) {
        const ssize_t written = ::pwrite(fd, text.constData() + at, static_cast<size_t>(text.size() - at), at);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        at += written;
    }
}

}  // namespace

QString data_dir_lock::lock_file_name() { return QStringLiteral("zelvo.lock"); }

data_dir_lock::data_dir_lock(const QString& data_dir)
    : folder_(QFile::encodeName(data_dir)), path_(QFile::encodeName(QDir(data_dir).filePath(lock_file_name()))) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == ELOOP && remove_link(folder_, path_)) continue;
            // A file this user may not open (left with no permissions) is
            // opened again once it is the user's own to read and write; a
            // link in its place refuses the change.
            if (error == EACCES && ::fchmodat(AT_FDCWD, path_.constData(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // a running program holds it (or it cannot be locked)
            return;
        }
        if (!still_named(fd, path_)) {
            ::close(fd);
            continue;
        }
        // Held: from here on nothing else writes the file. One an older build
        // left has its old permissions until now. The kernel's lock is what
        // keeps other starts out; a holder text that cannot be written (a
        // full disk) leaves the lock held all the same.
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        write_holder(fd);
        fd_ = fd;
        return;
    }
}

data_dir_lock::~data_dir_lock() {
    if (fd_ < 0) return;
    // Removed first, released after: a start that opened the file meanwhile
    // gets its lock only once it names nothing, and makes a new one.
    ::unlink(path_.constData());
    ::close(fd_);
}

}  // namespace qv
