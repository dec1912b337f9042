// The profile screen against the real services over the fake account
// service: its fields, the texts for each answer, the re-read at the
// dialog-closed notice, the sub-forms it opens and sign-out back to the
// sign-in form with the remembered user and password gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/signin/signin_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"
#include "ui/user/user_viewmodel.h"

namespace qv::test {
namespace {

// vm, form and form_view are null until open() is called. The recording view exists from the start
// and is shared by the models a test builds, so its calls add up across them.
class profile_screen : public ::testing::Test {
protected:
    // The line break in the address and the plus sign and spaces in the phone number are there to
    // prove that the texts reach the form unaltered.
    void SetUp() override {
        auto& profile = stack.store.accounts[services_stack::user].profile;
        profile.name = "Ann Lee";
        profile.address = "1 High St\nLeeds";
        profile.phone = "+44 113 000";
        profile.company = "Lee & Co";
        profile.forum_username = "annl";
        profile.registration_date = "2019-11-04";
    }

    // Each call replaces the model and both form recordings but keeps the stack and the view. A
    // loop that calls it again therefore starts with a fresh form on the same session.
    void open(ScreenType type = ScreenType::desktop) {
        vm = std::make_shared<user_viewmodel>(stack.ui, type, stack.services.get(), nullptr, view);
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    // Declared first and so destroyed last, after the model, which is built on stack.ui and
    // stack.services.
    services_stack stack;
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<user_viewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(profile_screen, describes_its_form_with_the_invite_rows_only_off_the_desktop) {
    const char* sign_out_text =
        "Signing out will take you the login screen and remove your password from memory and secure storage.";
    const char* invite_text = "Let your friends know about Zelvo. Click the Send Invite button now!";
    struct expected {
        int id;
        FieldKind kind;
        std::string text;
        int color;
        int width;
    };
    // The rows common to both screen types. The desktop adds two for sign-out and has 12; the
    // other type also has the two invite rows and has 14.
    std::vector<expected> rows = {
        {4, FieldKind::label, "", 7, -500},   {3, FieldKind::label, "", 5, -500},
        {5, FieldKind::label, "", 7, -500},   {6, FieldKind::label, "", 7, -500},
        {7, FieldKind::label, "", 7, -500},   {8, FieldKind::label, "", 5, -500},
        {9, FieldKind::label, "", 7, -500},   {10, FieldKind::button, "Edit Profile", 7, -200},
        {11, FieldKind::button, "Change Password", 7, -200}, {12, FieldKind::button, "Change Forum Name", 7, -200},
    };
    for (ScreenType type : {ScreenType::desktop, static_cast<ScreenType>(1)}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Copied in each pass, so rows appended for one screen type do not carry over to the next.
        std::vector<expected> all = rows;
        if (type != ScreenType::desktop) {
            all.push_back({-1, FieldKind::label, invite_text, 5, -400});
            all.push_back({2, FieldKind::button, "Send Invite", 7, -200});
        }
        // Added after the invite rows, so the "Sign Out" button is row 11 on the desktop and row
        // 13 otherwise, with id 1 in both.
        all.push_back({-1, FieldKind::label, sign_out_text, 5, -500});
        all.push_back({1, FieldKind::button, "Sign Out", 7, -200});
        auto screen = std::make_shared<user_viewmodel>(stack.ui, type, stack.services.get(), nullptr, view);
        const auto fields = screen->fields();
        ASSERT_EQ(fields.size(), all.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fields[i].row, static_cast<int>(i));
            EXPECT_EQ(fields[i].id, all[i].id);
            EXPECT_EQ(fields[i].kind, all[i].kind);
            EXPECT_EQ(fields[i].text, all[i].text);
            EXPECT_EQ(fields[i].color, all[i].color);
            EXPECT_EQ(fields[i].width, all[i].width);
            // Row 6 has id 9, the registration line, and is the only small one.
            EXPECT_EQ(fields[i].size, i == 6 ? field_size::small : field_size::normal);
            EXPECT_EQ(fields[i].align, field_align::centre);
            EXPECT_TRUE(fields[i].required);
        }
        EXPECT_TRUE(screen->reserved_flag_7());
    }
}

TEST_F(profile_screen, shows_the_profile_as_the_service_sent_it) {
    ASSERT_TRUE(stack.sign_in());
    open();
    EXPECT_EQ(form_view->title, "My Profile");
    EXPECT_FALSE(form->is_enabled(1));  // only "Sign Out" is reached while loading
    EXPECT_TRUE(form->is_enabled(10));
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->is_enabled(1));
    EXPECT_EQ(form->values[3], "Ann Lee");
    // This line shows the account's user, which is not among the profile fields filled in SetUp.
    EXPECT_EQ(form->values[4], services_stack::user);
    EXPECT_EQ(form->values[5], "1 High St\nLeeds");
    EXPECT_EQ(form->values[6], "+44 113 000");
    EXPECT_EQ(form->values[7], "Lee & Co");
    EXPECT_EQ(form->values[8], "annl");
    EXPECT_EQ(form->values[9], "Registered 2019-11-04");
    EXPECT_EQ(form->message, "");

