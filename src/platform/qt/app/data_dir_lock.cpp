#include "platform/qt/app/data_dir_lock.h"

#include <QDir>

namespace qv {

QString data_dir_lock::lock_file_name() { return QStringLiteral("zelvo.lock"); }

data_dir_lock::data_dir_lock(const QString& data_dir)
    : lock_(std::make_unique<QLockFile>(QDir(data_dir).filePath(lock_file_name()))) {
    // A holder that died leaves its file behind; QLockFile sees that its
    // process is gone and takes the lock over. No age limit: by default a
    // lock older than 30 s counts as stale even while its holder runs.
    lock_->setStaleLockTime(0);
    held_ = lock_->tryLock(0);
}

}  // namespace qv
