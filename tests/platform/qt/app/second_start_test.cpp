// The real program started twice on one data folder: the second start says
// that the program is already running, ends with a non-zero code and leaves
// the folder as it was; once the first was killed (SIGKILL, no clean-up), a
// new start takes the folder over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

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

    std::unique_ptr<QProcess> start() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env_);
        process->start(QStringLiteral(ZELVO_PROGRAM), QStringList());
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // The PID written in the lock file, 0 when there is none.
    qint64 lock_holder() const {
        QFile file(lock_path_);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return file.readLine().trimmed().toLongLong();
    }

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

}  // namespace
}  // namespace qv::test
