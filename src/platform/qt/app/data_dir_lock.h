// One program per data folder: a second program on the same folder would
// download into the same cache files and write the same snapshot at once.
//
// The lock is the kernel's lock (flock) on the file "zelvo.lock" in the data
// folder, held through the open file for the holder's whole life: the kernel
// releases it however the holder ends, so a lock file nobody holds the lock
// of belongs to no running program, whatever it holds (nothing, garbage, the
// PID of a process that is gone), and a start takes it over. A program that
// is starting holds the kernel lock before it writes anything, so its new
// file is never taken. Builds that locked through QLockFile hold the same
// kernel lock on the same file; the file names the holder the way they read
// it (PID, program name, host name, a line each), so that they refuse a
// running holder too. A symbolic link in the file's place is removed, never
// followed: nothing is ever written behind it.
//
// A file this user cannot open and cannot make its own (another user's:
// what a run through sudo with the user's home leaves) cannot be locked to
// learn whether a program holds it, so the kernel's list of locks
// (/proc/locks, which names the locked files by device and inode) tells:
// one a process holds a lock on is a running program's; one nobody locks is
// removed and a new one made. A start takes the file, and a start replaces
// one, only under the folder's own lock (flock on the folder), so that no
// start can lock the file between another's look at the list and its
// removal. Where the file cannot be removed (the folder is not this user's
// to change) or opened for another reason, the start is refused with what
// is wrong, not as one beside a running program. (A holder in another PID
// namespace, which the list leaves out, is not seen.)
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

class data_dir_lock {
public:
    // Takes the lock of `data_dir` without waiting; held() tells whether it did.
    explicit data_dir_lock(const QString& data_dir);
    // Removes the lock file while it still holds it, then releases it.
    ~data_dir_lock();
    data_dir_lock(const data_dir_lock&) = delete;
    data_dir_lock& operator=(const data_dir_lock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Not held: another running program holds the lock (true), or the lock
    // file cannot be used, for the reason problem() gives (false).
    bool held_elsewhere() const { return fd_ < 0 && problem_.isEmpty(); }
    // What keeps the lock file from being used, for the user: "its lock
    // file zelvo.lock belongs to root and cannot be replaced (Permission
    // denied)"; empty when held or held elsewhere.
    const QString& problem() const { return problem_; }

    static QString lock_file_name();  // "zelvo.lock"

private:
    enum class step { taken, again, refused };
    step try_once();
    // Under the folder's own lock, or with the error that kept it from
    // being taken (0 while held).
    step remove_link(int folder_error);
    step replace_foreign(int folder_error);
    step refuse(const QString& what, int error);

    QByteArray folder_, path_;
    int fd_ = -1;
    QString problem_;
};

}  // namespace qv
