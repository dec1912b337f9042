// The Settings screen against the real services over the fake store: its
// fields, the logging switch checked on the platform log and "error.log",
// the stored setting, "Cancel All" with transfers held running, and the ways
// to the log viewer and the about screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/settings_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace qv::test {
namespace {

// Runs the Settings screen over real services and checks each action on the form, on the recording
// view, on the platform log and on the "error.log" file. SetUp opens the screen with logging off,
// and open() can be called again to build a new viewmodel and form over the same services. Some
// effects are there as soon as the action returns, such as the enabled button and the stored
// setting. Others, such as the file's content and the cancel message, pass through the queues and
// are checked after a wait.
class settings_screen : public ::testing::Test {
protected:
    explicit settings_screen(bool logging = false) : stack(logging) {}

    void SetUp() override { open(); }

    // Replaces the viewmodel and the form but keeps the stack and the view, so a second call shows
    // what a user finds on coming back to the screen.
    void open() {
        vm = std::make_shared<settings_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, view);
        auto rendered = render(*vm);
        form = rendered.form;
        form_view = rendered.form_view;
    }

    // action() receives only the id, so the new value must be in the form before the call.
    void tick(bool on) {
        form->values[settings_id::logging] = on ? "true" : "false";
        vm->action(settings_id::logging);
    }

    std::string error_log() const {
        const auto bytes = read_file(stack.dir.path() + "/error.log");
        return std::string(bytes.begin(), bytes.end());
    }

    // Declared first and so destroyed last: the viewmodel holds a plain pointer to the stack's
    // services.
    services_stack stack;
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
    std::shared_ptr<settings_viewmodel> vm;
    std::shared_ptr<recording_form> form;
    std::shared_ptr<recording_form_view> form_view;
};

TEST_F(settings_screen, describes_its_form) {
    const auto fields = vm->fields();
    ASSERT_EQ(fields.size(), 6u);
    struct expected {
        int id;
        FieldKind kind;
        const char* text;
        int size;
        int width;
    };
    // In display order, the index being the row. The two labels share id -1, and the other four
    // fields have ids of their own.
    const expected rows[] = {
        {-1, FieldKind::label, "Cancel downloads, uploads and delete operations currently in progress.", 0, -500},
        {2, FieldKind::button, "Cancel All", 1, -200},
        {-1, FieldKind::label, "We may ask you to help us identify issues with your app by enabling logging.", 0, -500},
        {4, FieldKind::input, "Enable Logging", 1, 0},
        {5, FieldKind::button, "View Log", 1, -200},
        {1, FieldKind::button, "About", 1, -200},
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields[i].row, static_cast<int>(i));
        // Each field takes one row, the end being exclusive: the checkbox at index 3 goes from row
        // 3 to 4.
        EXPECT_EQ(fields[i].row_end, static_cast<int>(i) + 1);
        EXPECT_EQ(fields[i].column_end, 1);
        EXPECT_EQ(fields[i].id, rows[i].id);
        EXPECT_EQ(fields[i].kind, rows[i].kind);
        EXPECT_EQ(fields[i].text, rows[i].text);
        EXPECT_EQ(fields[i].size, rows[i].size);
        EXPECT_EQ(fields[i].width, rows[i].width);
        EXPECT_EQ(fields[i].align, field_align::centre);
        EXPECT_EQ(fields[i].color, 7);
        EXPECT_TRUE(fields[i].required);
    }
    EXPECT_EQ(fields[3].subtype, FieldSubtype::checkbox);
    EXPECT_EQ(form_view->title, "Settings");
    EXPECT_TRUE(vm->reserved_flag_7());
}

TEST_F(settings_screen, switching_logging_on_reads_error_log_in_front_and_off_empties_it) {
    EXPECT_EQ(form->values[4], "false");
    EXPECT_FALSE(form->is_enabled(5));
    write_file(stack.dir.path() + "/error.log", "an earlier run\n");

    tick(true);
    EXPECT_TRUE(form->is_enabled(5));  // at once
    EXPECT_EQ(view->settings["logging_enabled"], "true");
    EXPECT_TRUE(stack.services->platform().logging_enabled());
    // Logged before the queues are settled, yet the text from the file must still end up in front
    // of it.
    stack.services->platform().log(info, 1, "here", "after the switch");
    ASSERT_TRUE(stack.settle());
    const std::string log = stack.services->platform().log_text();
    // rfind with position 0 matches only at the very start, which makes this a prefix test.
    EXPECT_EQ(log.rfind("an earlier run\n", 0), 0u) << log;
    EXPECT_NE(log.find("after the switch"), std::string::npos);
    EXPECT_EQ(error_log(), log);

    open();  // the next opening shows the switch as it is
    EXPECT_EQ(form->values[4], "true");
    EXPECT_TRUE(form->is_enabled(5));

    tick(false);
    EXPECT_FALSE(form->is_enabled(5));
    EXPECT_EQ(view->settings["logging_enabled"], "false");
    // The log in memory is empty at once; the file follows only after the queues have settled.
    EXPECT_EQ(stack.services->platform().log_text(), "");
    ASSERT_TRUE(stack.settle());
    // The file is emptied, not deleted.
    EXPECT_TRUE(file_exists(stack.dir.path() + "/error.log"));
    EXPECT_EQ(error_log(), "");
    stack.services->platform().log(info, 1, "here", "not kept");
    EXPECT_EQ(stack.services->platform().log_text(), "");
}

