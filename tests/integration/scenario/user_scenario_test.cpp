// The whole client tried as a user would, in this process through the
// program's own run_application, against the local test stack: each step is
// done with synthetic input on the shown widgets and checked on the store's
// own listing and on the local files. Screenshots of the main screens go to
// $ZELVO_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "gui_driver.h"
#include "model/stored_user.h"
#include "platform/qt/app/main_window.h"
#include "scenario_kit.h"

namespace qv::test {
namespace {

QByteArray bytes_named(const char* what) {
    QByteArray bytes = QByteArray("content of ") + what + "\n";
    for (int i = 0; i < 2000; ++i) bytes += QByteArray::number(i) + ' ';
    return bytes;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder.
QStringList files_below(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// The row of `name` in the folder row `folder` (waits for it to be listed).
QModelIndex wait_row(const QModelIndex& folder, const QString& name, int ms = 30000) {
    QModelIndex found;
    wait_for(
        [&] {
            found = row_named(name, folder);
            return found.isValid();
        },
        ms);
    return found;
}

// A GL driver mapped into this process (Mesa's DRI drivers, the LLVM of its software renderer).
bool gl_driver_loaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = maps.readAll();
    return text.contains("_dri.so") || text.contains("libLLVM");
}

QModelIndex folder_row(const QString& name) { return row_named(name, row_named(QStringLiteral("root"), {})); }

void trigger(const QString& text) {
    QAction* a = action(text);
    ASSERT_NE(a, nullptr) << text.toStdString();
    ASSERT_TRUE(wait_for([a] { return a->isEnabled(); }, 10000)) << text.toStdString() << " stays disabled";
    a->trigger();
}

// Opens a screen of the Tools menu, grabs it and dismisses it again.
void visit_dialog(const QString& action_text, const QString& shot) {
    QAction* a = action(action_text);
    ASSERT_NE(a, nullptr) << action_text.toStdString();
    a->trigger();
    QWidget* dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = shown_dialog()) != nullptr; }, 10000))
        << action_text.toStdString() << " opened nothing";
    QTest::qWait(1500);  // the screen asks the account service for what it shows
    screenshot(dialog, shot);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(wait_for([] { return shown_dialog() == nullptr; }, 10000));
}

class user_scenario : public ::testing::Test {
protected:
    // The usual umask of a user's session, whatever the test run's own is:
    // the permissions of what the program makes are then what users get.
    void SetUp() override {
        previous_umask_ = ::umask(022);
        ASSERT_TRUE(home_.isValid());
    }
    void TearDown() override { ::umask(previous_umask_); }
    mode_t previous_umask_ = 0;
    QTemporaryDir home_;
};

