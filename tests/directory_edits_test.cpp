// Edits of the tree cache: marks, resets, deletes, copies and batching lists.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "directory.h"

namespace qv {
namespace {

// Builds a file through the public setters, so setup itself can raise the generation; tests read
// their starting generation after it. The default hash counts as known, which makes a plain
// non-empty file eligible for download.
int add_file(directory& d, int folder, const std::string& name, int64_t size, FileState state = FileState::remote,
             content_hash hash = {9, 9}) {
    int id = d.add_or_update_file(folder, name, {0, 0});
    d.update_file_size(id, size);
    d.update_file_hash(id, hash);
    d.update_file_state(id, state);
    return id;
}

// The states of all files in id order, removed ones included, since ids run from 0 to file_count()
// - 1.
std::vector<FileState> states(const directory& d) {
    std::vector<int> all;
    for (int f = 0; f < d.file_count(); ++f) all.push_back(f);
    return d.states_for_file_ids(all);
}

// Each row after the first breaks one condition of the first: no size, an unknown hash, or a state
// other than remote. {1, 0} counts as a known hash while {0, 7} does not, so the first half
// decides.
TEST(directory_marks, download_takes_remote_files_with_a_size_and_a_known_hash) {
    directory d;
    int a = d.add_folder(0, "a");
    struct row {
        int64_t size;
        FileState state;
        content_hash hash;
        bool marked;
    };
    const row rows[] = {
        {5, FileState::remote, {1, 0}, true},      {0, FileState::remote, {1, 0}, false},
        {5, FileState::remote, {0, 7}, false},     {5, FileState::downloaded, {1, 0}, false},
        {5, FileState::uploading, {1, 0}, false},  {5, FileState::failed, {1, 0}, false},
    };
    // Takes the expected ids from the table itself. Files are added in row order to an empty tree,
    // so row i has id i, which the last loop relies on; only file 0 is expected.
    std::vector<int> want;
    for (const row& r : rows) {
        int f = add_file(d, a, "f" + std::to_string(d.file_count()), r.size, r.state, r.hash);
        if (r.marked) want.push_back(f);
    }
    int before = d.generation();
    expand_result got = d.mark_for_download({a}, {});
    EXPECT_EQ(got.files, want);
    EXPECT_EQ(got.folders, std::vector<int>{a});
    // One step for the whole mark, however many files it takes.
    EXPECT_EQ(d.generation(), before + 1);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(d.file_file_state(static_cast<int>(i)), rows[i].marked ? FileState::downloading : rows[i].state) << i;
}

// One file fails for its zero size, the other for its unknown hash. The folder is not reported
// either, so a folder that was asked for appears in the result only when something in it was
// marked.
TEST(directory_marks, nothing_eligible_changes_nothing) {
    directory d;
    int a = d.add_folder(0, "a");
    add_file(d, a, "empty", 0);
    add_file(d, a, "unknown", 4, FileState::remote, {0, 0});
    int before = d.generation();
    expand_result got = d.mark_for_download({a}, {});
    EXPECT_TRUE(got.files.empty());
    EXPECT_TRUE(got.folders.empty());
    EXPECT_EQ(d.generation(), before);
    EXPECT_EQ(states(d), (std::vector<FileState>{FileState::remote, FileState::remote}));
}

// Unlike a download mark, this one needs no content to fetch, so downloaded files are taken as
// well. Files already being transferred or deleted, failed or removed keep their state.
TEST(directory_marks, delete_takes_remote_and_downloaded_files_and_skips_hidden_folders) {
    directory d;
    int a = d.add_folder(0, "a");
    int hidden = d.add_folder(a, "h");
    d.hide_folder(hidden);
    const FileState in_a[] = {FileState::remote,    FileState::downloading, FileState::uploading, FileState::failed,
                              FileState::downloaded, FileState::deleting,    FileState::removed};
    // Adds the files in array order as ids 0 to 6, so the expected 0 and 4 are the remote and the
    // downloaded one.
    for (FileState s : in_a) add_file(d, a, "f" + std::to_string(static_cast<int>(s)), 1, s);
    // Remote and therefore eligible by itself; only its hidden folder keeps it out of the result.
    int under_hidden = add_file(d, hidden, "x", 1);
    expand_result got = d.mark_for_delete({a}, {});
    EXPECT_EQ(got.files, (std::vector<int>{0, 4}));
    EXPECT_EQ(d.file_file_state(0), FileState::deleting);
    EXPECT_EQ(d.file_file_state(4), FileState::deleting);
    EXPECT_EQ(d.file_file_state(under_hidden), FileState::remote);
    EXPECT_EQ(d.file_file_state(1), FileState::downloading);
}

// The two resets cover different transfers: downloading files go back to remote with their
// percentage at 0, while uploading files become removed. Each returns the ids it changed, in
// ascending order.
TEST(directory_resets, return_the_files_reset_and_raise_generation_only_then) {
    directory d;
    int up = add_file(d, 0, "up", 1, FileState::uploading);
    int down1 = add_file(d, 0, "down1", 1, FileState::downloading);
    add_file(d, 0, "plain", 1);
    int down2 = add_file(d, 0, "down2", 1, FileState::downloading);
    d.update_file_percentage(down1, 40);
    int before = d.generation();
    EXPECT_EQ(d.reset_active_states(), (std::vector<int>{down1, down2}));
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.file_file_state(down1), FileState::remote);
    EXPECT_EQ(d.file_percentage(down1), 0);
    // Nothing is downloading any more, so the second call returns no ids and leaves the generation
    // alone. The uploading file is still untouched at this point.
    EXPECT_TRUE(d.reset_active_states().empty());
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.reset_upload_states(), std::vector<int>{up});
    EXPECT_EQ(d.file_file_state(up), FileState::removed);
}