TEST_F(settings_screen, switching_on_without_a_log_file_keeps_the_log_as_it_was) {
    tick(true);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(stack.services->platform().log_text(), "");
    // The exact list also shows that opening the screen asks the view for nothing: the checkbox
    // gets its state elsewhere.
    EXPECT_EQ(view->calls, std::vector<std::string>{"set_setting logging_enabled true"});
}

TEST_F(settings_screen, cancel_all_reports_how_many_running_operations_it_cancelled) {
    ASSERT_TRUE(stack.sign_in());
    vm->action(settings_id::cancel_all);
    ASSERT_TRUE(stack.settle());
    // With nothing running the answer is a message of its own, not a count of zero.
    EXPECT_EQ(form->calls.back(), "show_message Not a single active task was found");

    struct scenario {
        int files;
        const char* text;
    };
    // One and three files cover the singular and the plural wording.
    for (const scenario& s : {scenario{1, "One task was cancelled"}, scenario{3, "3 tasks were cancelled"}}) {
        SCOPED_TRACE(s.files);
        const std::string folder = "batch" + std::to_string(s.files);
        // Contents of their own: downloads into one cache file go one at a time.
        for (int i = 0; i < s.files; ++i)
            stack.store.put(services_stack::user, folder + "/f" + std::to_string(i), "data " + std::to_string(i));
        ASSERT_TRUE(stack.sign_in());
        // Held replies keep the downloads running, so there is something to cancel. Set after the
        // sign-in.
        stack.store.modes["object"] = http_reply::held;
        // Requests already pending are left out of the count: with three files, the wait ends at
        // three more than before.
        const size_t before = stack.os->pending_count();
        stack.services->schedule_batch_download({0}, {});
        ASSERT_TRUE(stack.wait_until([&] { return stack.os->pending_count() == before + s.files; }));

        vm->action(settings_id::cancel_all);
        ASSERT_TRUE(stack.wait_until([&] { return form->calls.back().rfind("show_message", 0) == 0; }));
        EXPECT_EQ(form->calls.back(), std::string("show_message ") + s.text);
        // Lifted before settling, so that later object requests are answered again.
        stack.store.modes.erase("object");
        ASSERT_TRUE(stack.settle());
        // The next batch downloads only its own folder's files.
        stack.store.containers[services_stack::user].clear();
    }
}

TEST_F(settings_screen, a_cancel_answer_after_the_screen_was_let_go_is_dropped) {
    vm->action(settings_id::cancel_all);
    // Drops what the click itself recorded, so any call found at the end came from the late
    // answer. The fixture still holds the form, which therefore outlives the viewmodel.
    form->calls.clear();
    vm.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(form->calls.empty());
}

TEST_F(settings_screen, opens_the_log_viewer_and_the_about_screen_above_itself) {
    vm->action(settings_id::view_log);
    vm->action(settings_id::about);
    ASSERT_EQ(form_view->opened.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<viewlog_viewmodel>(form_view->opened[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<about_viewmodel>(form_view->opened[1]), nullptr);
    // Both screens open through the form's own view; the main view is not told to replace
    // anything.
    EXPECT_TRUE(view->replaced.empty());
}

TEST_F(settings_screen, actions_before_the_form_is_bound_do_nothing) {
    auto unbound = std::make_shared<settings_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr,
                                                        view);
    // Loading without a view or a form must leave the viewmodel unbound, not fail.
    unbound->on_load(nullptr, nullptr);
    for (int id : {1, 2, 4, 5}) unbound->action(id);
    ASSERT_TRUE(stack.settle());
    // This view is shared with the screen that SetUp opened, so neither of the two may have called
    // it.
    EXPECT_TRUE(view->calls.empty());
    EXPECT_FALSE(stack.services->platform().logging_enabled());
}

}  // namespace
}  // namespace qv::test