TEST_F(user_scenario, from_sign_in_to_automatic_sign_in_at_the_next_start) {
    ZELVO_REQUIRE_STACK(stack);
    const stack_user& alice = stack.users.at(0);
    use_scratch_home(home_.path(), stack);
    const QString local = home_.path() + QStringLiteral("/local");
    const QString saved = home_.path() + QStringLiteral("/saved");
    ASSERT_TRUE(QDir().mkpath(local) && QDir().mkpath(saved));
    const QString folder = QStringLiteral("scenario-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const std::string prefix = folder.toStdString() + "/";
    const QByteArray seed = bytes_named("seed"), dropped = bytes_named("dropped"), chosen = bytes_named("chosen");
    ASSERT_TRUE(write_file(local + "/dropped.txt", dropped) && write_file(local + "/chosen.txt", chosen));

    auto chooser = std::make_shared<scripted_chooser>();
    chooser->files = QStringList{local + "/chosen.txt"};
    chooser->save_folder = QStringList{saved};
    QString data_dir;

    const int first = run_program(
        [&](running_application& running) {
            data_dir = running.data_dir;
            server_store store(stack, alice);
            ASSERT_TRUE(store.signed_in());
            store.remove_all("scenario-");  // what a failed earlier run left
            ASSERT_EQ(store.put(prefix + "seed.txt", seed, "text/plain").status, 201);

            // Start: the sign-in form.
            ASSERT_TRUE(wait_for([] { return line_edit(QStringLiteral("Email")) != nullptr; }));
            screenshot(running.window, QStringLiteral("sign-in"));
            ASSERT_TRUE(sign_in_by_form(alice, true));

            // The root folder, with the folder put on the store.
            ASSERT_TRUE(root_listed()) << "the root folder was not listed";
            ASSERT_TRUE(wait_row(row_named(QStringLiteral("root"), {}), folder).isValid());
            // The screens never draw with OpenGL, so no GL driver is loaded for them.
            EXPECT_FALSE(gl_driver_loaded());
            screenshot(running.window, QStringLiteral("explorer"));

            // Open the folder.
            open_row(folder_row(folder));
            ASSERT_TRUE(wait_row(folder_row(folder), QStringLiteral("seed.txt")).isValid());

            // Upload by drag and drop on the folder's row.
            ASSERT_TRUE(drop_files(folder_row(folder), {local + "/dropped.txt"}));
            ASSERT_TRUE(wait_on_server(store, prefix + "dropped.txt", true));
            EXPECT_EQ(store.get(prefix + "dropped.txt").body, dropped);

            // Upload through the menu into the selected folder.
            select_only(folder_row(folder));
            trigger(QStringLiteral("Upload f&iles to a Zelvo folder"));
            ASSERT_TRUE(wait_on_server(store, prefix + "chosen.txt", true));
            EXPECT_EQ(store.get(prefix + "chosen.txt").body, chosen);
            ASSERT_TRUE(wait_row(folder_row(folder), QStringLiteral("chosen.txt")).isValid());
            screenshot(running.window, QStringLiteral("folder-after-uploads"));

            // Download the seed: its bytes land in the local cache.
            select_only(wait_row(folder_row(folder), QStringLiteral("seed.txt")));
            trigger(QStringLiteral("&Download selected files from Zelvo"));
            ASSERT_TRUE(wait_for([&] { return cached_copy_exists(data_dir, seed); }, 60000))
                << "no downloaded copy of seed.txt in the cache";

            // Save it to a local folder. The cache file is whole a moment before
            // the download is checked and the file shown downloaded, and Save
            // takes only downloaded files: ask again, as a user would, until
            // it is saved.
            select_only(wait_row(folder_row(folder), QStringLiteral("seed.txt")));
            bool saved_once = false;
            for (int ask = 0; ask < 30 && !saved_once; ++ask) {
                trigger(QStringLiteral("&Save selected files already downloaded to disk"));
                saved_once = wait_for([&] { return !files_below(saved).isEmpty(); }, 1000);
            }
            ASSERT_TRUE(saved_once) << "nothing was saved into the chosen folder";
            QTest::qWait(500);
            const QStringList saved_files = files_below(saved);
            ASSERT_EQ(saved_files.size(), 1) << saved_files.join(' ').toStdString();
            EXPECT_TRUE(saved_files.front().endsWith(QStringLiteral("/seed.txt"))) << saved_files.front().toStdString();
            EXPECT_EQ(read_file(saved_files.front()), seed);

            // Rename it through the rename form.
            select_only(wait_row(folder_row(folder), QStringLiteral("seed.txt")));
            trigger(QStringLiteral("&Rename file or folder"));
            ASSERT_TRUE(wait_for(
                [] {
                    QLineEdit* name = line_edit(QStringLiteral("File Name"));
                    return name && name->text() == QStringLiteral("seed.txt");
                },
                10000))
                << "the rename form does not show the file's name";
            if (QWidget* dialog = shown_dialog()) screenshot(dialog, QStringLiteral("rename"));
            type_into(line_edit(QStringLiteral("File Name")), QStringLiteral("renamed.txt"));
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Rename")) != nullptr; }, 5000));
            click(button(QStringLiteral("Rename")));
            ASSERT_TRUE(wait_on_server(store, prefix + "renamed.txt", true));
            ASSERT_TRUE(wait_on_server(store, prefix + "seed.txt", false));
            EXPECT_EQ(store.get(prefix + "renamed.txt").body, seed);
            ASSERT_TRUE(wait_row(folder_row(folder), QStringLiteral("renamed.txt")).isValid());

            // Delete it.
            select_only(wait_row(folder_row(folder), QStringLiteral("renamed.txt")));
            trigger(QStringLiteral("Dele&te selected files from Zelvo"));
            ASSERT_TRUE(wait_on_server(store, prefix + "renamed.txt", false));
            ASSERT_TRUE(wait_for([&] { return !row_named(QStringLiteral("renamed.txt"), folder_row(folder)).isValid(); }));
            EXPECT_EQ(store.names(prefix), (std::vector<std::string>{prefix + "chosen.txt", prefix + "dropped.txt"}));

            // The profile and settings screens.
            visit_dialog(QStringLiteral("My &Profile"), QStringLiteral("profile"));
            visit_dialog(QStringLiteral("My &Settings"), QStringLiteral("settings"));
            store.remove_all(prefix);
        },
        chooser);
    EXPECT_EQ(first, 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(data_dir.isEmpty());
    EXPECT_TRUE(snapshot_reads_back(data_dir, alice.email)) << "no usable snapshot after the first run";
    // What the sign-in, the uploads and the download left in the data folder
    // is the user's alone; the file saved to the chosen folder is not.
    EXPECT_EQ(open_to_others(data_dir).join(QStringLiteral(", ")).toStdString(), "");
    const std::pair<QString, std::string> own[] = {
        {QString(), "0700"},
        {QStringLiteral("/config.bin"), "0600"},
        {QLatin1Char('/') + QString::fromStdString(snapshot_file_name(alice.email)), "0600"},
        {QStringLiteral("/cache"), "0700"},
        {QStringLiteral("/cache/content"), "0700"},
    };
    for (const auto& [name, permissions] : own)
        EXPECT_EQ(permissions_text(data_dir + name).toStdString(), permissions) << name.toStdString();
    const QStringList saved_files = files_below(saved);
    ASSERT_EQ(saved_files.size(), 1);
    EXPECT_EQ(permissions_text(saved_files.front()).toStdString(), "0644");

    // The next start signs in by itself. It runs as a process of its own:
    // the keyring is reached over D-Bus, and Qt's bus connection does not
    // outlive the first application object of a process.
    ::setenv("ZELVO_SCENARIO_DATA_DIR", data_dir.toUtf8().constData(), 1);
    EXPECT_TRUE(run_next_start("user_scenario.DISABLED_next_start_of_the_scenario")) << "the next start failed";
}

// A new user as they meet the program: signs up through the form, signs in
// with what they signed up with (so the token endpoint knows them and they
// have a container of their own), uploads, changes the password on the
// profile screen, signs out and signs in with the new password only.
TEST_F(user_scenario, sign_up_upload_change_password_and_sign_in_with_the_new_one) {
    ZELVO_REQUIRE_STACK(stack);
    use_scratch_home(home_.path(), stack);
    const QString local = home_.path() + QStringLiteral("/local");
    ASSERT_TRUE(QDir().mkpath(local));
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QString email = QStringLiteral("new-%1@example.test").arg(stamp);
    const QString first_password = QStringLiteral("first&'pass"), second_password = QStringLiteral("second\\\"pass");
    const QByteArray content = bytes_named("first upload");
    ASSERT_TRUE(write_file(local + "/first.txt", content));
    auto chooser = std::make_shared<scripted_chooser>();
    chooser->files = QStringList{local + "/first.txt"};

    const auto root_shown = [] {
        return wait_for([] {
            const QModelIndex root = row_named(QStringLiteral("root"), {});
            return root.isValid() && !child_names(root).contains(QStringLiteral("Please wait..."));
        }, 60000);
    };
    const auto sign_in_as = [&](const QString& password) {
        stack_user user;
        user.email = email.toStdString();
        user.password = password.toStdString();
        return sign_in_by_form(user, false);
    };

    const int code = run_program(
        [&](running_application& running) {
            // Sign up through the form above the sign-in form.
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Sign Up Now!")) != nullptr; }));
            click(button(QStringLiteral("Sign Up Now!")));
            ASSERT_TRUE(wait_for([] { return line_edit(QStringLiteral("Repeat Password")) != nullptr; }, 10000))
                << "the sign-up form did not open";
            type_into(line_edit(QStringLiteral("Email")), email);
            type_into(line_edit(QStringLiteral("Name")), QStringLiteral("New User"));
            type_into(line_edit(QStringLiteral("Prefered Forum Name")), QStringLiteral("new%1").arg(stamp));
            type_into(line_edit(QStringLiteral("Password")), first_password);
            type_into(line_edit(QStringLiteral("Repeat Password")), first_password);
            QAbstractButton* terms = button(QStringLiteral("I agree to the Terms"));
            ASSERT_NE(terms, nullptr);
            click(terms);
            if (!terms->isChecked()) terms->click();
            ASSERT_TRUE(terms->isChecked());
            screenshot(running.window, QStringLiteral("sign-up"));
            click(button(QStringLiteral("Register")));
            ASSERT_TRUE(wait_for([] { return label_shown(QStringLiteral("Sign up was successful!")); }))
                << "the registration was not accepted";
            click(button(QStringLiteral("Continue")));
            ASSERT_TRUE(wait_for([&] {
                QLineEdit* edit = line_edit(QStringLiteral("Email"));
                return edit && edit->text() == email && button(QStringLiteral("Login"));
            })) << "no sign-in form with the new e-mail after the sign-up";

            // Sign in as the new user: an empty root of their own.
            ASSERT_TRUE(sign_in_as(first_password));
            ASSERT_TRUE(root_shown()) << "the new user's root was not listed";
            const std::optional<stack_user> registered = user_in_users_file(stack, email.toStdString());
            ASSERT_TRUE(registered.has_value()) << "the stack does not know " << email.toStdString();
            server_store store(stack, *registered);
            ASSERT_TRUE(store.signed_in());
            EXPECT_TRUE(store.names().empty());

            // Upload into the root.
            select_only(row_named(QStringLiteral("root"), {}));
            trigger(QStringLiteral("Upload f&iles to a Zelvo folder"));
            ASSERT_TRUE(wait_on_server(store, "first.txt", true));
            EXPECT_EQ(store.get("first.txt").body, content);

            // Change the password on the profile screen.
            trigger(QStringLiteral("My &Profile"));
            // "Sign Out" is enabled once the profile is read.
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Sign Out")) != nullptr; }, 15000));
            QWidget* profile = shown_dialog();
            ASSERT_NE(profile, nullptr);
            screenshot(profile, QStringLiteral("new-user-profile"));
            EXPECT_TRUE(QTest::qWaitForWindowActive(profile, 5000));
            click(button(QStringLiteral("Change Password")));
            const bool opened = wait_for([] { return line_edit(QStringLiteral("Confirm Password")) != nullptr; }, 10000);
            if (!opened)
                if (QWidget* dialog = shown_dialog()) screenshot(dialog, QStringLiteral("change-password-failed"));
            ASSERT_TRUE(opened) << "the change-password form did not open";
            QWidget* change = QApplication::activeModalWidget();
            ASSERT_NE(change, nullptr);
            EXPECT_TRUE(QTest::qWaitForWindowActive(change, 5000));
            type_into(line_edit(QStringLiteral("Current Password")), first_password);
            type_into(line_edit(QStringLiteral("New Password")), second_password);
            type_into(line_edit(QStringLiteral("Confirm Password")), second_password);
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Change")) != nullptr; }, 5000));
            screenshot(change, QStringLiteral("change-password"));
            click(button(QStringLiteral("Change")));
            ASSERT_TRUE(wait_for([] { return line_edit(QStringLiteral("Confirm Password")) == nullptr; }, 15000))
                << "the change-password form did not close";

            // Sign out from the profile screen.
            EXPECT_TRUE(QTest::qWaitForWindowActive(profile, 5000));
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Sign Out")) != nullptr; }, 15000));
            click(button(QStringLiteral("Sign Out")));
            ASSERT_TRUE(wait_for([] { return line_edit(QStringLiteral("Email")) != nullptr && tree() == nullptr; }, 15000))
                << "signing out did not lead back to the sign-in form";
            ASSERT_TRUE(wait_for([] { return shown_dialog() == nullptr; }, 5000));

            // The old password is refused, the new one signs in to the same files.
            ASSERT_TRUE(sign_in_as(first_password));
            EXPECT_TRUE(wait_for([] { return label_shown(QStringLiteral("Login failed. Please try again.")); }, 30000))
                << "the old password still signs in";
            ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Login")) != nullptr; }, 10000));
            ASSERT_TRUE(sign_in_as(second_password));
            ASSERT_TRUE(root_shown()) << "no sign-in with the new password";
            EXPECT_TRUE(wait_for([] { return row_named(QStringLiteral("first.txt"), row_named(QStringLiteral("root"), {})).isValid(); }))
                << "the upload is not in the root after signing in again";
            screenshot(running.window, QStringLiteral("signed-in-with-new-password"));
        },
        chooser);
    EXPECT_EQ(code, 0);
}

// The second half of the scenario above, which starts it with the scratch
// home and data folder of its first run (not run on its own).
TEST_F(user_scenario, DISABLED_next_start_of_the_scenario) {
    ZELVO_REQUIRE_STACK(stack);
    const QString data_dir = qEnvironmentVariable("ZELVO_SCENARIO_DATA_DIR");
    ASSERT_FALSE(data_dir.isEmpty()) << "runs only as the next start of the user scenario";
    const int second = run_program([&](running_application& running) {
        EXPECT_EQ(running.data_dir, data_dir);
        // The first run emptied its folder, so the root may rightly be empty;
        // and a folder kept from the first run's snapshot is no longer there.
        server_store store(stack, stack.users.at(0));
        ASSERT_TRUE(store.signed_in());
        QStringList shown;
        const bool listed = root_matches_store(store, &shown);
        if (!listed) screenshot(running.window, QStringLiteral("second-start-failed"));
        ASSERT_TRUE(listed) << "no automatic sign-in at the second start, or its root shows ["
                            << shown.join(", ").toStdString() << "] for the store's ["
                            << root_names_on_store(store).join(", ").toStdString() << "]";
        EXPECT_EQ(line_edit(QStringLiteral("Email")), nullptr);
        screenshot(running.window, QStringLiteral("automatic-sign-in"));

        QAction* profile = action(QStringLiteral("My &Profile"));
        ASSERT_NE(profile, nullptr);
        profile->trigger();
        ASSERT_TRUE(wait_for([] { return button(QStringLiteral("Sign Out")) != nullptr; }, 15000));
        QTest::qWait(1500);  // the profile is read first
        click(button(QStringLiteral("Sign Out")));
        const bool back = wait_for([] { return line_edit(QStringLiteral("Email")) != nullptr; }, 15000);
        if (!back) {
            screenshot(running.window, QStringLiteral("sign-out-failed"));
            if (QWidget* dialog = shown_dialog()) screenshot(dialog, QStringLiteral("sign-out-failed-dialog"));
        }
        ASSERT_TRUE(back) << "signing out did not lead back to the sign-in form";
        EXPECT_TRUE(wait_for([] { return shown_dialog() == nullptr; }, 5000)) << "the profile stays open";
        EXPECT_TRUE(line_edit(QStringLiteral("Password"))->text().isEmpty());
        EXPECT_EQ(tree(), nullptr);
        screenshot(running.window, QStringLiteral("signed-out"));
    });
    EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace qv::test
