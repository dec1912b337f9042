// One program per data folder: a second lock on the folder is refused while
// the first is held (also by a program still starting, and by an older build
// that locked through QLockFile), and taken once its holder is gone, also
// when the holder died without releasing it or left a damaged file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/qt/app/data_dir_lock.h"
#include "qt_test_support.h"

namespace qv::test {
namespace {

class data_dir_lock_file : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        ASSERT_TRUE(dir_.isValid());
        lock_path_ = QDir(dir_.path()).filePath(data_dir_lock::lock_file_name());
    }

    QByteArray lock_bytes() const {
        QFile file(lock_path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    void write_lock(const QByteArray& bytes) const {
        QFile file(lock_path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Holds the file as what it names, this test's process.
    void expect_held_by_this_process() const {
        const QFileInfo info(lock_path_);
        EXPECT_FALSE(info.isSymLink());
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(lock_bytes().split('\n').value(0), QByteArray::number(QCoreApplication::applicationPid()));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock_path_).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    QTemporaryDir dir_;
    QString lock_path_;
};

// The PID of a process that has ended.
qint64 ended_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST_F(data_dir_lock_file, a_second_holder_is_refused_until_the_first_releases) {
    auto first = std::make_unique<data_dir_lock>(dir_.path());
    ASSERT_TRUE(first->held());
    expect_held_by_this_process();
    const QByteArray held = lock_bytes();
    const data_dir_lock second(dir_.path());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.held_elsewhere());
    EXPECT_EQ(second.problem(), QString());
    EXPECT_EQ(lock_bytes(), held);
    first.reset();
    EXPECT_FALSE(QFile::exists(lock_path_));
    EXPECT_TRUE(data_dir_lock(dir_.path()).held());
}

TEST_F(data_dir_lock_file, the_lock_of_a_killed_holder_is_taken_over) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Takes the lock and dies without releasing it, as kill -9 would.
        data_dir_lock lock(dir_.path());
        _exit(lock.held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(lock_bytes().split('\n').value(0), QByteArray::number(child));
    data_dir_lock lock(dir_.path());
    EXPECT_TRUE(lock.held());
    expect_held_by_this_process();
}

// What a power cut, a full disk or a crashed older build can leave: no
// running program holds any of them.
TEST_F(data_dir_lock_file, a_damaged_file_that_no_program_holds_is_taken_over) {
    struct left_file {
        const char* what;
        QByteArray bytes;
        QFile::Permissions permissions;
    };
    const QFile::Permissions usual = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QByteArray ended = QByteArray::number(ended_pid());
    const left_file cases[] = {
        {"empty", "", usual},
        {"garbage", QByteArray("\x01\xfe not a pid\n\n\n", 15), usual},
        {"a process that has ended", ended + "\nzelvo\n" + QSysInfo::machineHostName().toUtf8() + "\n", usual},
        {"a PID alone", ended, usual},
        {"unreadable", "garbage", QFile::Permissions()},
    };
    for (const left_file& c : cases) {
        SCOPED_TRACE(c.what);
        write_lock(c.bytes);
        ASSERT_TRUE(QFile::setPermissions(lock_path_, c.permissions));
        {
            data_dir_lock lock(dir_.path());
            EXPECT_TRUE(lock.held());
            expect_held_by_this_process();
        }
        EXPECT_FALSE(QFile::exists(lock_path_));
    }
}

// Nothing holds the lock: the start is refused with what is wrong, not as
// one beside a running program.
TEST_F(data_dir_lock_file, a_folder_in_its_place_is_named_as_the_reason) {
    ASSERT_TRUE(QDir().mkdir(lock_path_));
    const data_dir_lock lock(dir_.path());
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.held_elsewhere());
    EXPECT_EQ(lock.problem(), QStringLiteral("its lock file zelvo.lock cannot be opened (Is a directory)"));
    EXPECT_TRUE(QFileInfo(lock_path_).isDir());
}

TEST_F(data_dir_lock_file, a_link_in_its_place_is_replaced_and_what_it_names_stays_untouched) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("precious"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious\n");
    }
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString missing = elsewhere.filePath(QStringLiteral("missing"));
    for (const QString& linked : {target, missing}) {
        SCOPED_TRACE(linked.toStdString());
        ASSERT_TRUE(QFile::link(linked, lock_path_));
        {
            data_dir_lock lock(dir_.path());
            EXPECT_TRUE(lock.held());
            expect_held_by_this_process();
        }
        EXPECT_FALSE(QFileInfo::exists(lock_path_) || QFileInfo(lock_path_).isSymLink());
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("precious\n"));
    EXPECT_EQ(permissions_of(target.toStdString()), 0640);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A program starting on the folder has locked its new file and not yet
// written it; the file then holds nothing, as a damaged one does.
TEST_F(data_dir_lock_file, the_still_empty_file_of_a_starting_program_is_not_taken) {
    const int starting = ::open(QFile::encodeName(lock_path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(starting, 0);
    ASSERT_EQ(::flock(starting, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(data_dir_lock(dir_.path()).held());
    EXPECT_EQ(lock_bytes(), QByteArray());
    ::close(starting);
    EXPECT_TRUE(data_dir_lock(dir_.path()).held());
}

TEST_F(data_dir_lock_file, an_older_build_holding_the_folder_through_qlockfile_keeps_it) {
    QLockFile older(lock_path_);
    older.setStaleLockTime(0);
    ASSERT_TRUE(older.tryLock(0));
    const QByteArray held = lock_bytes();
    EXPECT_FALSE(data_dir_lock(dir_.path()).held());
    EXPECT_EQ(lock_bytes(), held);
}

TEST_F(data_dir_lock_file, an_older_build_starting_beside_a_holder_is_refused) {
    data_dir_lock lock(dir_.path());
    ASSERT_TRUE(lock.held());
    QLockFile older(lock_path_);
    older.setStaleLockTime(0);
    EXPECT_FALSE(older.tryLock(0));
    expect_held_by_this_process();
}

}  // namespace
}  // namespace qv::test
