#include "platform/qt/app/data_dir_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

// The folder's own lock, for as long as it lives (see the header); the
// error instead when the folder cannot be opened or locked.
class folder_lock {
public:
    explicit folder_lock(const QByteArray& folder)
        : fd_(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        if (fd_ < 0) error_ = errno;
    }
    ~folder_lock() {
        if (fd_ >= 0) ::close(fd_);
    }
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;

    int error() const { return error_; }  // 0 while held

private:
    int fd_;
    int error_ = 0;
};

// Whether the kernel's list of locks names a lock on the file `entry`
// describes: its lines name each locked file as "MAJOR:MINOR:INODE", the
// device's numbers in hex. -1 with errno set when the list cannot be read.
int lock_listed(const struct stat& entry) {
    std::ifstream list("/proc/locks");
    if (!list) return -1;
    const unsigned device_major = major(entry.st_dev);
    const unsigned device_minor = minor(entry.st_dev);
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            unsigned file_major = 0, file_minor = 0;
            unsigned long long inode = 0;
            char more = 0;
            if (std::sscanf(word.c_str(), "%x:%x:%llu%c", &file_major, &file_minor, &inode, &more) == 3 &&
                file_major == device_major && file_minor == device_minor && inode == entry.st_ino)
                return 1;
        }
    }
    return 0;
}

// The name of the user `uid` is, or its number.
QString user_name(uid_t uid) {
    const struct passwd* user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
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
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (try_once() != step::again) return;
}

data_dir_lock::step data_dir_lock::try_once() {
    const folder_lock folder(folder_);
    const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        if (error == EINTR) return step::again;
        if (error == ELOOP) return remove_link(folder.error());
        // A file this user may not open (left with no permissions) is
        // opened again once it is the user's own to read and write; a link
        // in its place refuses the change, another user's file too.
        if (error != EACCES) return refuse(QStringLiteral("cannot be opened"), error);
        if (::fchmodat(AT_FDCWD, path_.constData(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0) return step::again;
        return replace_foreign(folder.error());
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // EWOULDBLOCK: a running program holds it.
        return error == EWOULDBLOCK ? step::refused : refuse(QStringLiteral("cannot be locked"), error);
    }
    if (!still_named(fd, path_)) {
        ::close(fd);
        return step::again;
    }
    // Held: from here on nothing else writes the file. One an older build
    // left has its old permissions until now. The kernel's lock is what
    // keeps other starts out; a holder text that cannot be written (a full
    // disk) leaves the lock held all the same.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    write_holder(fd);
    fd_ = fd;
    return step::taken;
}

// Under the folder's own lock, and only while the entry is still a link: of
// two starts that found the link, the later removes nothing, not the file
// the earlier one put in its place.
data_dir_lock::step data_dir_lock::remove_link(int folder_error) {
    if (folder_error != 0) return refuse(QStringLiteral("is a link that cannot be removed"), folder_error);
    struct stat entry {};
    if (::lstat(path_.constData(), &entry) != 0 || !S_ISLNK(entry.st_mode) || ::unlink(path_.constData()) == 0)
        return step::again;
    return refuse(QStringLiteral("is a link that cannot be removed"), errno);
}

// Under the folder's own lock: nobody's lock on it listed, the file is
// removed as one no program holds, and the next attempt makes a new one.
data_dir_lock::step data_dir_lock::replace_foreign(int folder_error) {
    struct stat entry {};
    if (::lstat(path_.constData(), &entry) != 0) {
        if (errno != ENOENT) return refuse(QStringLiteral("cannot be opened"), EACCES);
        // None there: its holder removed it meanwhile, or the folder refused
        // making one.
        if (::access(folder_.constData(), W_OK) == 0) return step::again;
        return refuse(QStringLiteral("cannot be made"), errno);
    }
    const QString owner = QStringLiteral("belongs to %1").arg(user_name(entry.st_uid));
    const int listed = lock_listed(entry);
    if (listed > 0) return step::refused;
    if (listed < 0) return refuse(owner + QStringLiteral(", and whether a program holds it cannot be told"), errno);
    if (folder_error != 0) return refuse(owner + QStringLiteral(" and cannot be replaced"), folder_error);
    if (::unlink(path_.constData()) == 0 || errno == ENOENT) return step::again;
    return refuse(owner + QStringLiteral(" and cannot be replaced"), errno);
}

data_dir_lock::step data_dir_lock::refuse(const QString& what, int error) {
    problem_ = QStringLiteral("its lock file %1 %2 (%3)")
                   .arg(lock_file_name(), what, QString::fromLocal8Bit(std::strerror(error)));
    return step::refused;
}

data_dir_lock::~data_dir_lock() {
    if (fd_ < 0) return;
    // Removed first, released after: a start that opened the file meanwhile
    // gets its lock only once it names nothing, and makes a new one.
    ::unlink(path_.constData());
    ::close(fd_);
}

}  // namespace qv
