// One program per data folder: a second lock on the folder is refused while
// the first is held, and taken once its holder is gone, also when the holder
// died without releasing it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/app/data_dir_lock.h"
#include "qt_test_support.h"

namespace qv::test {
namespace {

TEST(data_dir_lock, a_second_holder_is_refused_until_the_first_releases) {
    test_app();
    QTemporaryDir dir;
    auto first = std::make_unique<data_dir_lock>(dir.path());
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(data_dir_lock::lock_file_name())));
    EXPECT_FALSE(data_dir_lock(dir.path()).held());
    first.reset();
    EXPECT_TRUE(data_dir_lock(dir.path()).held());
}

TEST(data_dir_lock, the_lock_of_a_killed_holder_is_taken_over) {
    test_app();
    QTemporaryDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Takes the lock and dies without releasing it, as kill -9 would.
        data_dir_lock lock(dir.path());
        _exit(lock.held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(QDir(dir.path()).filePath(data_dir_lock::lock_file_name())));
    EXPECT_TRUE(data_dir_lock(dir.path()).held());
}

}  // namespace
}  // namespace qv::test
