// The sign-in form against the real services over the fake store: its
// fields, a failed and a successful login, the hand-off to the main screen
// only after the root folder's first listing, "Sign Up Now!", "Forgot
// Password", late answers, and passwords kept out of every log and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"
#include "ui/plan/plan_viewmodel.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/user/user_viewmodel.h"
#include "ui/signin/account_web_site.h"
#include "ui/signin/signin_viewmodel.h"
#include "ui/signin/signup_subviewmodel.h"

namespace qv::test {
namespace {

// Each test drives a sign-in view model through a recording form: it writes input values by field
// id, calls action with a button id, lets the service stack settle, and then reads the message,
// the enabled flags and the screens that the view recorded. SetUp opens a form with an empty
// email, and a test can call open again, which replaces vm, form and form_view together. The stack
// stays the same across such a reopening, so accounts, stored files and remembered passwords carry
// over within one test. Late answers are tested by dropping the references to the view model while
// a request is still under way.
class signin_screen : public ::testing::Test {
protected:
    // Logging is chosen here because the stack is built together with the fixture, before SetUp
    // runs.
    explicit signin_screen(bool logging = false) : stack(logging) {}

    void SetUp() override { open(""); }
    // The recorders hold the view models they were shown through shared pointers, and those were
    // given the view in turn, so the records are emptied before the members go away.
    void TearDown() override {
        view->clear_shown();
        form_view->clear_shown();
    }

    void open(const std::string& email) {
        // Null on the first call, from SetUp; a later call drops what the previous form view
        // recorded before it is replaced.
        if (form_view) form_view->clear_shown();
        vm = std::make_shared<signin_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, view,
                                                email);
        vm->show();
        ASSERT_EQ(view->top(), vm);
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    // Writes straight into the recorded values and triggers no action, so nothing reacts until a
    // button id is sent. The checkbox travels as the text "true" or "false".
    void type(const std::string& email, const std::string& password, bool remember = false) {
        form->values[1] = email;
        form->values[2] = password;
        form->values[3] = remember ? "true" : "false";
    }

    // Ids 1 to 6 are the three inputs and the three buttons. A form with only some of them enabled
    // gives false for both values of on, so a half-finished switch fails either check.
    bool all_enabled(bool on) const {
        for (int id = 1; id <= 6; ++id)
            if (form->is_enabled(id) != on) return false;
        return true;
    }

    // Declared first and therefore destroyed last: the view models are handed a raw pointer to its
    // services.
    services_stack stack;
    // Held as the base type so that a test can put a derived view in its place and call open
    // again.
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<signin_viewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(signin_screen, describes_its_form_with_consecutive_ids_and_resolved_defaults) {
    const auto fields = vm->fields();
    ASSERT_EQ(fields.size(), 9u);
    // The two headlines and the spacer share id -1; the rest count from 1 to 6 without a gap,
    // which type and all_enabled depend on.
    const int ids[] = {-1, -1, -1, 1, 2, 3, 4, 5, 6};
    const char* texts[] = {"Get Up to 200 GB for Free!", "Sign Up Today", "", "Email", "Password", "Remember Me",
                           "Login", "Sign Up Now!", "Forgot Password"};
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].row, static_cast<int>(i));
        EXPECT_EQ(fields[i].id, ids[i]);
        EXPECT_EQ(fields[i].text, texts[i]);
        EXPECT_EQ(fields[i].align, field_align::centre);
        EXPECT_EQ(fields[i].size, i < 2 ? field_size::large : field_size::normal);
    }
    EXPECT_EQ(fields[2].kind, FieldKind::spacer);
    EXPECT_EQ(fields[3].subtype, FieldSubtype::email);
    EXPECT_EQ(fields[4].subtype, FieldSubtype::password);
    EXPECT_EQ(fields[5].subtype, FieldSubtype::checkbox);
    EXPECT_TRUE(fields[6].required);
    EXPECT_FALSE(fields[7].required);
    EXPECT_FALSE(fields[8].required);
    EXPECT_TRUE(vm->reserved_flag_7());
    EXPECT_FALSE(vm->reserved_flag_6());
}

TEST_F(signin_screen, opens_with_the_email_it_was_made_with_and_an_empty_password) {
    open("ann@example.com");
    EXPECT_EQ(form->values[1], "ann@example.com");
    // The password must have no entry at all, not just an empty one. Reading values[2] would
    // create the entry, hence count.
    EXPECT_EQ(form->values.count(2), 0u);
    EXPECT_EQ(form_view->title, "Zelvo");
}

TEST_F(signin_screen, a_failed_login_shows_its_text_re_enables_the_form_and_a_second_login_sends_the_new_values) {
    type(services_stack::user, "wrong");
    vm->action(4);
    // Checked before settle: the form must already be locked when action returns, so a second
    // click cannot start another login.
    EXPECT_TRUE(all_enabled(false));
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form->message, "Login failed. Please try again.");
    EXPECT_TRUE(all_enabled(true));
    EXPECT_TRUE(view->explorers.empty());
    EXPECT_EQ(form->values[2], "wrong");  // the typed values stay

    type(services_stack::user, services_stack::password);
    vm->action(4);
    EXPECT_EQ(form->message, "");  // the next click clears the message line
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(view->explorers.size(), 1u);
}

