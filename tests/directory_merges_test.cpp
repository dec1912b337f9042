// Merging the server's plain listing (sign-in) and folder listings into the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory.h"
#include "packed_listing.h"
#include "tree_snapshot.h"

namespace qv {
namespace {

int add_file(directory& d, int folder, const std::string& name, int64_t size, FileState state = FileState::remote) {
    int id = d.add_or_update_file(folder, name, {0, 0});
    d.update_file_size(id, size);
    d.update_file_hash(id, {1, 2});
    d.update_file_state(id, state);
    return id;
}

TEST(sign_in_merge, a_deep_path_creates_its_folders_and_file_and_hides_the_root) {
    directory d;
    d.hide_removed_files_and_folders({"a/b/c.txt"});
    int a = d.dir_from_name(0, "a");
    int b = d.dir_from_name(a, "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_FALSE(d.folder_hidden(a));
    EXPECT_FALSE(d.folder_hidden(b));
    EXPECT_TRUE(d.folder_hidden(0));
    int c = d.file_from_name(b, "c.txt");
    ASSERT_EQ(c, 0);
    file_info info = d.file(c);
    EXPECT_EQ(info.state, FileState::remote);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.hash, content_hash(0, 0));
    EXPECT_EQ(d.generation(), 1);  // two folders and a file appended, read once
}

TEST(sign_in_merge, unusual_paths_resolve_to_folders_only) {
    struct listing {
        std::vector<std::string> paths;
        std::vector<std::string> visible_top;  // visible folders under the root, by name
        int files;
    };
    const listing cases[] = {
        {{"a/"}, {"a"}, 0},
        {{"/x"}, {}, 0},
        {{"a//b"}, {"a"}, 0},
        {{"", "a/b/"}, {"a"}, 0},
        {{"x"}, {}, 1},
    };
    for (const listing& c : cases) {
        directory d;
        d.hide_removed_files_and_folders(c.paths);
        EXPECT_EQ(d.dir_names(d.list_directory_columns(0).name_ids), c.visible_top) << c.paths.back();
        EXPECT_EQ(d.file_count(), c.files) << c.paths.back();
    }
}

TEST(sign_in_merge, listed_files_revive_and_unlisted_ones_are_removed) {
    directory d;
    int a = d.add_folder(0, "a");
    int removed = add_file(d, a, "removed", 3, FileState::removed);
    int failed = add_file(d, a, "failed", 3, FileState::failed);
    int uploading = add_file(d, a, "uploading", 3, FileState::uploading);
    int downloaded = add_file(d, a, "downloaded", 3, FileState::downloaded);
    int deleting = add_file(d, a, "deleting", 3, FileState::deleting);
    int kept = add_file(d, a, "kept", 3, FileState::downloaded);
    int last = add_file(d, a, "last", 3);
    d.update_file_percentage(downloaded, 100);
    int before = d.generation();
    d.hide_removed_files_and_folders({"a/removed", "a/failed", "a/kept"});
    const std::pair<int, FileState> want[] = {
        {removed, FileState::remote},       {failed, FileState::remote},      {uploading, FileState::uploading},
        {downloaded, FileState::removed},   {deleting, FileState::removed},   {kept, FileState::downloaded},
        {last, FileState::removed},
    };
    for (const auto& [file, state] : want) EXPECT_EQ(d.file_file_state(file), state) << d.file_name(file);
    EXPECT_EQ(d.file_size(removed), 3u);          // revived files keep what they had
    EXPECT_EQ(d.file_percentage(downloaded), 100);  // removal keeps the columns
    EXPECT_EQ(d.generation(), before + 1);          // two revived and the removals, read once
    EXPECT_EQ(d.file_count(), 7);
}

TEST(sign_in_merge, a_vanished_folder_is_hidden_without_moving_generation) {
    directory d;
    int a = d.add_folder(0, "a");
    int gone = d.add_folder(0, "gone");
    add_file(d, a, "f", 1);
    int before = d.generation();
    d.hide_removed_files_and_folders({"a/f"});
    EXPECT_TRUE(d.folder_hidden(gone));
    EXPECT_FALSE(d.folder_hidden(a));
    EXPECT_EQ(d.generation(), before);
}

TEST(sign_in_merge, a_pseudo_folder_object_does_not_count_file_zero_as_listed) {
    directory d;
    int zero = add_file(d, 0, "first", 5);
    d.hide_removed_files_and_folders({"docs/"});
    EXPECT_EQ(d.file_file_state(zero), FileState::removed);
    seen_folders seen;
    EXPECT_EQ(d.add_or_update_file("docs/", seen), -1);
    EXPECT_EQ(d.add_or_update_file("//x", seen), -1);
}

TEST(sign_in_merge, an_empty_listing_hides_everything_and_removes_all_but_uploads) {
    directory d;
    int a = d.add_folder(0, "a");
    int up = add_file(d, a, "up", 1, FileState::uploading);
    int f = add_file(d, a, "f", 1);
    d.hide_removed_files_and_folders(std::vector<std::string>{});
    EXPECT_TRUE(d.folder_hidden(0));
    EXPECT_TRUE(d.folder_hidden(a));
    EXPECT_EQ(d.file_file_state(up), FileState::uploading);
    EXPECT_EQ(d.file_file_state(f), FileState::removed);
}

TEST(sign_in_merge, folders_created_by_the_merge_count_as_seen) {
    directory d;
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) paths.push_back("deep/" + std::to_string(i % 7) + "/" + std::to_string(i) + "/f");
    d.hide_removed_files_and_folders(paths);
    for (int f = 1; f < d.folder_count(); ++f) EXPECT_FALSE(d.folder_hidden(f)) << f;
    EXPECT_EQ(d.file_count(), 200);
    EXPECT_EQ(d.file_ids_with_state(FileState::remote).size(), 200u);
}

class listing_merge : public ::testing::Test {
protected:
    void SetUp() override {
        a = d.add_folder(0, "a");
        f = add_file(d, a, "f", 10);
    }
    directory d;
    int a = 0, f = 0;
};

TEST_F(listing_merge, unchanged_entries_report_nothing_and_keep_generation) {
    int before = d.generation();
    EXPECT_TRUE(d.update_paths({"a/f"}, {10}, {{1, 2}}).empty());
    EXPECT_EQ(d.generation(), before);
    EXPECT_TRUE(d.update_paths({}, {}, {}).empty());
    EXPECT_EQ(d.generation(), before);
}

TEST_F(listing_merge, a_changed_size_or_hash_reports_the_folder_and_its_parent) {
    int before = d.generation();
    EXPECT_EQ(d.update_paths({"a/f"}, {11}, {{1, 2}}), (std::vector<int>{0, a}));
    EXPECT_EQ(d.file_size(f), 11u);
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.update_paths({"a/f"}, {11}, {{1, 3}}), (std::vector<int>{0, a}));
    EXPECT_EQ(d.file_hash(f), content_hash(1, 3));
    EXPECT_EQ(d.update_paths({"a/f"}, {12}, {{4, 4}}), (std::vector<int>{0, a}));
    EXPECT_EQ(d.generation(), before + 2);  // read once after the two last merges
}