// The return value of update_file_state tells whether the state changed: setting the present state
// gives false, just as an unknown id does. Both sides of the id range are tried, -1 and
// file_count(), the first id not in use.
TEST(directory_setters, ignore_unknown_ids_and_raise_generation_once_for_what_they_changed) {
    directory d;
    int f = add_file(d, 0, "f", 1);
    int before = d.generation();
    EXPECT_FALSE(d.update_file_state(f, FileState::remote));
    EXPECT_FALSE(d.update_file_state(d.file_count(), FileState::removed));
    EXPECT_FALSE(d.update_file_state(-1, FileState::removed));
    EXPECT_TRUE(d.update_file_state(f, FileState::downloaded));
    d.update_file_size(d.file_count(), 5);
    d.update_file_percentage(d.file_count(), 5);
    d.update_file_hash(d.file_count(), {1, 1});
    // More than 32 bits can hold: cut to 32 bits, 5000000000 would come back as 705032704.
    d.update_file_size(f, 5000000000LL);
    d.update_file_percentage(f, 100);
    EXPECT_EQ(d.file_size(f), 5000000000u);
    EXPECT_EQ(d.file_percentage(f), 100);
    // The state changed as well, yet the expected step is one: changes made between two readings
    // of the generation count together.
    EXPECT_EQ(d.generation(), before + 1);  // the size; the percentage is progress
    // A setter given an unknown id must not append a file for it.
    EXPECT_EQ(d.file_count(), 1);
}

