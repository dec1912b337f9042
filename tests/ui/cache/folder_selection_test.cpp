// The folder viewmodel's selection, gestures, enable updates and actions,
// against the real services over the fake store.
#include <gtest/gtest.h>

#include "ui/cache/create_folder_viewmodel.h"
#include "ui/cache/folder_fixture.h"
#include "ui/cache/rename_viewmodels.h"

namespace qv::test {
namespace {

using folder_selection = folder_fixture;

// Folders d1, d2 and files f1.txt, f2.txt, f3.txt.
const std::vector<std::string> objects{"d1/x", "d2/x", "f1.txt", "f2.txt", "f3.txt"};

// Picks the form's "set_enabled" records out of everything it was called with, in call order, so
// other form calls cannot upset the comparison. A match at position 0 is what makes rfind a prefix
// test here.
std::vector<std::string> enable_calls(const recording_form& form) {
    std::vector<std::string> calls;
    for (const auto& call : form.calls)
        if (call.rfind("set_enabled", 0) == 0) calls.push_back(call);
    return calls;
}

// Runs one table of gestures against a single viewmodel. The steps build on each other: every step
// starts from the selection the previous one left, so inserting or reordering a step changes the
// expected calls after it.
TEST_F(folder_selection, toggles_report_each_row_and_enable_updates_follow_the_selected_count) {
    open(objects);
    struct step {
        int kind, row, gesture;
        std::vector<std::string> view_calls;
        std::vector<std::string> enables;
    };
    // Kind 1 is a file row and kind 0 a folder row, and the trailing notes give the selected count
    // across both kinds. The form hears about a change only when the count moves between none, one
    // and several: 1 -> 2 sends "set_enabled 3 true", while 2 -> 3, 3 -> 4 and back down to 2 send
    // nothing. Gesture 0 toggles in these steps because something is already selected when it
    // arrives.
    const std::vector<step> steps{
        {1, 0, 1, {"set_file_selected 0 true"}, {"set_enabled 4 true"}},      // 0 -> 1
        {0, 1, 0, {"set_folder_selected 1 true"}, {"set_enabled 3 true"}},    // 1 -> 2, a plain activation toggles
        {1, 2, 1, {"set_file_selected 2 true"}, {}},                          // 2 -> 3
        {1, 1, 1, {"set_file_selected 1 true"}, {}},                          // 3 -> 4
        {1, 1, 1, {"set_file_selected 1 false"}, {}},                         // 4 -> 3
        {1, 2, 1, {"set_file_selected 2 false"}, {}},                         // 3 -> 2
        {0, 1, 1, {"set_folder_selected 1 false"}, {"set_enabled 4 true"}},   // 2 -> 1
        {1, 0, 0, {"set_file_selected 0 false"}, {"set_enabled 3 false"}},    // 1 -> 0
        {1, 0, 2, {}, {}},                                                    // unknown gestures
        {1, 0, -1, {}, {}},
        {2, 0, 1, {}, {}},  // unknown kind
        {1, 3, 1, {}, {}},  // out of range
        {0, -1, 1, {}, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        // Both recordings are emptied first so that the comparisons below see this step's calls
        // and not the sum of all steps.
        view->calls.clear();
        form->calls.clear();
        const step& s = steps[i];
        vm->list_action(s.kind, s.row, s.gesture);
        EXPECT_EQ(view->calls, s.view_calls) << "step " << i;
        EXPECT_EQ(enable_calls(*form), s.enables) << "step " << i;
    }
    EXPECT_EQ(vm->selected_file_count() + vm->selected_folder_count(), 0);
    // Asking about an unknown kind or a row past the end answers false instead of failing.
    EXPECT_FALSE(vm->is_selected(2, 0));
    EXPECT_FALSE(vm->is_selected(1, 99));
}

// Gesture 0 depends on state: with an empty selection it opens a folder, previews a file in state
// 4, or selects a file that is not downloaded. The test therefore has to bring the selection back
// to empty before each activation that should open something.
TEST_F(folder_selection, a_plain_activation_with_nothing_selected_opens_a_folder_or_previews_a_downloaded_file) {
    open(objects);
    vm->list_action(0, row_of_folder("d2"), 0);
    ASSERT_EQ(view->shown_folders.size(), 1u);
    EXPECT_EQ(view->shown_folders[0]->folder_id(), folder_id("d2"));
    EXPECT_EQ(vm->selected_folder_count(), 0);

    // A file that is not downloaded is selected instead.
    vm->list_action(1, 0, 0);
    EXPECT_TRUE(vm->is_selected(1, 0));
    // Takes f1.txt out of the selection again. Left in, it would join the download below, and the
    // wait for exactly one pending reply would not be met.
    vm->list_action(1, 0, 1);

    // Holding the reply keeps the download in progress long enough to observe state 1. Released at
    // once, the row could reach state 4 before the wait looked at it.
    stack.store.modes["object"] = http_reply::held;
    vm->set_selected(true, {}, {file_id("f2.txt")});
    vm->action(5);
    ASSERT_TRUE(stack.wait_until([&] { return view->files[1].state == 1 && stack.os->pending_count() == 1; }));
    stack.os->release_all();
    // The mode stays in force until it is erased, so it is removed once the held reply has been
    // let go.
    stack.store.modes.erase("object");
    ASSERT_TRUE(stack.wait_until([&] { return view->files[1].state == 4; }));
    view->calls.clear();
    vm->list_action(1, 1, 0);
    ASSERT_TRUE(stack.wait_until([&] { return !view->previews.empty(); }));
    EXPECT_EQ(view->previews[0].kind, "text");
    EXPECT_EQ(view->previews[0].name, "f2.txt");
    EXPECT_NE(view->previews[0].viewmodel, nullptr);
    EXPECT_EQ(vm->selected_file_count(), 0);

    // preview_file asks the view directly, without a preview viewmodel.
    vm->preview_file(1);
    ASSERT_TRUE(stack.wait_until([&] { return view->previews.size() == 2; }));
    EXPECT_EQ(view->previews[1].viewmodel, nullptr);
    EXPECT_EQ(view->previews[1].path, view->previews[0].path);
    // Row 0 is still not downloaded and row 7 does not exist, so neither call may add a preview.
    // Settling before the count gives a wrongly started one time to show up.
    vm->preview_file(0);  // not downloaded
    vm->preview_file(7);
    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(view->previews.size(), 2u);
    // A preview viewmodel holds its folder view; the view lets it go when the
    // preview closes, as this one does now.
    view->previews.clear();
}

// The root holds just d1 here, so folder row 0 is d1. The child viewmodel handed to the view gets
// its own recording view, and its rows arrive without the test calling load_folder on it.
TEST_F(folder_selection, the_child_folder_opened_by_a_gesture_lists_its_own_rows) {
    open({"d1/inner.txt", "d1/sub/x"});
    vm->list_action(0, 0, 0);
    ASSERT_EQ(view->shown_folders.size(), 1u);
    auto child_view = std::make_shared<recording_folder_view>();
    view->shown_folders[0]->set_view(child_view);
    ASSERT_TRUE(stack.wait_until([&] { return child_view->files.size() == 1; }));
    EXPECT_EQ(child_view->file_names(), std::vector<std::string>{"inner.txt"});
    EXPECT_EQ(child_view->folder_names(), std::vector<std::string>{"sub"});

    auto combined = vm->child_viewmodel(folder_id("d1"));
    EXPECT_EQ(combined->as_folder_viewmodel()->folder_id(), folder_id("d1"));
    EXPECT_NE(combined->as_form_viewmodel(), nullptr);
    // This viewmodel lives on the stack with no shared_ptr owning it, so the calls that need
    // shared ownership of it throw. Viewmodels must be created with make_shared.
    folder_subviewmodel unowned(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
    EXPECT_THROW(unowned.as_folder_viewmodel(), std::bad_weak_ptr);
    EXPECT_THROW(unowned.load_folder({}), std::bad_weak_ptr);
}

// The ids 9999 and -4 match no row and are skipped, and the file ids may come in any order. The
// second round repeats the same call and must leave the same bits and counts, not counting rows
// twice.
TEST_F(folder_selection, set_selected_selects_the_listed_ids_only_and_is_idempotent) {
    open(objects);
    for (int round = 0; round < 2; ++round) {
        vm->set_selected(true, {folder_id("d2"), 9999}, {file_id("f3.txt"), -4, file_id("f1.txt")});
        EXPECT_EQ(file_bits(), (std::vector<bool>{true, false, true}));
        EXPECT_EQ(folder_bits(), (std::vector<bool>{false, true}));
        EXPECT_EQ(vm->selected_file_count(), 2);
        EXPECT_EQ(vm->selected_folder_count(), 1);
    }
    // set_selected changes the viewmodel alone and tells neither view nor form. Other tests rely
    // on this to set up a selection without adding recorded calls.
    EXPECT_TRUE(view->calls.empty());
    EXPECT_TRUE(form->calls.empty());
}

TEST_F(folder_selection, select_all_then_deselect_all_reports_every_row) {
    open(objects);
    vm->action(2);
    EXPECT_EQ(vm->selected_file_count(), 3);
    EXPECT_EQ(vm->selected_folder_count(), 2);
    vm->action(1);
    // Selecting everything is one call without rows, while deselecting names the rows that
    // changed, folders first and then files. The form gets one update for each jump, 0 -> 5 and 5
    // -> 0, not one per row.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"select_all", "update_selection 0,1 0,1,2"}));
    EXPECT_EQ(enable_calls(*form), (std::vector<std::string>{"set_enabled 3 true", "set_enabled 3 false"}));
    EXPECT_EQ(vm->selected_file_count() + vm->selected_folder_count(), 0);
    vm->action(1);  // nothing selected: the view hears nothing
    EXPECT_EQ(view->calls.size(), 2u);
}

TEST_F(folder_selection, download_and_delete_act_on_the_selection_and_clear_it) {
    open(objects);
    vm->action(5);  // nothing selected
    vm->action(6);
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(enable_calls(*form).empty());
    EXPECT_EQ(view->calls, std::vector<std::string>{});

    stack.store.modes["object"] = http_reply::held;
    vm->set_selected(true, {folder_id("d1")}, {file_id("f3.txt"), file_id("f1.txt")});
    vm->action(5);
    // The selection is already empty when action returns, before the test pumps any answer.
    EXPECT_EQ(vm->selected_file_count() + vm->selected_folder_count(), 0);
    EXPECT_EQ(enable_calls(*form), std::vector<std::string>{"set_enabled 3 false"});
    // Rows 0 and 2 are f1.txt and f3.txt. The folder d1 adds the object d1/x, which has no row in
    // this view, so it shows up only in the count of three pending replies.
    ASSERT_TRUE(stack.wait_until([&] { return view->files[0].state == 1 && view->files[2].state == 1; }));
    ASSERT_TRUE(stack.wait_until([&] { return stack.os->pending_count() == 3; }));  // d1/x too
    stack.os->release_all();
    stack.store.modes.erase("object");
    ASSERT_TRUE(stack.wait_until([&] { return view->files[0].state == 4 && view->files[2].state == 4; }));
    ASSERT_TRUE(stack.settle());
    // f2.txt was not selected, so its state must not have moved.
    EXPECT_EQ(view->files[1].state, 0);

    vm->set_selected(true, {folder_id("d2")}, {file_id("f2.txt")});
    vm->action(6);
    ASSERT_TRUE(stack.wait_until([&] { return view->files.size() == 2 && view->folders.size() == 1; }));
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"f1.txt", "f3.txt"}));
    EXPECT_EQ(view->folder_names(), std::vector<std::string>{"d1"});
}

// A single selected file wins over a single selected folder; the folder is taken when the number
// of files is not one. With d1, d2, f1.txt and f3.txt selected neither kind is single, so no form
// opens and the selection stays as it was.
TEST_F(folder_selection, rename_opens_the_form_for_the_single_selected_file_or_else_folder) {
    open(objects);
    struct rename_case {
        std::vector<std::string> folders, files;
        const char* form_title;    // "" when no form opens
        const char* current_name;
        // Only the row being renamed loses its selection. In the first case f2.txt is deselected
        // and d1 stays selected.
        std::vector<bool> files_after, folders_after;
    };
    const std::vector<rename_case> cases{
        {{"d1"}, {"f2.txt"}, "Rename File", "f2.txt", {false, false, false}, {true, false}},
        {{"d2"}, {"f1.txt", "f3.txt"}, "Rename Folder", "d2", {true, false, true}, {false, false}},
        {{"d1", "d2"}, {"f1.txt", "f3.txt"}, "", "", {true, false, true}, {true, true}},
        {{}, {}, "", "", {false, false, false}, {false, false}},
    };
    for (const auto& c : cases) {
        std::vector<int> folder_ids, file_ids;
        for (const auto& name : c.folders) folder_ids.push_back(folder_id(name));
        for (const auto& name : c.files) file_ids.push_back(file_id(name));
        vm->set_selected(true, folder_ids, file_ids);
        form_view->opened.clear();
        form->calls.clear();
        vm->action(7);
        if (*c.form_title) {
            ASSERT_EQ(form_view->opened.size(), 1u) << c.form_title;
            auto rename_view = std::make_shared<recording_form_view>();
            auto rename_form = std::make_shared<recording_form>();
            // The rename form is loaded into recorders of its own, so its title and field values
            // stay apart from the calls made on the folder's form.
            form_view->opened[0]->on_load(rename_view, rename_form);
            EXPECT_EQ(rename_view->title, c.form_title);
            EXPECT_EQ(rename_form->values[3], c.current_name);
            EXPECT_EQ(enable_calls(*form), std::vector<std::string>{"set_enabled 3 false"});
        } else {
            EXPECT_TRUE(form_view->opened.empty());
            EXPECT_TRUE(enable_calls(*form).empty());
        }
        EXPECT_EQ(file_bits(), c.files_after) << c.form_title;
        EXPECT_EQ(folder_bits(), c.folders_after) << c.form_title;
        // set_selected with true adds to what is selected, so rows left over from this case would
        // change the counts that the next case chooses by.
        vm->set_selected(false, {folder_id("d1"), folder_id("d2")},
                         {file_id("f1.txt"), file_id("f2.txt"), file_id("f3.txt")});
    }
}

TEST_F(folder_selection, create_folder_opens_its_form_and_actions_need_a_bound_form_and_view) {
    open(objects);
    vm->action(8);
    ASSERT_EQ(form_view->opened.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<create_folder_viewmodel>(form_view->opened[0]), nullptr);

    // This viewmodel gets a view but never an on_load, so it has no form to work with. The count
    // of opened forms must stay at the one from above.
    auto unbound = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
    unbound->set_view(view);
    unbound->action(2);
    unbound->action(8);
    EXPECT_EQ(unbound->selected_file_count(), 0);
    EXPECT_EQ(form_view->opened.size(), 1u);
}

TEST_F(folder_selection, uploads_are_forwarded_into_the_listed_folder) {
    open({"d1/x"}, "d1");
    const std::string local = stack.dir.path() + "/local.txt";
    bool written = false;
    stack.os->file_writeall(local, {'h', 'i'}, std::make_shared<lambda_bool_result>([&](bool ok) { written = ok; }));
    // The upload reads this local file, so the write has to finish first.
    ASSERT_TRUE(stack.wait_until([&] { return written; }));
    vm->file_upload("up.txt", local, {});
    ASSERT_TRUE(stack.wait_until([&] { return view->file_names() == std::vector<std::string>{"up.txt", "x"}; }));
    ASSERT_TRUE(stack.settle());
    // The viewmodel was given the bare name "up.txt"; the key in the store carries the listed
    // folder's path in front. The check comes after settling because a row in the view does not by
    // itself show that the object has reached the store.
    EXPECT_EQ(stack.store.containers[services_stack::user].count("d1/up.txt"), 1u);
}

}  // namespace
}  // namespace qv::test
