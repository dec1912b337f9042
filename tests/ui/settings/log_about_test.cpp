// The log viewer and the about screen: the log as it was at opening, the
// clipboard getting the log as it is at the click, and the version line.
#include <gtest/gtest.h>

#include <string>

#include "support/recording_views.h"
#include "support/services_stack.h"
#include "ui/settings/about_viewmodel.h"
#include "ui/settings/viewlog_viewmodel.h"

namespace qv::test {
namespace {

// Opens the log viewer and the about screen over real services and reads what the recording form
// and views were given. The fields are checked first as plain descriptions, then render() binds a
// form and the screen fills it. The viewer reads the log twice, once for its label when it is
// bound and again for the clipboard at each click, so the two texts can differ.
struct log_screens : ::testing::Test {
    services_stack stack{true};
    std::shared_ptr<recording_view> view = std::make_shared<recording_view>();
};

TEST_F(log_screens, the_log_viewer_shows_the_log_of_its_opening_and_copies_the_current_one) {
    stack.services->platform().append_log("first entry\n");
    auto vm = std::make_shared<viewlog_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), view);
    // The label's text is still empty here although the log has an entry; the log is filled in
    // when the form is bound.
    const auto fields = vm->fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].id, 1);
    EXPECT_EQ(fields[0].kind, FieldKind::button);
    EXPECT_EQ(fields[0].text, "Copy to Clipboard");
    EXPECT_EQ(fields[0].size, field_size::normal);
    EXPECT_EQ(fields[0].align, field_align::centre);
    EXPECT_EQ(fields[1].id, 2);
    EXPECT_EQ(fields[1].kind, FieldKind::label);
    EXPECT_EQ(fields[1].subtype, FieldSubtype::multiline);  // shown in a view that scrolls
    EXPECT_EQ(fields[1].text, "");
    EXPECT_EQ(fields[1].row, 1);
    EXPECT_EQ(fields[1].size, field_size::small);
    EXPECT_EQ(fields[1].align, field_align::left);
    EXPECT_FALSE(vm->reserved_flag_7());

    auto rendered = render(*vm);
    EXPECT_EQ(rendered.form_view->title, "Log");
    EXPECT_EQ(rendered.form->values[2], "first entry\n");
    EXPECT_TRUE(rendered.form->is_enabled(1));
    // The viewer writes no entry of its own.
    EXPECT_EQ(stack.services->platform().log_text(), "first entry\n");

    stack.services->platform().append_log("second entry\n");
    vm->action(1);
    EXPECT_EQ(rendered.form->values[2], "first entry\n");  // not updated while open
    // The copy is made within the action, so nothing has to be pumped before the clipboard is
    // read.
    ASSERT_EQ(view->clipboard.size(), 1u);
    EXPECT_EQ(view->clipboard[0], "first entry\nsecond entry\n");
}

TEST_F(log_screens, an_empty_log_shows_an_empty_label_and_copies_an_empty_text) {
    // A second stack beside the fixture's own, which has logging on. Only the fixture's view is
    // shared, to receive the clipboard text.
    services_stack quiet;  // logging off
    auto vm = std::make_shared<viewlog_viewmodel>(quiet.ui, ScreenType::desktop, quiet.services.get(), view);
    auto rendered = render(*vm);
    EXPECT_EQ(rendered.form->values[2], "");
    vm->action(1);
    // An empty log is still copied: the clipboard gets one entry, and that entry is empty.
    ASSERT_EQ(view->clipboard.size(), 1u);
    EXPECT_EQ(view->clipboard[0], "");
}

TEST_F(log_screens, the_about_screen_shows_the_version_and_cancel_closes_it) {
    auto vm = std::make_shared<about_viewmodel>(stack.ui, ScreenType::desktop, stack.services.get());
    const auto fields = vm->fields();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].text, "Zelvo offers the best free cloud file, photo, video and more storage.");
    EXPECT_EQ(fields[0].width, -500);
    EXPECT_EQ(fields[1].text, "Version 0.9.14");
    EXPECT_EQ(fields[1].width, -400);
    EXPECT_EQ(fields[2].id, 1);
    EXPECT_EQ(fields[2].text, "Cancel");
    EXPECT_EQ(fields[2].kind, FieldKind::button);
    EXPECT_FALSE(fields[2].required);  // closes without validation
    EXPECT_EQ(fields[2].width, -300);
    for (const auto& field : fields) {
        EXPECT_EQ(field.size, field_size::normal);
        EXPECT_EQ(field.align, field_align::centre);
    }

    // The same id closes the form further down, once render() has bound one.
    vm->action(1);  // unbound: nothing
    auto rendered = render(*vm);
    EXPECT_EQ(rendered.form_view->title, "About");
    // Opening this screen writes a log entry, unlike opening the viewer. The entry is kept only
    // because the fixture's stack has logging on.
    EXPECT_NE(stack.services->platform().log_text().find("onload"), std::string::npos);
    vm->action(1);
    EXPECT_TRUE(rendered.form->closed);
}

}  // namespace
}  // namespace qv::test
