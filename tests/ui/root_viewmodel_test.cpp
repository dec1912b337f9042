// The application root over the fake store: the logging setting, the first
// screen for every combination of remembered user and password, "Login
// Again", and a root released before the credentials arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "model/stored_user.h"
#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/loading/loading_subviewmodel.h"
#include "ui/root_viewmodel.h"
#include "ui/signin/signin_viewmodel.h"

namespace qv::test {
namespace {

// Starts the application root over the fake store and checks which screen it shows first. Each
// test first puts in place what the device remembers (a user, a password, a setting), then creates
// the root, which works through the stack's worker thread and its I/O and GUI queues. The outcome
// is read from the recording view, which keeps the screens and the calls it was given. Tests that
// run several cases release the root and pump the queues between them.
class root_start : public ::testing::Test {
protected:
    // Written to the same directory that start() hands to the root. The text is built from a byte
    // range, so zero bytes inside it are kept.
    void remember_user(const std::string& user) {
        const auto bytes = safe_file_bytes(stored_user_bytes(user));
        write_file(stack.dir.path() + "/config.bin", std::string(bytes.begin(), bytes.end()));
    }

    // Returns without waiting, so a test can release the root before any queue has run.
    void start() {
        root = RootViewmodel::create(stack.worker, stack.dir.path(), 24, stack.os, view, ScreenType::desktop, stack.ui,
                                     nullptr);
    }

    // Starts the root and waits for its first screen.
    std::shared_ptr<FormViewmodel> first_screen() {
        start();
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(stack.wait_until([&] { return !view->replaced.empty(); }));
        return view->top();
    }

    // Runs while the fixture's members still exist, so the recorded screens go before the root,
    // the view and the stack do.
    void TearDown() override { view->clear_shown(); }

    // The stack without a facade: the root starts its own. Released after
    // the root (declared first), so the model thread ends before it is joined.
    services_stack stack{false, services_stack::facade::none};
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<RootViewmodel> root;
};

// A password from either place is enough, but only together with a user: {true, false, true} logs
// in automatically, while {false, true, false} gives a sign-in form with an empty email.
TEST_F(root_start, chooses_automatic_login_only_when_a_user_and_a_password_are_remembered) {
    struct choice {
        bool user;
        bool password;
        bool legacy_password;  // a password file left by an earlier installation
        bool automatic;
        std::string email;
    };
    const choice cases[] = {
        {false, false, false, false, ""},
        {true, false, false, false, services_stack::user},
        {false, true, false, false, ""},
        {false, false, true, false, ""},
        {true, true, false, true, services_stack::user},
        {true, false, true, true, services_stack::user},
    };
    for (const auto& c : cases) {
        // Prints one digit per flag, so "101" is a remembered user with only the legacy password.
        SCOPED_TRACE(std::to_string(c.user) + std::to_string(c.password) + std::to_string(c.legacy_password));
        // The cases share one directory and one password map, so each starts by dropping what the
        // last one left. Removing a file that does not exist only returns an error, which is
        // ignored.
        std::remove((stack.dir.path() + "/config.bin").c_str());
        std::remove((stack.dir.path() + "/xtra.bin").c_str());
        stack.os->passwords.clear();
        if (c.user) remember_user(services_stack::user);
        if (c.password) stack.os->passwords[services_stack::user] = "stored-pw";
        if (c.legacy_password) write_file(stack.dir.path() + "/xtra.bin", "legacy-pw");
        view->clear_shown();
        // A fresh view has an empty replaced list; with the old one, first_screen() would return
        // at once with the previous case's screen.
        view = std::make_shared<recording_view>();

        auto screen = first_screen();
        ASSERT_EQ(view->replaced.size(), 1u);
        auto rendered = render(*screen);
        if (c.automatic) {
            ASSERT_NE(std::dynamic_pointer_cast<loading_subviewmodel>(screen), nullptr);
        } else {
            ASSERT_NE(std::dynamic_pointer_cast<signin_viewmodel>(screen), nullptr);
            // Uses count, as reading values[2] would itself add an empty entry.
            EXPECT_EQ(rendered.form->values.count(2), 0u);  // no password filled in
        }
        EXPECT_EQ(rendered.form->values[1], c.email);
        // The root goes first, then the pump runs whatever it had posted, so nothing reaches into
        // the next case.
        root.reset();
        stack.os->pump();
    }
}

TEST_F(root_start, logging_is_on_only_for_a_setting_of_exactly_true) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"True", false}, {"TRUE", false}, {"1", false}, {"", false}, {"true ", false},
    };
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value);
        view->clear_shown();
        view = std::make_shared<recording_view>();
        // The empty case stores no setting at all, so it covers a missing value.
        if (*value) view->settings["logging_enabled"] = value;
        stack.os->logged.clear();
        auto screen = first_screen();
        render(*screen);  // its on_load writes "onload" to the platform log
        bool onload = false;
        for (const auto& entry : stack.os->logged) onload = onload || entry.find("onload") != std::string::npos;
        EXPECT_EQ(onload, on);
        // The setting is asked for before the view is used for anything else.
        EXPECT_EQ(view->calls.front(), "get_setting logging_enabled");
        root.reset();
        stack.os->pump();
    }
}

