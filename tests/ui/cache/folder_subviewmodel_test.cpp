// The folder viewmodel's rows: the first listing, the row texts, and every
// change notification keeping the view's rows, the id lookups and the
// selection equal to the folder's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ui/cache/folder_fixture.h"

namespace qv::test {
namespace {

using folder_rows = folder_fixture;

std::vector<std::string> names_of(const std::vector<file_row>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    return names;
}

// A listing's file columns: remote files of these ids and sizes, no thumbnails.
FilesDetail remote_files(const std::vector<int>& ids, const std::vector<uint64_t>& sizes) {
    FilesDetail files;
    files.ids = ids;
    files.name_ids.assign(ids.size(), 0);
    files.sizes = sizes;
    files.percentages.assign(ids.size(), 0);
    files.states.assign(ids.size(), FileState::remote);
    files.thumbnails.resize(ids.size());
    return files;
}

TEST_F(folder_rows, the_first_listing_gives_folder_and_file_rows_with_their_texts) {
    stack.store.put(services_stack::user, "big.bin", std::string(1'050, 'x'));
    open({"notes.txt", "photos/cat.jpg", "docs/a.txt"});
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"docs", "photos"}));
    ASSERT_EQ(view->files.size(), 2u);
    EXPECT_EQ(view->files[0], (file_row{view->files[0].id, 0, false, "big.bin", "1.1 KB"}));
    EXPECT_EQ(view->files[1], (file_row{view->files[1].id, 0, false, "notes.txt", "20"}));
    EXPECT_EQ(vm->folder_id(), 0);
}

TEST_F(folder_rows, a_view_bound_before_the_listing_gets_empty_rows_then_the_listing_and_the_titles_follow) {
    stack.store.put(services_stack::user, "notes.txt", "x");
    ASSERT_TRUE(stack.sign_in());
    vm = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
    vm->on_load(form_view, form);
    EXPECT_EQ(form_view->calls, std::vector<std::string>{"set_title "});
    vm->set_view(view);
    EXPECT_EQ(view->calls, std::vector<std::string>{"on_contents_change 0 0"});
    bool loaded = false;
    vm->load_folder([&] { loaded = true; });
    ASSERT_TRUE(stack.wait_until([&] { return loaded; }));
    EXPECT_EQ(view->calls.back(), "on_contents_change 0 1");
    EXPECT_EQ(form_view->calls.back(), "set_title ");  // the root's own name is empty
    vm->on_load(form_view, form);
    EXPECT_EQ(form_view->title, "Directory");
}

TEST_F(folder_rows, nothing_reaches_a_view_before_one_is_bound) {
    stack.store.put(services_stack::user, "a.txt", "a");
    ASSERT_TRUE(stack.sign_in());
    vm = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
    bool loaded = false;
    vm->load_folder([&] { loaded = true; });
    ASSERT_TRUE(stack.wait_until([&] { return loaded; }));
    int a = -1;
    ASSERT_TRUE(stack.ask_model([&](model& m) {
        a = m.tree()->file_from_name(0, "a.txt");
        return a >= 0;
    }));
    vm->on_file_percentage_change(a, 40);
    vm->list_action(1, 0, 1);
    vm->on_file_insert(1000, 0, 5, 0, FileState::uploading, "b.txt", -1);
    vm->on_state_changes({1000}, {FileState::remote});
    vm->on_folder_insert(2000, 0, "new", -1);
    vm->on_folder_listing_failed();
    vm->preview_file(0);
    vm->set_view(view);
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_EQ(view->folder_names(), std::vector<std::string>{"new"});
    EXPECT_TRUE(view->files[1].selected);
    EXPECT_EQ(view->files[1].detail, "40 %");
    EXPECT_EQ(view->listing_failure, folder_subviewmodel::listing_failed_text);

    // A view that is let go hears nothing more.
    vm->set_view(nullptr);
    const size_t calls = view->calls.size();
    vm->on_file_delete(1000);
    EXPECT_EQ(view->calls.size(), calls);
}

TEST_F(folder_rows, a_listing_that_arrives_after_the_viewmodel_was_released_does_nothing) {
    ASSERT_TRUE(stack.sign_in());
    auto released = std::make_shared<folder_subviewmodel>(stack.ui, ScreenType::desktop, stack.services.get(), nullptr, 0);
    released->set_view(view);
    bool loaded = false;
    released->load_folder([&] { loaded = true; });
    // Wait, without pumping, until the model has answered; then drop the
    // viewmodel before the hop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stack.os->gui.size() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(stack.os->gui.size(), 0u);
    released.reset();
    ASSERT_TRUE(stack.settle());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(view->calls, std::vector<std::string>{"on_contents_change 0 0"});
}

// One change notification and the file rows it leaves, by name; the view's
// rows and texts must equal the viewmodel's rebuilt listing afterwards.
TEST_F(folder_rows, notifications_keep_rows_lookups_and_selection_in_step) {
    open({"b.txt", "d.txt", "f.txt"});
    const int b = file_id("b.txt"), d = file_id("d.txt"), f = file_id("f.txt");
    vm->set_selected(true, {}, {d});

    struct step {
        const char* what;
        std::function<void()> notify;
        std::vector<std::string> files;
        std::vector<bool> selected;
    };
    const std::vector<step> steps{
        {"insert before d", [&] { vm->on_file_insert(900, 7, 10, 0, FileState::uploading, "c.txt", d); },
         {"b.txt", "c.txt", "d.txt", "f.txt"}, {false, false, true, false}},
        {"insert an id already listed", [&] { vm->on_file_insert(d, 7, 10, 0, FileState::remote, "x.txt", -1); },
         {"b.txt", "c.txt", "d.txt", "f.txt"}, {false, false, true, false}},
        {"insert before an unlisted id", [&] { vm->on_file_insert(901, 7, 10, 0, FileState::uploading, "a.txt", 555); },
         {"a.txt", "b.txt", "c.txt", "d.txt", "f.txt"}, {false, false, false, true, false}},
        {"delete b", [&] { vm->on_file_delete(b); }, {"a.txt", "c.txt", "d.txt", "f.txt"}, {false, false, true, false}},
        {"delete an unlisted id", [&] { vm->on_file_delete(12345); }, {"a.txt", "c.txt", "d.txt", "f.txt"},
         {false, false, true, false}},
        {"delete the selected row", [&] { vm->on_file_delete(d); }, {"a.txt", "c.txt", "f.txt"}, {false, false, false}},
        {"rename f", [&] { vm->on_file_rename(f, 3, "g.txt"); }, {"a.txt", "c.txt", "g.txt"}, {false, false, false}},
    };
    for (const auto& s : steps) {
        s.notify();
        ASSERT_TRUE(stack.settle());  // removals reach the view at the next turn
        EXPECT_EQ(view->file_names(), s.files) << s.what;
        EXPECT_EQ(file_bits(), s.selected) << s.what;
    }
    EXPECT_EQ(vm->selected_file_count(), 0);

    // The lookups still find every row after the inserts and removals.
    vm->on_state_changes({f, 900, 901}, {FileState::downloaded, FileState::remote, FileState::deleting});
    EXPECT_EQ(view->calls.back(), "on_file_state_change 2:4 1:0 0:5");
    vm->on_file_percentage_change(900, 37);
    EXPECT_EQ(view->files[1].detail, "37 %");

    // What the view holds is what a fresh view would be sent.
    auto fresh = std::make_shared<recording_folder_view>();
    vm->set_view(fresh);
    EXPECT_EQ(fresh->files, view->files);
    EXPECT_EQ(fresh->folders, view->folders);

    vm->set_selected(true, {}, {901, f});
    EXPECT_EQ(file_bits(), (std::vector<bool>{true, false, true}));
}

TEST_F(folder_rows, folder_inserts_removals_and_renames_keep_the_folder_rows) {
    open({"b/x", "d/x"});
    const int b = folder_id("b"), d = folder_id("d");
    vm->set_selected(true, {d}, {});
    vm->on_folder_insert(800, 1, "c", d);
    vm->on_folder_insert(801, 1, "z", -1);
    vm->on_folder_insert(b, 1, "again", -1);
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"z", "b", "c", "d"}));
    vm->on_folder_delete(b);
    ASSERT_TRUE(stack.settle());
    vm->on_folder_rename(800, 2, "cc");
    EXPECT_EQ(view->folder_names(), (std::vector<std::string>{"z", "cc", "d"}));
    EXPECT_EQ(folder_bits(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(vm->selected_folder_count(), 1);
    vm->set_selected(false, {d, 801}, {});
    EXPECT_EQ(folder_bits(), (std::vector<bool>{false, false, false}));
}

// A batch delete: one notification per row, in any order, repeated and
// unlisted ids among them. Until the next turn the view still shows the rows
// and a click on a removed one does nothing; then they leave together, the
// view told from the highest row down, with lookups and selection in step.
TEST_F(folder_rows, removals_in_any_order_leave_together_with_rows_ids_and_selection_in_step) {
    open({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt", "p/x", "q/x", "r/x"});
    const int a = file_id("a.txt"), b = file_id("b.txt"), c = file_id("c.txt"), d = file_id("d.txt");
    const int e = file_id("e.txt"), f = file_id("f.txt"), g = file_id("g.txt"), h = file_id("h.txt");
    vm->set_selected(true, {folder_id("q")}, {c, e, g});
    const int p = folder_id("p"), r = folder_id("r");

    for (int id : {g, a, e, h, a, 12345}) vm->on_file_delete(id);
    vm->on_folder_delete(r);
    vm->on_folder_delete(p);
    EXPECT_EQ(view->calls, std::vector<std::string>{});
    EXPECT_EQ(vm->selected_file_count(), 1);
    EXPECT_EQ(vm->selected_folder_count(), 1);
    EXPECT_FALSE(vm->is_selected(1, 4));                // e, removed while selected
    vm->list_action(1, 0, list_gesture::toggle);        // a, removed
    EXPECT_FALSE(vm->is_selected(1, 0));
    EXPECT_TRUE(vm->thumbnail(0).empty());

    ASSERT_TRUE(stack.settle());
    EXPECT_EQ(view->calls, (std::vector<std::string>{"on_folder_remove 2", "on_folder_remove 0", "on_file_remove 7",
                                                     "on_file_remove 6", "on_file_remove 4", "on_file_remove 0"}));
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "f.txt"}));
    EXPECT_EQ(view->folder_names(), std::vector<std::string>{"q"});
    EXPECT_EQ(file_bits(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(folder_bits(), std::vector<bool>{true});

    // Every id finds its new row; the removed ones find none.
    vm->on_state_changes({b, f, g}, {FileState::downloaded, FileState::deleting, FileState::remote});
    EXPECT_EQ(view->calls.back(), "on_file_state_change 0:4 3:5");
    vm->on_file_percentage_change(d, 12);
    EXPECT_EQ(view->files[2].detail, "12 %");
    vm->set_selected(true, {}, {a, f});
    EXPECT_EQ(file_bits(), (std::vector<bool>{false, true, false, true}));

    // A removal and, in the same turn, an insert in front of the removed row:
    // the removal is applied first, so the insert goes first as for any id not listed.
    vm->on_file_delete(c);
    vm->on_file_insert(950, 9, 3, 0, FileState::uploading, "cc.txt", c);
    EXPECT_EQ(view->file_names(), (std::vector<std::string>{"cc.txt", "b.txt", "d.txt", "f.txt"}));
    EXPECT_EQ(vm->selected_file_count(), 1);
    ASSERT_TRUE(stack.settle());

    // A fresh view is sent the same rows (the selection the test set went to the viewmodel only).
    auto fresh = std::make_shared<recording_folder_view>();
    vm->set_view(fresh);
    const auto ids = [](const auto& rows) {
        std::vector<int> out;
        for (const auto& row : rows) out.push_back(row.id);
        return out;
    };
    EXPECT_EQ(fresh->file_names(), view->file_names());
    EXPECT_EQ(ids(fresh->files), ids(view->files));
    EXPECT_EQ(ids(fresh->folders), std::vector<int>{folder_id("q")});
}

TEST_F(folder_rows, state_changes_skip_unlisted_ids_and_report_an_empty_list_too) {
    open({"a", "b", "c"});
    const int a = file_id("a"), c = file_id("c");
    vm->on_state_changes({a, a + c + 100, c + 200}, {FileState::uploading, FileState::remote, FileState::remote});
    EXPECT_EQ(view->calls.back(), "on_file_state_change 0:2");
    vm->on_state_changes({}, {});
    EXPECT_EQ(view->calls.back(), "on_file_state_change");
    vm->on_state_changes({-5, c}, {FileState::remote, FileState::deleting});
    EXPECT_EQ(view->calls.back(), "on_file_state_change 2:5");
}

TEST_F(folder_rows, progress_shows_percentages_until_an_update_brings_the_size_back) {
    open({"a.bin"});
    const int a = file_id("a.bin");
    for (int p : {0, 37, 100}) {
        vm->on_file_percentage_change(a, p);
        EXPECT_EQ(view->files[0].detail, std::to_string(p) + " %");
    }
    vm->on_file_update(a, 0, 2'500'000, 100, FileState::downloaded, {1, 2, 3});
    EXPECT_EQ(view->files[0], (file_row{a, 4, false, "a.bin", "2.5 MB"}));
    EXPECT_EQ(vm->thumbnail(0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(vm->thumbnail(1).empty());
    EXPECT_TRUE(vm->thumbnail(-1).empty());
}

TEST_F(folder_rows, a_whole_listing_replaces_the_rows_and_clears_the_selection_and_a_listing_failure) {
    open({"a", "b"});
    vm->set_selected(true, {}, {file_id("a"), file_id("b")});
    vm->on_folder_listing_failed();
    EXPECT_EQ(view->listing_failure, "This folder could not be listed. Open it again to retry.");
    vm->on_folder_listing({}, remote_files({file_id("a"), file_id("b")}, {1, 2}), {}, {"a", "b"});
    EXPECT_EQ(file_bits(), (std::vector<bool>{false, false}));
    EXPECT_EQ(vm->selected_file_count(), 0);
    EXPECT_EQ(view->listing_failure, "");
    auto fresh = std::make_shared<recording_folder_view>();
    vm->set_view(fresh);
    EXPECT_EQ(fresh->listing_failure, "");
}

// The tree keeps the rows of a listing given again that stay, selected as
// they were: so does the viewmodel; a row that went takes its bit with it.
TEST_F(folder_rows, a_listing_given_again_keeps_the_selection_of_the_rows_that_stay) {
    open({"a", "b", "c"});
    vm->set_selected(true, {}, {file_id("a"), file_id("c")});
    vm->on_folder_listing({}, remote_files({file_id("b"), file_id("c")}, {2, 3}), {}, {"b", "c"});
    EXPECT_EQ(file_bits(), (std::vector<bool>{false, true}));
    EXPECT_EQ(vm->selected_file_count(), 1);
}

// The listing's thumbnails are kept by file id for the rows that have one:
// each stays with its row across a removal above it and goes with its row.
TEST_F(folder_rows, thumbnails_of_the_listing_stay_with_their_rows) {
    open({"a", "b", "c"});
    FilesDetail files;
    files.ids = {file_id("a"), file_id("b"), file_id("c")};
    files.name_ids = {0, 0, 0};
    files.sizes = {1, 2, 3};
    files.percentages = {0, 0, 0};
    files.states = {FileState::downloaded, FileState::downloaded, FileState::downloaded};
    files.thumbnails = {{7}, {}, {9, 9}};
    vm->on_folder_listing({}, files, {}, {"a", "b", "c"});
    EXPECT_EQ(vm->thumbnail(0), std::vector<uint8_t>{7});
    EXPECT_TRUE(vm->thumbnail(1).empty());
    EXPECT_EQ(vm->thumbnail(2), (std::vector<uint8_t>{9, 9}));
    vm->on_file_delete(file_id("a"));
    EXPECT_TRUE(vm->thumbnail(0).empty());  // marked removed
    ASSERT_TRUE(stack.settle());
    EXPECT_TRUE(vm->thumbnail(0).empty());
    EXPECT_EQ(vm->thumbnail(1), (std::vector<uint8_t>{9, 9}));
    vm->on_file_update(file_id("c"), 0, 3, 0, FileState::downloaded, {});
    EXPECT_TRUE(vm->thumbnail(1).empty());
}

TEST_F(folder_rows, model_changes_reach_the_rows_through_the_real_services) {
    open({"a.txt", "b.txt"});
    vm->set_selected(true, {}, {file_id("b.txt")});
    // The download's reply waits until the state change has been shown, so
    // the two notifications reach the rows in the model's order.
    stack.store.modes["object"] = http_reply::held;
    vm->action(5);  // download
    ASSERT_TRUE(stack.wait_until([&] { return view->files[1].state == 1 && stack.os->pending_count() == 1; }));
    stack.os->release_all();
    ASSERT_TRUE(stack.wait_until([&] { return view->files[1].state == 4; }));
    stack.store.modes.erase("object");
    EXPECT_EQ(view->files[1].detail, "16");
    EXPECT_EQ(view->files[0].state, 0);

    vm->set_selected(true, {}, {file_id("a.txt")});
    vm->action(6);  // delete
    ASSERT_TRUE(stack.wait_until([&] {
        return names_of(view->files) == std::vector<std::string>{"b.txt"};
    }));
    ASSERT_TRUE(stack.settle());
    auto fresh = std::make_shared<recording_folder_view>();
    vm->set_view(fresh);
    EXPECT_EQ(fresh->files, view->files);
}

using folder_rows_death = folder_rows;

TEST(folder_rows_death, a_state_list_shorter_than_its_ids_or_unsorted_ids_stop_the_program) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto vm = std::make_shared<folder_subviewmodel>(nullptr, ScreenType::desktop, nullptr, nullptr, 0);
    FilesDetail files;
    files.ids = {4, 9};
    files.name_ids = {0, 0};
    files.sizes = {1, 1};
    files.percentages = {0, 0};
    files.states = {FileState::remote, FileState::remote};
    files.thumbnails = {{}, {}};
    vm->on_folder_listing({}, files, {}, {"a", "b"});
    EXPECT_DEATH(vm->on_state_changes({4, 9}, {FileState::downloaded}), "states.size\\(\\) >= file_ids.size\\(\\)");
    EXPECT_DEATH(vm->on_state_changes({9, 4}, {FileState::remote, FileState::remote}),
                 "std::is_sorted\\(file_ids.begin\\(\\), file_ids.end\\(\\)\\)");
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

using folder_saves = folder_fixture;

TEST_F(folder_saves, a_save_that_cannot_write_some_files_tells_how_many_and_one_that_writes_all_tells_nothing) {
    open({"a.txt", "b.txt", "sub/c.txt"});
    stack.services->schedule_batch_download({0}, {});
    ASSERT_TRUE(stack.wait_until([&] {
        return stack.ask_model([](model& m) {
            for (int f = 0; f < m.tree()->file_count(); ++f)
                if (m.tree()->file_file_state(f) != FileState::downloaded) return false;
            return true;
        });
    }));
    temp_dir good;
    vm->save_all(good.path(), {0}, {});
    ASSERT_TRUE(stack.wait_until([&] { return file_exists(good.file("sub/c.txt")); }));
    temp_dir blocked;
    write_file(blocked.file("sub"), "a file where the folder would go");
    vm->save_all(blocked.path(), {0}, {});
    ASSERT_TRUE(stack.wait_until([&] { return !form->calls.empty(); }));
    EXPECT_EQ(form->calls, (std::vector<std::string>{"show_message One file of this save could not be written. The log names it."}));
    EXPECT_EQ(folder_subviewmodel::unwritten_files_text(3),
              "3 files of this save could not be written. The log names them.");
}

}  // namespace
}  // namespace qv::test