// A hidden folder keeps its id and its name, so adding the name again brings the same folder back
// instead of making a second one. Showing it is a change and raises the generation; adding a
// visible folder is not.
TEST(directory_folders, add_folder_reuses_and_shows_a_folder_of_the_same_name) {
    directory d;
    int g0 = d.generation();
    int a = d.add_folder(0, "a");
    EXPECT_EQ(d.generation(), g0 + 1);
    d.hide_folder(a);
    EXPECT_EQ(d.generation(), g0 + 2);
    d.hide_folder(a);
    EXPECT_EQ(d.generation(), g0 + 2);  // already hidden: nothing changed
    EXPECT_EQ(d.add_folder(0, "a"), a);
    EXPECT_FALSE(d.folder_hidden(a));
    EXPECT_EQ(d.generation(), g0 + 3);
    EXPECT_EQ(d.add_folder(0, "a"), a);
    EXPECT_EQ(d.generation(), g0 + 3);  // visible already
    // The root and "a", although "a" was added three times.
    EXPECT_EQ(d.folder_count(), 2);
    EXPECT_EQ(d.folder_parent(a), 0);
    // The root is its own parent, so a walk upward must stop at 0 and not wait for -1, which is
    // the answer for unknown ids.
    EXPECT_EQ(d.folder_parent(0), 0);
    EXPECT_EQ(d.folder_parent(2), -1);
    EXPECT_EQ(d.folder_parent(-1), -1);
}

// "f" is all that the chain a/b/c holds, so its delete empties c, then b, then a. The return value
// is the topmost folder hidden, here a, which tells the caller where the visible tree changed.
TEST(directory_deletes, deleting_the_last_file_hides_the_folders_it_empties) {
    directory d;
    int a = d.add_folder(0, "a");
    int b = d.add_folder(a, "b");
    int c = d.add_folder(b, "c");
    int f = add_file(d, c, "f", 1);
    // Keeps the root from becoming empty, so the upward hiding has a folder to stop at.
    add_file(d, 0, "keeps-root-busy", 1);
    int before = d.generation();
    EXPECT_EQ(d.delete_file(f), a);
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_TRUE(d.folder_hidden(a) && d.folder_hidden(b) && d.folder_hidden(c));
    EXPECT_FALSE(d.folder_hidden(0));
    // The file is already removed: -1 and no change, the same answer as for an id that does not
    // exist.
    EXPECT_EQ(d.delete_file(f), -1);
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.delete_file(d.file_count()), -1);
}

// In each case deleting "f" empties c, and what the case put beside c decides whether b goes too.
// Content that shows keeps b visible, even a file of zero length; a removed file or a hidden
// folder counts as nothing.
TEST(directory_deletes, upward_hiding_stops_at_a_folder_that_still_shows_something) {
    struct keeper {
        const char* what;
        std::function<void(directory&, int b)> add;
        int hidden_top;  // 0: only c hidden, 1: b too
    };
    const keeper cases[] = {
        {"visible sibling folder", [](directory& d, int b) { d.add_folder(b, "sibling"); }, 0},
        {"named zero-length file", [](directory& d, int b) { add_file(d, b, "empty.txt", 0); }, 0},
        {"uploading file", [](directory& d, int b) { add_file(d, b, "u", 0, FileState::uploading); }, 0},
        {"removed file only", [](directory& d, int b) { add_file(d, b, "r", 3, FileState::removed); }, 1},
        {"hidden sibling only", [](directory& d, int b) { d.hide_folder(d.add_folder(b, "s")); }, 1},
    };
    for (const keeper& k : cases) {
        directory d;
        int a = d.add_folder(0, "a");
        // A second visible child of a, so that the hiding can never rise above b.
        d.add_folder(a, "busy");
        int b = d.add_folder(a, "b");
        int c = d.add_folder(b, "c");
        int f = add_file(d, c, "f", 1);
        // Must come before the delete, which judges b by what it holds at that moment.
        k.add(d, b);
        // The topmost folder hidden: b when both went, c when only c did.
        EXPECT_EQ(d.delete_file(f), k.hidden_top ? b : c) << k.what;
        EXPECT_EQ(d.folder_hidden(b), k.hidden_top == 1) << k.what;
        EXPECT_FALSE(d.folder_hidden(a)) << k.what;
    }
}

