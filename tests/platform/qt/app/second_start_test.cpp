// The real program started twice on one data folder: the second start says
// that the program is already running, ends with a non-zero code and leaves
// the folder as it was; once the first was killed (SIGKILL, no clean-up), a
// new start takes the folder over, as it takes over a damaged lock file that
// no program holds, closing the folder to other users as it starts, and one
// another user left (a run through sudo) that it cannot even open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "qt_test_support.h"

namespace qv::test {
namespace {

bool eventually(const std::function<bool()>& done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

// Every entry below the folder with its size and modification time.
std::map<QString, QString> folder_state(const QString& dir) {
    std::map<QString, QString> state;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        state[it.filePath()] = QString::number(info.size()) + QLatin1Char(' ') +
                               QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    return state;
}

class second_start : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        ASSERT_TRUE(home_.isValid());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // In the sanitizer build, the offscreen platform plugin leaves its
        // screen objects to the process's end when a program leaves before
        // its event loop; the leak checker would turn that exit into an abort.
        env_.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
        // Nowhere to sign in: nothing in these runs may reach a real store.
        env_.insert(QStringLiteral("ZELVO_OBJECT_STORE_AUTH_URL"), QStringLiteral("http://127.0.0.1:9/tokens"));
        env_.insert(QStringLiteral("ZELVO_ACCOUNT_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        data_dir_ = home_.path() + QStringLiteral("/data/tolvex/zelvo");
        lock_path_ = data_dir_ + QStringLiteral("/zelvo.lock");
    }

    // The program, or the command that runs it as another user: `before`
    // goes ahead of the program's path.
    std::unique_ptr<QProcess> start(const QStringList& before = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        if (before.isEmpty()) {
            process->start(QStringLiteral(ZELVO_PROGRAM), QStringList());
        } else {
            process->start(before.front(), before.mid(1) << QStringLiteral(ZELVO_PROGRAM));
        }
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // The PID written in the lock file, 0 when there is none.
    qint64 lock_holder() const {
        QFile file(lock_path_);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return file.readLine().trimmed().toLongLong();
    }

    usual_umask umask_;
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QString data_dir_, lock_path_;
};

TEST_F(second_start, is_refused_and_touches_nothing_until_the_first_dies) {
    auto first = start();
    ASSERT_TRUE(eventually([&] { return lock_holder() == first->processId(); })) << "the first start took no lock";
    QThread::msleep(300);  // its start-up writes are done
    const auto before = folder_state(data_dir_);

    auto second = start();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second->exitCode(), 0);
    EXPECT_EQ(second->exitCode(), 3);
    EXPECT_TRUE(QString::fromUtf8(second->readAllStandardError()).contains(QStringLiteral("already running")));
    EXPECT_EQ(folder_state(data_dir_), before);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(lock_holder(), first->processId());

    first->kill();  // SIGKILL: the lock file stays behind
    ASSERT_TRUE(first->waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(lock_path_));

    auto third = start();
    EXPECT_TRUE(eventually([&] { return lock_holder() == third->processId(); })) << "the lock of the killed program was not taken over";
    EXPECT_EQ(third->state(), QProcess::Running);
    third->kill();
    third->waitForFinished(10000);
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

TEST_F(second_start, takes_over_a_damaged_lock_file_and_closes_the_folder) {
    const QString outside = home_.path() + QStringLiteral("/outside");
    struct damaged {
        const char* what;
        std::function<bool()> leave;
    };
    const damaged cases[] = {
        {"empty", [&] { return write_file(lock_path_, ""); }},
        {"garbage", [&] { return write_file(lock_path_, QByteArray("\x7f\x01 no pid here\n", 15)); }},
        {"a link to another file", [&] { return write_file(outside, "precious\n") && QFile::link(outside, lock_path_); }},
        {"a link to nothing", [&] { return QFile::link(outside, lock_path_); }},
    };
    for (const damaged& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder as an older build made it: the usual permissions.
        ASSERT_TRUE(QDir().mkpath(data_dir_ + QStringLiteral("/cache/content")));
        ASSERT_TRUE(write_file(data_dir_ + QStringLiteral("/cache/content/0123abcd"), "cached"));
        ASSERT_TRUE(c.leave());

        auto started = start();
        EXPECT_TRUE(eventually([&] { return lock_holder() == started->processId(); }))
            << "the damaged lock file was not taken over";
        EXPECT_EQ(started->state(), QProcess::Running) << started->readAllStandardError().toStdString();
        EXPECT_TRUE(eventually([&] {
            return permissions_of(data_dir_.toStdString()) == 0700 &&
                   permissions_of((data_dir_ + "/cache").toStdString()) == 0700 &&
                   permissions_of((data_dir_ + "/cache/content").toStdString()) == 0700 &&
                   permissions_of((data_dir_ + "/cache/content/0123abcd").toStdString()) == 0600;
        })) << "the data folder stays open to others";
        EXPECT_EQ(permissions_of(lock_path_.toStdString()), 0600);
        started->kill();
        started->waitForFinished(10000);
        EXPECT_EQ(QFileInfo::exists(outside), c.what == std::string("a link to another file"));
        if (QFileInfo::exists(outside)) {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("precious\n")) << "the file behind the link was written";
            EXPECT_EQ(permissions_of(outside.toStdString()), 0644);
        }
        ASSERT_TRUE(QDir(home_.path() + QStringLiteral("/data")).removeRecursively());
        QFile::remove(outside);
    }
}

// A run through sudo with the user's home leaves the lock file root's, 0600,
// which the user's starts cannot open, let alone lock. Run as root, these
// start the program as another user (nobody) on a data folder of that user's.
class another_users_lock : public second_start {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a lock file of another user takes root to make; not run as root";
        setpriv_ = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv_.isEmpty()) GTEST_SKIP() << "setpriv, which starts the program as another user, is missing";
        second_start::SetUp();
        const struct passwd* nobody = ::getpwnam("nobody");
        uid_ = nobody ? nobody->pw_uid : 65534;
        gid_ = nobody ? nobody->pw_gid : 65534;
        ASSERT_NE(uid_, 0u);
        // The user's own home, data folder and runtime folder.
        const QString runtime = home_.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(data_dir_) && QDir().mkpath(runtime));
        for (const QString& path : {home_.path(), home_.path() + QStringLiteral("/data"),
                                    home_.path() + QStringLiteral("/data/tolvex"), data_dir_, runtime})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_, gid_), 0) << path.toStdString();
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    }

    std::unique_ptr<QProcess> start_as_user() {
        return start({setpriv_, QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
                      QStringLiteral("--clear-groups")});
    }
    // A lock file as root's program leaves it when it is killed.
    void leave_root_lock() const {
        ASSERT_TRUE(write_file(lock_path_, "1\nzelvo\nelsewhere\n"));
        ASSERT_TRUE(QFile::setPermissions(lock_path_, QFile::ReadOwner | QFile::WriteOwner));
    }
    // The file's bytes, empty when there is none.
    QByteArray lock_bytes() const {
        QFile file(lock_path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    uid_t owner_of(const QString& path) const {
        struct stat entry {};
        return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 ? entry.st_uid : ~0u;
    }
    static QString finished_stderr(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return QString::fromUtf8(process.readAllStandardError());
    }

    QString setpriv_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(another_users_lock, is_replaced_unless_a_running_program_holds_it) {
    // Root's program runs on the user's folder, as one through sudo does.
    auto root_run = start();
    ASSERT_TRUE(eventually([&] { return lock_holder() == root_run->processId(); })) << "root's start took no lock";
    ASSERT_EQ(owner_of(lock_path_), 0u);
    ASSERT_EQ(permissions_of(lock_path_.toStdString()), 0600);

    auto refused = start_as_user();
    const QString said = finished_stderr(*refused);
    EXPECT_EQ(refused->exitCode(), 3) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Zelvo is already running with the data folder ") + data_dir_))
        << said.toStdString();
    EXPECT_EQ(lock_holder(), root_run->processId());
    EXPECT_EQ(owner_of(lock_path_), 0u);

    root_run->kill();  // SIGKILL: root's lock file stays behind
    ASSERT_TRUE(root_run->waitForFinished(10000));
    ASSERT_EQ(owner_of(lock_path_), 0u);

    auto started = start_as_user();
    EXPECT_TRUE(eventually([&] { return lock_holder() == started->processId(); }))
        << "root's lock file was not replaced: " << started->readAllStandardError().toStdString();
    EXPECT_EQ(started->state(), QProcess::Running);
    EXPECT_EQ(owner_of(lock_path_), uid_);
    EXPECT_EQ(permissions_of(lock_path_.toStdString()), 0600);
    started->kill();
    started->waitForFinished(10000);
}

// The folder root's run made: the user may read it but not change it.
TEST_F(another_users_lock, in_a_folder_not_the_users_is_named_with_the_folder_and_the_reason) {
    ASSERT_EQ(::chown(QFile::encodeName(data_dir_).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data_dir_).constData(), 0755), 0);
    struct left_lock {
        bool left;
        const char* reason;
    };
    const left_lock cases[] = {
        {true, "its lock file zelvo.lock belongs to root and cannot be replaced (Permission denied)"},
        {false, "its lock file zelvo.lock cannot be made (Permission denied)"},
    };
    const QByteArray left = "1\nzelvo\nelsewhere\n";
    for (const left_lock& c : cases) {
        SCOPED_TRACE(c.reason);
        QFile::remove(lock_path_);
        if (c.left) leave_root_lock();
        auto refused = start_as_user();
        const QString said = finished_stderr(*refused);
        EXPECT_EQ(refused->exitCode(), 5) << said.toStdString();
        EXPECT_TRUE(said.contains(
            QStringLiteral("Zelvo cannot use the data folder %1: %2.").arg(data_dir_, QLatin1String(c.reason))))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("already running"))) << said.toStdString();
        EXPECT_EQ(lock_bytes(), c.left ? left : QByteArray()) << "the lock file was touched";
    }
}

}  // namespace
}  // namespace qv::test
