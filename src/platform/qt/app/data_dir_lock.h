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

    static QString lock_file_name();  // "zelvo.lock"

private:
    QByteArray folder_, path_;
    int fd_ = -1;
};

}  // namespace qv
