// The program itself (run_application, in process) closed while a file is
// still being copied for opening: the shut-down ends with exit code 0, and
// nothing the copy would have answered reaches the GUI thread afterwards (an
// answer after the application object is gone aborts the process).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

#include "platform/qt/app/application.h"
#include "platform/qt/app/main_window.h"
#include "platform/qt/views/open_copy.h"

namespace qv::test {
namespace {

}  // namespace
}  // namespace qv::test

// The sanitizer build's leak checker: fontconfig keeps a one-time cache, and
// the offscreen platform plugin leaves its screen objects to the process's end
// once the application object that loaded it is gone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libqoffscreen.so\n"; }

namespace qv::test {
namespace {

void set(const char* name, const QString& value) { ::setenv(name, value.toUtf8().constData(), 1); }

TEST(shutdown, while_a_video_is_copied_for_opening_ends_with_code_0) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    set("HOME", home.path());
    set("XDG_DATA_HOME", home.path() + "/data");
    set("XDG_CONFIG_HOME", home.path() + "/config");
    set("XDG_CACHE_HOME", home.path() + "/cache");
    // Nowhere to sign in: nothing in this run may reach a real store.
    set("ZELVO_OBJECT_STORE_AUTH_URL", QStringLiteral("http://127.0.0.1:9/tokens"));
    set("ZELVO_ACCOUNT_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
    // Large enough that the copy still runs when the window closes; sparse,
    // so that making it writes nothing.
    const QString video = home.path() + "/0123456789abcdef0123456789abcdef.MP4";
    {
        QFile f(video);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }

    static int argc = 1;
    static char name[] = "zelvo";
    static char* argv[] = {name, nullptr};
    application_hooks hooks;
    hooks.started = [&video](running_application& running) {
        MainWindow* window = running.window;
        QTimer::singleShot(0, [window, video] {
            open_read_only_copy(video, QStringLiteral("Holiday.mp4"));
            window->close();
        });
    };
    // The application object's end waits for the pool's tasks; a copy still
    // running then answers a GUI thread that is gone.
    EXPECT_EQ(run_application(argc, argv, hooks), 0);
    EXPECT_FALSE(QFile::exists(home.path() + "/opened/0123456789abcdef0123456789abcdef.MP4/Holiday.mp4"))
        << "the copy was not stopped";
}

}  // namespace
}  // namespace qv::test