TEST_F(signin_screen, a_login_the_service_cannot_answer_fails_the_same_way) {
    // The credentials are right, so only the forced status 500 can make this login fail.
    stack.store.failures["auth"] = 500;
    type(services_stack::user, services_stack::password);
    vm->action(4);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form->message, "Login failed. Please try again.");
    EXPECT_TRUE(all_enabled(true));
}

// Binds a folder view to the root folder the moment the explorer is shown
// and keeps the rows it had then: a hand-off before the root folder's first
// listing was applied would show none.
class binding_view : public recording_view {
public:
    // The names are copied directly after set_view, so rows that arrive later are not counted. The
    // call is then passed on so that the base class still records the explorer.
    void show_explorer(std::shared_ptr<FormViewmodel> folder_form, std::shared_ptr<FolderViewmodel> folder,
                       std::shared_ptr<FormViewmodel> profile, std::shared_ptr<FormViewmodel> plan,
                       std::shared_ptr<FormViewmodel> settings) override {
        auto rows = std::make_shared<recording_folder_view>();
        folder->set_view(rows);
        folders_when_shown = rows->folder_names();
        files_when_shown = rows->file_names();
        recording_view::show_explorer(folder_form, folder, profile, plan, settings);
    }
    std::vector<std::string> folders_when_shown;
    std::vector<std::string> files_when_shown;
};

TEST_F(signin_screen, a_successful_login_shows_the_explorer_once_after_the_root_folders_first_listing) {
    auto binding = std::make_shared<binding_view>();
    // SetUp has already bound a form to the plain view. That view is emptied and swapped first,
    // and open follows so that the new form reports to binding.
    view->clear_shown();
    view = binding;
    open("");
    stack.store.put(services_stack::user, "notes.txt", "hello");
    // A nested file shows up in the root only as its folder: the expected rows are the folder
    // "photos" and the file "notes.txt", without "cat.jpg".
    stack.store.put(services_stack::user, "photos/cat.jpg", "meow");
    // An earlier sign-in left the tree's snapshot: the first listing after
    // the next sign-in is that snapshot's (the fresh one follows as a change).
    ASSERT_TRUE(stack.sign_in());
    type(services_stack::user, services_stack::password);
    vm->action(4);
    ASSERT_TRUE(stack.settle());

    ASSERT_EQ(view->explorers.size(), 1u);
    EXPECT_EQ(binding->folders_when_shown, std::vector<std::string>{"photos"});
    EXPECT_EQ(binding->files_when_shown, std::vector<std::string>{"notes.txt"});
    const auto& shown = view->explorers[0];
    auto root = std::dynamic_pointer_cast<folder_subviewmodel>(shown.folder_form);
    ASSERT_NE(root, nullptr);
    // One object serves as both the folder's form and the folder itself.
    EXPECT_EQ(std::dynamic_pointer_cast<folder_subviewmodel>(shown.folder), root);
    EXPECT_EQ(root->folder_id(), 0);
    // The account screens of the signed-in user, each its own new screen.
    EXPECT_NE(std::dynamic_pointer_cast<user_viewmodel>(shown.profile), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<plan_viewmodel>(shown.plan), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<settings_viewmodel>(shown.settings), nullptr);
    // Made without asking anything yet: the plans screen, which the desktop
    // explorer does not keep, ends with the hand-off having requested nothing.
    EXPECT_EQ(std::count(view->calls.begin(), view->calls.end(), "register_store_vm"), 0);
    EXPECT_TRUE(form->closed);
    // Unlike a failed login, a successful one leaves the inputs disabled, since the form is
    // closed.
    EXPECT_TRUE(all_enabled(false));
    EXPECT_EQ(form->message, "");
}

TEST_F(signin_screen, remember_me_decides_whether_the_password_is_remembered) {
    // The order matters: the false round runs on the same stack that has just remembered the
    // password, so it has to remove the old entry and not merely skip saving.
    for (bool remember : {true, false}) {
        type(services_stack::user, services_stack::password, remember);
        vm->action(4);
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(stack.os->passwords[services_stack::user], remember ? services_stack::password : "");
        open(services_stack::user);
    }
}

TEST_F(signin_screen, sign_up_now_opens_the_registration_form_above_this_one) {
    vm->action(5);
    ASSERT_EQ(form_view->opened.size(), 1u);
    auto signup = std::dynamic_pointer_cast<signup_subviewmodel>(form_view->opened[0]);
    ASSERT_NE(signup, nullptr);
    EXPECT_TRUE(form_view->replaced.empty());
    // The single entry is the sign-in form itself, put there by show in SetUp; the registration
    // form goes on top of it and replaces nothing.
    EXPECT_EQ(view->replaced.size(), 1u);
}