TEST_F(root_start, the_start_up_entry_names_the_user_and_never_the_password) {
    remember_user(services_stack::user);
    // Quotes, an ampersand, a backslash and a non-ASCII letter could be escaped in a log entry.
    // The search below therefore uses only the leading letters and digit, which escaping leaves as
    // they are.
    stack.os->passwords[services_stack::user] = "Qx7\"&\\ü";
    view->settings["logging_enabled"] = "true";
    first_screen();
    bool named = false;
    for (const auto& entry : stack.os->logged) {
        named = named || entry.find(services_stack::user) != std::string::npos;
        EXPECT_EQ(entry.find("Qx7"), std::string::npos) << entry;
    }
    EXPECT_TRUE(named);
}

TEST_F(root_start, login_again_brings_a_sign_in_form_with_the_remembered_email_and_no_password) {
    remember_user(services_stack::user);
    // The store does not accept this password, so the automatic login fails and button 4 turns
    // into "Login Again".
    stack.os->passwords[services_stack::user] = "stale";
    auto loading = first_screen();
    ASSERT_NE(std::dynamic_pointer_cast<loading_subviewmodel>(loading), nullptr);
    auto rendered = render(*loading);
    ASSERT_TRUE(stack.wait_until([&] { return rendered.form->values[4] == "Login Again"; }));

    loading->action(4);
    EXPECT_TRUE(rendered.form->closed);
    // Checked without pumping: the action closes the old form and shows the new screen before it
    // returns.
    ASSERT_EQ(view->replaced.size(), 2u);
    auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->top());
    ASSERT_NE(signin, nullptr);
    auto shown = render(*signin);
    EXPECT_EQ(shown.form->values[1], services_stack::user);
    EXPECT_EQ(shown.form->values.count(2), 0u);
}

TEST_F(root_start, a_successful_automatic_login_leaves_the_screens_to_the_main_screen) {
    remember_user(services_stack::user);
    stack.os->passwords[services_stack::user] = services_stack::password;
    auto loading = first_screen();
    render(*loading);
    ASSERT_TRUE(stack.wait_until([&] { return !view->explorers.empty(); }));
    // Both queues must be empty before the count is taken, as a second screen could still be
    // waiting in one of them.
    ASSERT_TRUE(stack.wait_until([&] { return stack.os->gui.size() == 0 && stack.os->io.size() == 0; }));
    EXPECT_EQ(view->replaced.size(), 1u);  // the root shows nothing more
}

TEST_F(root_start, a_root_released_before_the_credentials_arrive_shows_nothing) {
    remember_user(services_stack::user);
    stack.os->passwords[services_stack::user] = services_stack::password;

    // Released before the credentials are read.
    start();
    root.reset();
    stack.os->pump();
    EXPECT_TRUE(view->replaced.empty());

    // Released after the answer was read but before it reached the GUI thread.
    start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs only I/O steps, one at a time, and leaves the GUI queue alone. When there is no step to
    // run, it yields to let the model thread go on; the deadline ends the loop if no post comes.
    while (stack.os->gui.size() == 0 && std::chrono::steady_clock::now() < deadline)
        if (!stack.os->io.run_one()) std::this_thread::yield();
    ASSERT_EQ(stack.os->gui.size(), 1u);  // the first screen, posted
    root.reset();
    // Runs the posted first screen now that its root is gone.
    stack.os->pump();
    EXPECT_TRUE(view->replaced.empty());
}

}  // namespace
}  // namespace qv::test