// A copy goes into the folder of its source, so the names already there decide. Visible names are
// refused with -1, the source's own name included, and so is a source that is still uploading.
// Only the name of a removed file is free.
TEST(directory_copies, file_copy_by_name_refuses_taken_names_but_takes_over_removed_ones) {
    directory d;
    int a = d.add_folder(0, "a");
    int src = add_file(d, a, "src.txt", 7);
    int other = add_file(d, a, "other.txt", 1);
    int gone = add_file(d, a, "gone.txt", 1, FileState::removed);
    int up = add_file(d, a, "up.txt", 1, FileState::uploading);
    int before = d.generation();
    EXPECT_EQ(d.file_copy(src, "src.txt"), -1);
    EXPECT_EQ(d.file_copy(src, "other.txt"), -1);
    EXPECT_EQ(d.file_file_state(other), FileState::remote);
    // Read before a copy that is refused because of its source, to show that the refusal still
    // stores the new name: 10 of the added bytes are the length of "never-used". No file is added
    // and the generation stays.
    uint64_t names_before = d.size_on_disk();
    EXPECT_EQ(d.file_copy(up, "never-used"), -1);
    EXPECT_EQ(d.file_count(), 4);
    EXPECT_EQ(d.size_on_disk(), names_before + 8 + 10);  // the name is kept in the table
    EXPECT_EQ(d.generation(), before);

    int copy = d.file_copy(src, "gone.txt");
    // The copy is a new file with the next free id, 4; the removed file's record is not reused.
    // Two files then bear the name, and the lookup below must find the one that is not removed.
    ASSERT_EQ(copy, 4);
    EXPECT_EQ(d.generation(), before + 1);
    EXPECT_EQ(d.file_from_name(a, "gone.txt"), copy);
    EXPECT_EQ(d.file_file_state(gone), FileState::removed);
    // The listing is sorted by name and shows "gone.txt" once, for the copy.
    EXPECT_EQ(d.file_names(d.list_file_columns(a).name_ids),
              (std::vector<std::string>{"gone.txt", "other.txt", "src.txt", "up.txt"}));
}

