/*
 * Runs the whole program inside the test process and compares what its explorer shows with the
 * store's listing and the files on disk. use_scratch_home has to come first, as run_program starts
 * the program with the environment it finds. The sign-in and explorer checks belong in the script
 * that run_program starts inside the event loop; they poll with wait_for, so the program keeps
 * working meanwhile. The checks of the data folder read plain files and also work after the
 * program has ended.
 */
#include "scenario_kit.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "gui_driver.h"
#include "model/stored_user.h"
#include "platform/qt/app/main_window.h"
#include "platform/qt/safe_file.h"
#include "tree_snapshot.h"

namespace qv::test {

void use_scratch_home(const QString& home, const stack_env& stack) {
    QDir().mkpath(home);
    // Replaces values the session already has. The change holds for the whole process, and the
    // child of run_next_start inherits it.
    const auto set = [](const char* name, const QString& value) {
        ::setenv(name, value.toUtf8().constData(), 1);
    };
    set("HOME", home);
    set("XDG_DATA_HOME", home + QStringLiteral("/data"));
    set("XDG_CONFIG_HOME", home + QStringLiteral("/config"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/cache"));
    set("ZELVO_OBJECT_STORE_AUTH_URL", QString::fromStdString(stack.auth_url));
    set("ZELVO_ACCOUNT_BASE_URL", QString::fromStdString(stack.account_url));
}

int run_program(const std::function<void(running_application&)>& script,
                const std::shared_ptr<file_chooser>& chooser) {
    // QApplication keeps references to both for its whole life.
    static int argc = 1;
    static char name[] = "zelvo";
    static char* argv[] = {name, nullptr};
    application_hooks hooks;
    hooks.explorer.chooser = chooser;
    hooks.started = [&script](running_application& running) {
        // A copy: run_application clears its own once the hook returns.
        running_application held = running;
        // The zero timer fires from the event loop, after the hook has returned. Holding `script`
        // by reference is fine, as run_program stays on the stack until run_application is done.
        QTimer::singleShot(0, [held, &script]() mutable {
            script(held);
            MainWindow* window = held.window;
            // Clearing the copy also clears its window pointer, hence the one set aside above. It
            // goes before close() so that nothing it holds lasts into the program's shutdown.
            held = {};
            window->close();
        });
    };
    return run_application(argc, argv, hooks);
}

bool run_next_start(const std::string& name) {
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back provide it.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
    const std::string command = std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + name;
    const int status = std::system(command.c_str());
    // A child killed by a signal did not exit normally and counts as failed, like a nonzero exit
    // code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool sign_in_by_form(const stack_user& user, bool remember) {
    if (!wait_for([] { return line_edit(QStringLiteral("Email")) && button(QStringLiteral("Login")); })) return false;
    type_into(line_edit(QStringLiteral("Email")), QString::fromStdString(user.email));
    type_into(line_edit(QStringLiteral("Password")), QString::fromStdString(user.password));
    QAbstractButton* box = button(QStringLiteral("Remember Me"));
    if (!box) return false;
    // A click toggles the box, so it is sent just when the state differs from the one wanted.
    if (box->isChecked() != remember) click(box);
    // Where the style puts the box varies; a click of its own then.
    if (box->isChecked() != remember) box->click();
    if (box->isChecked() != remember) return false;
    click(button(QStringLiteral("Login")));
    // True means that Login was clicked, not that the sign-in worked; the caller waits for the
    // root or the error label.
    return true;
}

bool root_listed(int ms) {
    return wait_for(
        [] {
            const QModelIndex root = row_named(QStringLiteral("root"), {});
            if (!root.isValid()) return false;
            const QStringList names = child_names(root);
            // An empty root counts as not yet listed and runs into the timeout; root_matches_store
            // accepts one when the store is empty.
            return !names.isEmpty() && !names.contains(QStringLiteral("Please wait..."));
        },
        ms);
}

QStringList root_names_on_store(server_store& store) {
    QStringList names;
    for (const std::string& name : store.names()) {
        // Without a slash, find gives npos and the whole name is kept: "a/x.txt", "a/y.txt" and
        // "b.txt" become "a" and "b.txt".
        const QString first = QString::fromStdString(name.substr(0, name.find('/')));
        if (!first.isEmpty() && !names.contains(first)) names << first;
    }
    names.sort();
    return names;
}

bool root_matches_store(server_store& store, QStringList* shown, int ms) {
    // Read once before the wait, so the store should not change while this runs.
    const QStringList expected = root_names_on_store(store);
    QStringList rows;
    const bool matched = wait_for(
        [&] {
            const QModelIndex root = row_named(QStringLiteral("root"), {});
            if (!root.isValid()) return false;
            rows = child_names(root);
            rows.sort();
            return !rows.contains(QStringLiteral("Please wait...")) && rows == expected;
        },
        ms);
    if (shown) *shown = rows;
    return matched;
}

bool wait_on_server(server_store& store, const std::string& name, bool present, int ms) {
    const auto slash = name.rfind('/');
    // "a/b.txt" lists below "a/", while a name without a slash lists everything.
    const std::string prefix = slash == std::string::npos ? std::string{} : name.substr(0, slash + 1);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto names = store.names(prefix);
        const bool there = std::find(names.begin(), names.end(), name) != names.end();
        if (there == present) return true;
        if (clock.elapsed() > ms) return false;
        // Waits in the event loop, because a plain sleep would stop the program in this same
        // thread from doing the upload or deletion awaited.
        QTest::qWait(250);
    }
}

bool cached_copy_exists(const QString& data_dir, const QByteArray& bytes) {
    QDirIterator files(data_dir + QStringLiteral("/cache"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Compares content, not names; the size test spares reading files that cannot match, such
        // as a half-written copy.
        if (file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes) return true;
    }
    return false;
}

QString permissions_text(const QString& path) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) return QStringLiteral("missing");
    // The mask drops the file type bits: a regular file's mode 0100600 becomes 0600, printed as
    // "0600".
    return QStringLiteral("0") + QString::number(entry.st_mode & 07777, 8);
}

QStringList open_to_others(const QString& data_dir) {
    QStringList open;
    const auto check = [&](const QString& path) {
        struct stat entry {};
        // 077 covers the bits of group and others: 0644 leaves 044 and is reported, 0600 leaves 0.
        // An entry that vanished since it was listed is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && !S_ISLNK(entry.st_mode) && (entry.st_mode & 077) != 0)
            open << QDir(data_dir).relativeFilePath(path) + QLatin1Char(' ') + permissions_text(path);
    };
    // The iterator yields what is below the folder, not the folder itself.
    check(data_dir);
    QDirIterator it(data_dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) check(it.next());
    return open;
}

bool snapshot_reads_back(const QString& data_dir, const std::string& user, int* file_count) {
    const std::string path = QDir(data_dir).filePath(QString::fromStdString(snapshot_file_name(user))).toStdString();
    const std::vector<uint8_t> content = read_safe_file(path);
    if (content.empty()) return false;
    bool usable = false;
    const auto tree = read_snapshot(content, &usable);
    // Written even when the snapshot turns out unusable, so the count means something just with a
    // true result.
    if (file_count) *file_count = tree->file_count();
    return usable;
}

}  // namespace qv::test
