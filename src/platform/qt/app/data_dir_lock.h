// One program per data folder: a second program on the same folder would
// download into the same cache files and write the same snapshot at once.
// The lock is a file in the data folder that the platform releases when the
// holder ends, and that a later start takes over when its holder died.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace qv {

class data_dir_lock {
public:
    // Takes the lock of `data_dir` without waiting; held() tells whether it did.
    explicit data_dir_lock(const QString& data_dir);
    bool held() const { return held_; }

    static QString lock_file_name();  // "zelvo.lock"

private:
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};

}  // namespace qv