TEST_F(listing_merge, unknown_files_are_not_added_but_their_folders_are) {
    int files = d.file_count();
    EXPECT_TRUE(d.update_paths({"new/f.txt", "a/other"}, {5, 6}, {{1, 1}, {2, 2}}).empty());
    EXPECT_EQ(d.file_count(), files);
    int created = d.dir_from_name(0, "new");
    ASSERT_GT(created, 0);
    EXPECT_FALSE(d.folder_hidden(created));
    EXPECT_TRUE(d.folder_empty(created));
}

TEST_F(listing_merge, shows_the_root_again_after_the_sign_in_merge) {
    int x = add_file(d, 0, "x", 3);
    d.hide_removed_files_and_folders({"x", "a/f"});
    ASSERT_TRUE(d.folder_hidden(0));
    int before = d.generation();
    EXPECT_TRUE(d.update_paths({"x"}, {3}, {{1, 2}}).empty());
    EXPECT_FALSE(d.folder_hidden(0));
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.file_file_state(x), FileState::remote);
}

TEST_F(listing_merge, a_removed_file_gets_the_size_but_stays_removed) {
    d.update_file_state(f, FileState::removed);
    EXPECT_EQ(d.update_paths({"a/f"}, {99}, {{1, 2}}), (std::vector<int>{0, a}));
    EXPECT_EQ(d.file_size(f), 99u);
    EXPECT_EQ(d.file_file_state(f), FileState::removed);
}