// The extension is what follows the last dot, compared without regard to case: "a.tar.gz" and
// "b.gz" both end in gz, and two names without a dot also match. When it differs, the copy becomes
// remote, so its content has to be fetched again under the new name.
TEST(directory_copies, a_downloaded_copy_stays_downloaded_only_under_the_same_extension) {
    const std::tuple<const char*, const char*, FileState> cases[] = {
        {"a.jpg", "b.JPG", FileState::downloaded},
        {"a.tar.gz", "b.gz", FileState::downloaded},
        {"a", "b", FileState::downloaded},
        {"a.jpg", "a.png", FileState::remote},
        {"a.jpg", "a", FileState::remote},
        {"a.txt", "a.txt.bak", FileState::remote},
    };
    for (const auto& [from, to, want] : cases) {
        directory d;
        int src = add_file(d, 0, from, 12, FileState::downloaded, {3, 4});
        // Set to 100 so that the 0 expected below shows that a copy does not inherit progress.
        // Size, hash and thumbnail do carry over, whatever the state becomes.
        d.update_file_percentage(src, 100);
        d.set_thumbnail(src, {1, 2, 3});
        int copy = d.file_copy(src, to);
        ASSERT_GE(copy, 0) << from << " -> " << to;
        file_info info = d.file(copy);
        EXPECT_EQ(info.state, want) << from << " -> " << to;
        EXPECT_EQ(info.size, 12u);
        EXPECT_EQ(info.hash, content_hash(3, 4));
        EXPECT_EQ(info.percentage, 0);
        EXPECT_EQ(info.thumbnail, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(d.file_parent(copy), 0);
    }
}

// The refusal is told by folder 0 with an empty list. The root can stand for "none" because it is
// never the target of a copy. Neither folders nor files are added, and "b" is not merged into.
TEST(directory_copies, folder_copy_onto_a_visible_name_changes_nothing) {
    directory d;
    int a = d.add_folder(0, "a");
    d.add_folder(0, "b");
    add_file(d, a, "f", 1);
    int before = d.generation();
    folder_copy_result r = d.folder_copy(a, "b");
    EXPECT_EQ(r.folder, 0);
    EXPECT_TRUE(r.copies.empty());
    EXPECT_EQ(d.generation(), before);
    EXPECT_EQ(d.folder_count(), 3);
    EXPECT_EQ(d.file_count(), 1);
}

// Only what a user would see in "a" is copied: hidden folders, what lies below them and uploading
// files stay behind. Hidden folders already at the target are reused by name, and only those a
// copied folder lands on become visible.
TEST(directory_copies, folder_copy_copies_what_the_folder_shows_and_merges_into_a_hidden_namesake) {
    directory d;
    int a = d.add_folder(0, "a");
    int sub = d.add_folder(a, "sub");
    int f1 = add_file(d, a, "f1", 1);
    // Downloaded, to check that the state survives a folder copy; the name and so the extension
    // stay the same.
    int f2 = add_file(d, sub, "f2", 1, FileState::downloaded);
    // Not copied: its content is still on the way up.
    add_file(d, sub, "busy", 1, FileState::uploading);
    // Deleted below "a": a hidden folder (with a visible one and a file
    // below it), and one hidden by the delete of its last file.
    int old = d.add_folder(a, "old");
    add_file(d, d.add_folder(old, "deep"), "f3", 1);
    d.hide_folder(old);
    // Deleting the only file in "emptied" hides that folder, while "a" keeps other content and
    // stays visible.
    d.delete_file(add_file(d, d.add_folder(a, "emptied"), "f4", 1));
    // A hidden "b" already holds a hidden "sub" with a file of its own, and
    // hidden folders that nothing copied lands on.
    int b = d.add_folder(0, "b");
    int b_sub = d.add_folder(b, "sub");
    int kept = add_file(d, b_sub, "kept", 1);
    // Shares its name with the hidden "old" in "a". As that one is not copied, this one has to
    // stay hidden.
    int b_old = d.add_folder(b, "old");
    int b_other = d.add_folder(b, "other");
    for (int f : {b_sub, b_old, b_other, b}) d.hide_folder(f);
    int files_before = d.file_count();
    int folders_before = d.folder_count();
    int before = d.generation();

    folder_copy_result r = d.folder_copy(a, "b");
    EXPECT_EQ(r.folder, b);
    // Pairs of source and target folder, the parent before its child. Both targets are the old
    // hidden ones, which is why folder_count() does not grow below.
    EXPECT_EQ(r.folders, (std::vector<std::pair<int, int>>{{a, b}, {sub, b_sub}}));
    EXPECT_FALSE(d.folder_hidden(b));
    EXPECT_FALSE(d.folder_hidden(b_sub));
    EXPECT_TRUE(d.folder_hidden(b_old));
    EXPECT_TRUE(d.folder_hidden(b_other));
    EXPECT_EQ(d.dir_from_name(b, "emptied"), -1);
    EXPECT_EQ(d.folder_count(), folders_before);
    // One 64-bit value for each copied file, with the copy's id in the upper half and the source's
    // in the lower. Six files exist before the copy, so f1 (id 0) becomes 6 and f2 (id 1) becomes
    // 7.
    auto pair = [](int copy, int source) { return (static_cast<uint64_t>(copy) << 32) | static_cast<uint64_t>(source); };
    EXPECT_EQ(r.copies, (std::vector<uint64_t>{pair(files_before, f1), pair(files_before + 1, f2)}));
    EXPECT_EQ(d.file_count(), files_before + 2);
    EXPECT_EQ(d.file_file_state(files_before + 1), FileState::downloaded);
    EXPECT_EQ(d.generation(), before + 1);  // once for the whole copy
    EXPECT_EQ(d.dir_names(d.list_directory_columns(b).name_ids), std::vector<std::string>{"sub"});
    // The file the hidden folder held before shows again beside the copied one: a merge, not a
    // replacement.
    EXPECT_EQ(d.file_names(d.list_file_columns(b_sub).name_ids), (std::vector<std::string>{"f2", "kept"}));
    EXPECT_EQ(d.file_from_name(b_sub, "kept"), kept);
}

// Names in the listing are relative to the folder, with sizes and hashes in matching positions,
// and a trailing slash marks a folder object. Known files are refreshed, removed ones come back,
// and missing folders are made on the way to a new file.
TEST(directory_copies, a_subtree_listing_adds_and_refreshes_what_the_store_holds_below_the_folder) {
    directory d;
    const int a = d.add_folder(0, "a");
    const int gone = d.add_folder(a, "gone");
    d.hide_folder(gone);
    const int cached = add_file(d, a, "cached.txt", 5, FileState::downloaded, {1, 1});
    const int same = add_file(d, a, "same.txt", 5, FileState::downloaded, {2, 2});
    const int removed = add_file(d, a, "removed.txt", 5, FileState::removed);
    const int before = d.generation();

    d.add_listed_files(a, {"cached.txt", "same.txt", "removed.txt", "gone/", "new/deep/n.txt", "x//y.txt", "/z.txt"},
                       {7, 5, 8, 0, 3, 4, 4}, {{3, 3}, {2, 2}, {4, 4}, {0, 0}, {5, 5}, {6, 6}, {6, 6}});

    // Another hash: the cached content is another object's.
    EXPECT_EQ(d.file_file_state(cached), FileState::remote);
    EXPECT_EQ(d.file_size(cached), 7u);
    // The hash is the one already held, so the local content is still right and need not be
    // fetched again.
    EXPECT_EQ(d.file_file_state(same), FileState::downloaded);
    // A file that is listed exists in the store, so it returns as remote with the listed hash.
    EXPECT_EQ(d.file_file_state(removed), FileState::remote);
    EXPECT_EQ(d.file_hash(removed), (content_hash{4, 4}));
    EXPECT_FALSE(d.folder_hidden(gone));  // its folder object is listed
    const int n = d.file_from_name(d.dir_from_path("a/new/deep"), "n.txt");
    ASSERT_GE(n, 0);
    EXPECT_EQ(d.file_size(n), 3u);
    EXPECT_EQ(d.file_hash(n), (content_hash{5, 5}));
    // Names with an empty folder segment are nothing the tree can hold.
    EXPECT_EQ(d.dir_from_path("a/x"), -1);
    EXPECT_EQ(d.file_from_name(a, "z.txt"), -1);
    EXPECT_GT(d.generation(), before);
}

// Callers group work by folder with these lists, so each one comes sorted by id and without
// repeats, whatever order and duplicates it is given.
TEST(directory_lists, batching_lists_are_sorted_and_without_duplicates) {
    directory d;
    int a = d.add_folder(0, "a");
    int b = d.add_folder(a, "b");
    int c = d.add_folder(b, "c");
    int h = d.add_folder(b, "h");
    d.add_folder(h, "under-hidden");
    d.hide_folder(h);
    int e = d.add_folder(0, "e");
    std::vector<int> files;
    // Files 0 to 3 go into b and 4 to 7 into e, as the expected pairs below assume.
    for (int i = 0; i < 8; ++i) files.push_back(add_file(d, i < 4 ? b : e, "f" + std::to_string(i), 1));
    // Pairs of folder and file, ordered by folder first: the repeated 7 appears once, and file 3
    // comes first because b has the lower id.
    EXPECT_EQ(d.sorted_folders_for_files({7, 3, 7}), (std::vector<std::pair<int, int>>{{b, 3}, {e, 7}}));
    EXPECT_EQ(d.sorted_folders_for_files({2, 0, 2}), (std::vector<std::pair<int, int>>{{b, 0}, {b, 2}}));
    EXPECT_EQ(d.unique_file_parents({7, 0, 5, 1}), (std::vector<int>{b, e}));
    // The root is never part of the result; any other folder counts as its own ancestor, so {a}
    // gives a itself.
    EXPECT_EQ(d.unique_folder_ancestors({0}), std::vector<int>{});
    EXPECT_EQ(d.unique_folder_ancestors({a}), std::vector<int>{a});
    EXPECT_EQ(d.unique_folder_ancestors({c, e, b}), (std::vector<int>{a, b, c, e}));
    // Reached from above, the hidden h is skipped together with its visible child.
    EXPECT_EQ(d.unique_folder_descendents({a}), (std::vector<int>{a, b, c}));
    // A given hidden folder is walked; its visible child is taken.
    EXPECT_EQ(d.unique_folder_descendents({h, c, h}), (std::vector<int>{c, h, h + 1}));
}

// Unlike add_listed_files, this adds nothing: "new" is not in the tree and is passed over, and an
// unknown folder path is ignored as a whole. Size and hash both change for "f", yet the generation
// rises by one.
TEST(directory_edits, update_files_refreshes_known_files_only) {
    directory d;
    int a = d.add_folder(0, "a");
    int f = add_file(d, a, "f", 1);
    int before = d.generation();
    d.update_files("a", {"f", "new"}, {50, 60}, {{5, 6}, {7, 8}});
    EXPECT_EQ(d.file_size(f), 50u);
    EXPECT_EQ(d.file_hash(f), content_hash(5, 6));
    EXPECT_EQ(d.file_count(), 1);
    EXPECT_EQ(d.generation(), before + 1);
    d.update_files("missing", {"f"}, {70}, {{1, 1}});
    EXPECT_EQ(d.file_size(f), 50u);
}

// Random edits, checked against answers worked out from the columns alone.
TEST(directory_edits, random_edits_keep_listings_and_emptiness_consistent) {
    directory d;
    // A fixed seed makes the generator yield the same numbers in every run, so a failure can be
    // repeated from the step it prints.
    std::mt19937 rng(5);
    for (int step = 0; step < 4000; ++step) {
        int folder = static_cast<int>(rng() % static_cast<unsigned>(d.folder_count()));
        // -1 while the tree holds no file; the cases that need a file then do nothing.
        int file = d.file_count() ? static_cast<int>(rng() % static_cast<unsigned>(d.file_count())) : -1;
        switch (rng() % 6) {
            case 0: d.add_folder(folder, "d" + std::to_string(rng() % 50)); break;
            // Few names and sizes from 0 to 2, so that names are often met again and empty files
            // are common.
            case 1: add_file(d, folder, "f" + std::to_string(rng() % 80), rng() % 3); break;
            case 2: if (file >= 0) d.delete_file(file); break;
            case 3: if (file >= 0) d.file_copy(file, "c" + std::to_string(rng() % 80)); break;
            case 4:
                // Kept rare and stopped at 3000 files, because a folder copy can add a whole
                // subtree at once and copies of copies would grow without limit.
                if (folder != 0 && rng() % 4 == 0 && d.file_count() < 3000) d.folder_copy(folder, "k" + std::to_string(rng() % 5));
                break;
            case 5: if (file >= 0) d.update_file_state(file, static_cast<FileState>(rng() % 7)); break;
        }
        // The check below compares every folder with every folder and file, so it runs only at
        // steps 0, 97, 194 and so on.
        if (step % 97 != 0) continue;
        for (int f = 0; f < d.folder_count(); ++f) {
            bool shows = false;
            std::vector<int> listed;
            // Starts at 1 because the root is its own parent and would otherwise count as its own
            // child.
            for (int g = 1; g < d.folder_count(); ++g) shows |= d.parent_folder(g) == f && !d.folder_hidden(g);
            for (int x = 0; x < d.file_count(); ++x) {
                if (d.file_parent(x) != f || d.file_file_state(x) == FileState::removed) continue;
                // A file shows unless it has neither size nor name and is not uploading; removed
                // ones were dropped above.
                if (d.file_size(x) != 0 || !d.file_name(x).empty() || d.file_file_state(x) == FileState::uploading)
                    listed.push_back(x);
            }
            ASSERT_EQ(d.folder_empty(f), !shows && listed.empty()) << "folder " << f << " step " << step;
            std::vector<int> got = d.list_file_columns(f).ids;
            // The listing is not ordered by id, while the expected ids were collected in ascending
            // order.
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, listed) << "folder " << f << " step " << step;
        }
    }
}

}  // namespace
}  // namespace qv
