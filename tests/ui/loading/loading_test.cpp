// The automatic-login screen against the real services over the fake store:
// what it shows while signing in, its failure text and "Login Again", the
// root's completion before the main screen, and late answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/cache/folder_subviewmodel.h"
#include "ui/loading/loading_subviewmodel.h"

namespace qv::test {
namespace {

// Drives loading_subviewmodel through sign-ins, with recording views in place of a front end.
// open() builds and shows the screen, then render() loads it into a recording form; the tests
// either let the fake services answer with settle() or hold a reply and release it later. The
// root's completion callback writes to the same list as the view's calls, so one comparison covers
// the order of both.
class loading_screen : public ::testing::Test {
protected:
    // Shows the screen for the remembered password; the root's completion
    // is recorded among the view's calls, so its order is visible.
    void open(const std::string& password) {
        vm = std::make_shared<loading_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                    view, services_stack::user, password, [this](bool signed_in) {
                                                        view->calls.push_back(signed_in ? "done true" : "done false");
                                                    });
        vm->show();
        // A failed ASSERT in this void helper returns from open() only, so the calling test would
        // go on with form and form_view still null.
        ASSERT_EQ(view->top(), vm);
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    void TearDown() override { view->clear_shown(); }

    // Declared first and so destroyed last: the view model is given a raw pointer to the services,
    // which have to outlive it.
    services_stack stack;
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<loading_subviewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(loading_screen, shows_the_email_and_a_disabled_button_while_signing_in) {
    // Holding the auth reply keeps the screen in its signing-in state while the fields are
    // checked.
    stack.store.modes["auth"] = http_reply::held;
    open(services_stack::password);
    const auto fields = vm->fields();
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].id, 5);
    EXPECT_EQ(fields[0].text, "Logging in");
    EXPECT_EQ(fields[0].size, field_size::large);
    EXPECT_EQ(fields[2].color, 6);
    EXPECT_EQ(fields[3].text, "Please wait...");
    for (const auto& f : fields) EXPECT_EQ(f.align, field_align::centre);
    EXPECT_TRUE(vm->reserved_flag_6());
    EXPECT_FALSE(vm->reserved_flag_7());

    EXPECT_EQ(form->values[1], services_stack::user);
    EXPECT_FALSE(form->is_enabled(4));
    EXPECT_EQ(form_view->title, "Zelvo");
    ASSERT_TRUE(stack.wait_until([&] { return stack.os->call_count() == 1; }));
    EXPECT_EQ(form->values.count(3), 0u);
    stack.os->release_all();
    ASSERT_TRUE(stack.settle());
}

TEST_F(loading_screen, a_failed_login_explains_and_login_again_closes_and_tells_the_root) {
    open("stale");
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(form->values[3],
              "Failed to sign in to Zelvo. Please make sure that you are connected to the Internet and that you can "
              "browse the Web.");
    EXPECT_EQ(form->values[4], "Login Again");
    EXPECT_TRUE(form->is_enabled(4));
    EXPECT_TRUE(view->explorers.empty());
    EXPECT_FALSE(form->closed);

    // Id 4 is the button that was disabled during the sign-in. Pressing it sends no second
    // request; it closes the form and passes false to the root.
    vm->action(4);
    EXPECT_TRUE(form->closed);
    EXPECT_EQ(view->calls.back(), "done false");
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 1u);  // it never retries by itself
}

TEST_F(loading_screen, a_successful_login_tells_the_root_before_showing_the_main_screen) {
    stack.store.put(services_stack::user, "notes.txt", "hello");
    open(services_stack::password);
    ASSERT_TRUE(stack.settle());

    // The lines of the sign-in are reused for loading the folder: id 5 said "Logging in" before,
    // and id 1 held the user's address.
    EXPECT_EQ(form->values[5], "Loading");
    EXPECT_EQ(form->values[1], "Directory");
    // The whole list is compared, so a second completion or a stray view call fails the test as
    // surely as a wrong order.
    const std::vector<std::string> expected = {"replace_form", "done true", "show_explorer"};
    EXPECT_EQ(view->calls, expected);
    ASSERT_EQ(view->explorers.size(), 1u);
    // The cast gives null for any other kind of form, so the next check also proves that the
    // explorer was given a folder screen.
    auto root = std::dynamic_pointer_cast<folder_subviewmodel>(view->explorers[0].folder_form);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->folder_id(), 0);
    EXPECT_TRUE(form->closed);
    // "Remember" is always set: the password is remembered again.
    EXPECT_EQ(stack.os->passwords[services_stack::user], services_stack::password);
}

TEST_F(loading_screen, answers_after_the_screen_was_let_go_change_nothing) {
    open(services_stack::password);
    form->calls.clear();
    view->calls.clear();
    // The view was shown the screen too, so its record is emptied along with vm; a reference left
    // there could keep the screen alive for the late answer.
    view->replaced.clear();
    vm.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->calls.empty());
    EXPECT_TRUE(view->calls.empty());
}

TEST_F(loading_screen, the_dialog_closed_notice_and_actions_before_binding_do_nothing) {
    auto unbound = std::make_shared<loading_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(),
                                                          nullptr, view, services_stack::user, "pw",
                                                          [this](bool) { view->calls.push_back("done"); });
    unbound->on_load(nullptr, nullptr);
    unbound->action(4);
    // Settling first gives the zero count its meaning: a request started by either call would have
    // gone out by now.
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.os->call_count(), 0u);
    EXPECT_TRUE(view->calls.empty());
}

}  // namespace
}  // namespace qv::test