// The sign-in's second walk, taking each file from the first walk's
// resolution, must leave the tree exactly as resolving every path again does,
// also after the edits the sign-in makes between the walks (a folder hidden
// again, a state put back) and for entries that name no file.
TEST(resolved_listing_merge, leaves_the_tree_as_resolving_every_path_again) {
    using edit = void (*)(directory&);
    const edit between[] = {
        [](directory&) {},
        [](directory& d) {
            d.hide_folder(d.dir_from_path("p"));
            d.hide_folder(d.dir_from_path("p/q"));
        },
        [](directory& d) { d.update_file_state(d.file_from_name(d.dir_from_path("p/q"), "b"), FileState::downloaded); },
    };
    const std::vector<std::string> paths = {"", "a//b", "p/", "p/q/", "p/q/a", "p/q/b", "p/r", "top", "z/"};
    for (size_t e = 0; e < std::size(between); ++e) {
        SCOPED_TRACE(e);
        packed_listing listing;
        for (size_t i = 0; i < paths.size(); ++i)
            listing.push_back(paths[i], static_cast<int64_t>(i) * 7, {i + 1, 3});
        directory looked_up, resolved_tree;
        for (directory* d : {&looked_up, &resolved_tree}) {
            add_file(*d, 0, "gone", 4, FileState::downloaded);
            add_file(*d, d->add_folder(0, "p"), "r", 7, FileState::downloaded);
        }
        looked_up.hide_removed_files_and_folders(listing);
        listed_files resolved;
        resolved_tree.hide_removed_files_and_folders(listing, resolved);
        EXPECT_EQ(static_cast<size_t>(resolved.size()), paths.size());
        between[e](looked_up);
        between[e](resolved_tree);
        EXPECT_EQ(resolved_tree.update_resolved_paths(listing, resolved), looked_up.update_paths(listing, {}));
        EXPECT_EQ(resolved_tree.generation(), looked_up.generation());
        EXPECT_EQ(write_snapshot(resolved_tree), write_snapshot(looked_up));
        for (int f = 0; f < looked_up.folder_count(); ++f)
            EXPECT_EQ(resolved_tree.folder_hidden(f), looked_up.folder_hidden(f)) << f;
    }
}

TEST(resolved_listing_merge, a_resolution_of_another_listing_is_not_used) {
    directory d;
    packed_listing listing;
    listing.push_back("a/f", 5, {1, 1});
    listed_files resolved;
    d.hide_removed_files_and_folders(listing, resolved);
    listing.push_back("a/g", 6, {2, 2});
    resolved.push_back(1);
    resolved.push_back(1);
    d.update_resolved_paths(listing, resolved);
    EXPECT_EQ(d.file_size(0), 5u);  // looked up by name: "a/g" is not in the tree
}

TEST(find_file_name, resolves_folders_and_returns_the_rest_as_the_name) {
    directory d;
    auto [folder, name] = d.find_file_name("a/b/c d.txt");
    EXPECT_EQ(d.path_from_dir(folder), "a/b");
    EXPECT_EQ(name, "c d.txt");
    EXPECT_EQ(d.find_file_name("top.txt"), std::make_pair(0, std::string("top.txt")));
    EXPECT_EQ(d.find_file_name("a/b/"), std::make_pair(folder, std::string()));
    int generation = d.generation();
    d.hide_folder(folder);
    d.find_file_name("a/b/x");
    EXPECT_FALSE(d.folder_hidden(folder));
    EXPECT_EQ(d.generation(), generation + 1);  // only the hide; showing moves nothing
}

}  // namespace
}  // namespace qv