    // Changed on the service side alone, so the form can show the new name only if on_load() makes
    // it read again.
    stack.store.accounts[services_stack::user].profile.registration_date = "";
    stack.store.accounts[services_stack::user].profile.name = "Ann Smith";
    vm->on_load(nullptr, nullptr);  // a sub-form's dialog was closed
    EXPECT_FALSE(form->is_enabled(1));
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form->values[3], "Ann Smith");
    // The prefix is put in front of whatever date arrives, so an empty date leaves "Registered "
    // with its trailing space.
    EXPECT_EQ(form->values[9], "Registered ");
}

TEST_F(profile_screen, a_failed_read_says_so_and_keeps_what_was_shown) {
    struct scenario {
        bool signed_in;
        int status;
        const char* text;
    };
    // The signed-out case has to come first, as nothing here ends the session again. The 404 then
    // overwrites the 500 under the same key.
    for (const scenario& s : {scenario{false, 0, "Not connected to Zelvo"}, scenario{true, 500, "Error fetching profile"},
                              scenario{true, 404, "Error fetching profile"}}) {
        SCOPED_TRACE(s.text);
        if (s.signed_in) {
            ASSERT_TRUE(stack.sign_in());
        }
        if (s.status) stack.store.failures["profile"] = s.status;
        open();
        // Planted between rendering and the answer, so a failed read that cleared or rewrote the
        // fields would be noticed.
        form->values[3] = "shown before";
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(form->message, s.text);
        EXPECT_EQ(form->values[3], "shown before");
        // "Sign Out" is disabled while loading and must come back after a failure too, or the user
        // could not leave a session whose profile cannot be read.
        EXPECT_TRUE(form->is_enabled(1));
    }
}

TEST_F(profile_screen, opens_each_account_form_above_itself) {
    ASSERT_TRUE(stack.sign_in());
    open();
    ASSERT_TRUE(stack.settle());
    vm->action(10);
    vm->action(11);
    vm->action(12);
    ASSERT_EQ(form_view->opened.size(), 3u);
    auto edit = std::dynamic_pointer_cast<edit_profile_viewmodel>(form_view->opened[0]);
    ASSERT_NE(edit, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<change_password_viewmodel>(form_view->opened[1]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<change_forumname_viewmodel>(form_view->opened[2]), nullptr);
    // The edit form starts from this screen's copy.
    auto rendered = render(*edit);
    // Read without a settle() after rendering, so the name can only come from the copy handed over
    // and not from the edit form's own read.
    EXPECT_EQ(rendered.form->values[1], "Ann Lee");
    vm->action(2);  // no invite on the desktop, and the view does nothing for it anyway
    EXPECT_EQ(view->calls, std::vector<std::string>{"send_invite"});
}

TEST_F(profile_screen, sign_out_forgets_the_user_and_password_and_shows_an_empty_sign_in_form) {
    ASSERT_TRUE(stack.sign_in(true));
    // These two checks show that the password and the config file were there to begin with.
    // Without them, finding both gone at the end would prove nothing.
    EXPECT_EQ(stack.os->passwords[services_stack::user], services_stack::password);
    EXPECT_TRUE(file_exists(stack.dir.path() + "/config.bin"));
    open();
    ASSERT_TRUE(stack.settle());

    vm->action(1);
    EXPECT_FALSE(form->closed);  // the dialog stays until the model is done
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->closed);
    // The order is part of the check: the explorer is left before the sign-in form takes its
    // place.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"leave_explorer", "replace_form"}));
    auto signin = std::dynamic_pointer_cast<signin_viewmodel>(view->top());
    ASSERT_NE(signin, nullptr);
    auto shown = render(*signin);
    EXPECT_EQ(shown.form->values[1], "");
    EXPECT_EQ(stack.os->passwords[services_stack::user], "");
    EXPECT_FALSE(file_exists(stack.dir.path() + "/config.bin"));

    // Nothing is remembered for the next start.
    std::string email = "?", password = "?";
    stack.services->read_credentials([&](std::string e, std::string p) {
        email = e;
        password = p;
    });
    ASSERT_TRUE(stack.wait_until([&] { return email != "?"; }));
    EXPECT_EQ(email, "");
    EXPECT_EQ(password, "");
}

TEST_F(profile_screen, answers_after_the_screen_was_let_go_change_nothing) {
    ASSERT_TRUE(stack.sign_in());
    open();
    vm->action(1);
    // Clears what rendering and the click recorded while the sign-out is still under way. After
    // the model is released its end must neither touch the form nor put a sign-in form into the
    // view.
    form->calls.clear();
    vm.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->calls.empty());
    EXPECT_TRUE(view->calls.empty());
}

TEST_F(profile_screen, sign_out_and_the_notice_before_any_rendering_do_nothing) {
    // Never passed to render(), so the model has no form to work with. Both calls must return
    // without starting anything, and with no sign-in on this stack the expected number of calls is
    // exactly zero.
    auto unbound = std::make_shared<user_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, view);
    unbound->on_load(nullptr, nullptr);
    unbound->action(1);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 0u);
    EXPECT_TRUE(view->calls.empty());
}

}  // namespace
}  // namespace qv::test