TEST_F(signin_screen, forgot_password_opens_the_recovery_page_whatever_the_inputs_hold) {
    type("", "");
    vm->action(6);
    ASSERT_EQ(view->urls.size(), 1u);
    EXPECT_EQ(view->urls[0], password_recovery_url());
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The check
    // below compares the last ten characters with the path.
    EXPECT_EQ(view->urls[0].rfind("https://", 0), 0u);
    const std::string path = "/recovery/";
    EXPECT_EQ(view->urls[0].substr(view->urls[0].size() - path.size()), path);
}

TEST_F(signin_screen, actions_before_the_form_is_bound_do_nothing) {
    auto unbound = std::make_shared<signin_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                      view, "");
    // Null pointers leave the form unbound, so the three button ids that follow have nothing to
    // read from or write to.
    unbound->on_load(nullptr, nullptr);
    for (int id : {4, 5, 6}) unbound->action(id);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 0u);
    EXPECT_TRUE(view->urls.empty());
}

TEST_F(signin_screen, a_form_let_go_before_the_login_answer_hears_nothing) {
    type(services_stack::user, services_stack::password);
    vm->action(4);
    // Emptied after the click, so that only calls made by the late answer would be counted. The
    // test keeps the form alive to see them.
    form->calls.clear();
    vm.reset();
    // The view holds a second reference from show; without this line the view model would outlive
    // vm.reset and still receive the answer.
    view->replaced.clear();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->calls.empty());
    EXPECT_TRUE(view->explorers.empty());
}

TEST_F(signin_screen, a_form_let_go_before_the_root_listing_shows_no_main_screen) {
    // This form's answers go to a queue of their own, so the test can stop
    // between the login answer and the root folder's listing.
    manual_queue form_gui{manual_queue::order::posting};
    // Rendered but not shown, so the view holds no reference and resetting vm is enough to let it
    // go.
    vm = std::make_shared<signin_viewmodel>(std::make_shared<fake_ui>(form_gui), ScreenType::desktop,
                                            stack.services.get(), nullptr, view, "");
    form = render(*vm).form;
    type(services_stack::user, services_stack::password);
    vm->action(4);
    ASSERT_TRUE(stack.wait_until([&] { return form_gui.size() > 0; }));
    form_gui.run_one();  // the login answer: the root folder is made and listed
    // The listing's answer is now queued but has not run. The form is let go at this point, and
    // pump later delivers the answer to a form that is gone.
    ASSERT_TRUE(stack.wait_until([&] { return form_gui.size() > 0; }));
    vm.reset();
    ASSERT_TRUE(stack.settle());
    form_gui.pump();
    EXPECT_TRUE(view->explorers.empty());
}

class signin_with_logging : public signin_screen {
protected:
    signin_with_logging() : signin_screen(true) {}
};

TEST_F(signin_with_logging, no_password_reaches_the_log_or_the_form_whatever_it_holds) {
    // The contents cover quotes, backslashes, an entity, multi-byte letters and text that looks
    // like an escape. Searching for the shared start "Qx7" also finds a password that was escaped
    // or cut short on its way to the log.
    const std::string passwords[] = {"Qx7\"quoted\"", "Qx7\\back\\slash", "Qx7&amp;&", "Qx7 grüße ñ 密码",
                                     "Qx7'\\u0022\"}"};
    for (const auto& password : passwords) {
        SCOPED_TRACE(password);
        stack.store.add_user("u" + std::to_string(password.size()) + "@example.com", password);
        type("u" + std::to_string(password.size()) + "@example.com", password + "wrong");
        vm->action(4);
        ASSERT_TRUE(stack.settle());
        EXPECT_EQ(form->message, "Login failed. Please try again.");

        // Remembering is switched on so that the path which saves the password runs with logging
        // too.
        type("u" + std::to_string(password.size()) + "@example.com", password, true);
        vm->action(4);
        ASSERT_TRUE(stack.settle());
        ASSERT_FALSE(view->explorers.empty());
        open("");
    }
    const std::string log = stack.services->platform().log_text();
    // Text that must be present comes first, because the searches for the marker would also
    // succeed on an empty log.
    EXPECT_NE(log.find("onload"), std::string::npos);
    EXPECT_NE(log.find("tokens"), std::string::npos);  // the sign-in exchanges were logged
    EXPECT_EQ(log.find("Qx7"), std::string::npos);
    for (const auto& entry : stack.os->logged) EXPECT_EQ(entry.find("Qx7"), std::string::npos) << entry;
    for (const auto& call : form->calls) {
        // Reading the password input is part of logging in, so these entries are left out; what
        // counts is a call that puts the password back on the form.
        if (call.rfind("get_value", 0) == 0) continue;
        EXPECT_EQ(call.find("Qx7"), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace qv::test
