// The tree's journal: what every edit records, and that it raises the
// generation exactly when it changed something.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "directory.h"

namespace qv {

// Passes take_journal on to the tests. Taking returns the entries recorded so far and leaves the
// journal empty, so a test can cut off what its setup recorded.
struct journal_test_access {
    static tree_journal take(directory& d) { return d.take_journal(); }
};

namespace {

// Given to all files of the small tree, so that a "same" case can pass it again and expect no
// entry.
const content_hash hash_r{1, 2};

// Root: a (visible) with r (remote, 4 bytes), d (downloaded), gone (removed),
// up (uploading); h hidden, holding nothing.
struct small_tree {
    // Files and folders are numbered separately: a is folder 1 while dl is file 1, so an id means
    // something only together with the kind of its entry.
    directory d;
    int a, h, r, dl, gone, up;
    small_tree() {
        a = d.add_folder(0, "a");
        h = d.add_folder(0, "h");
        d.hide_folder(h);
        r = file("r", FileState::remote);
        dl = file("d", FileState::downloaded);
        gone = file("gone", FileState::removed);
        up = file("up", FileState::uploading);
        // Drops the entries of the setup; without this every case would find them ahead of its
        // own.
        journal_test_access::take(d);
    }
    // Sets the state last, after a size of 4 and the known hash, which make "r" eligible for a
    // download mark.
    int file(const std::string& name, FileState state) {
        const int f = d.add_or_update_file(a, name, {0, 0});
        d.update_file_size(f, 4);
        d.update_file_hash(f, hash_r);
        d.update_file_state(f, state);
        return f;
    }
};

// The names are indexed by the enum's value, so they must stand in the order in which
// tree_edit::kind declares its members.
const char* kind_name(tree_edit::kind what) {
    static const char* const names[] = {"file_added", "file_changed", "file_deleted", "folder_added", "folder_deleted",
                                        "states",     "folders",      "subtree",      "all_listings"};
    return names[static_cast<int>(what)];
}

// Turns each entry into a line of kind, id, folder and any further ids, so that a mismatch prints
// readably. Marking r and dl for delete, files 0 and 1, gives "states 0 in 0 0 1".
std::vector<std::string> described(const tree_journal& journal) {
    std::vector<std::string> lines;
    if (journal.overflowed) lines.emplace_back("overflowed");
    for (const tree_edit& e : journal.entries) {
        std::string line = std::string(kind_name(e.what)) + " " + std::to_string(e.id) + " in " + std::to_string(e.where);
        for (int id : e.ids) line += " " + std::to_string(id);
        lines.push_back(line);
    }
    return lines;
}

struct journal_case {
    const char* edit;
    std::function<void(small_tree&)> run;
    // Expected entries; "@x" stands for the id of x in the small tree, "@new"
    // for the next id the edit appends.
    std::vector<std::string> journalled;
};

// Replaces every placeholder by its number. With the next folder id at 3, "folder_added @newdir in
// 0" becomes "folder_added 3 in 0".
std::string with_ids(std::string text, const small_tree& t, int next_folder, int next_file) {
    // "@newdir" has to stand before "@new", which would otherwise match its beginning and leave
    // "dir" behind the number.
    const std::pair<const char*, int> ids[] = {{"@a", t.a},     {"@h", t.h},   {"@r", t.r},
                                               {"@dl", t.dl},   {"@gone", t.gone}, {"@up", t.up},
                                               {"@newdir", next_folder}, {"@new", next_file}};
    for (const auto& [name, id] : ids)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, std::string(name).size(), std::to_string(id));
    return text;
}

// A case without expected lines states that the edit changed nothing, and then the generation must
// stay as well. Edits of one file or folder name it in their entry, whereas marks and resets
// gather all their files in one entry. Wider merges record only the folders, the subtree or all
// listings that need a fresh look.
TEST(directory_journal, every_edit_journals_what_it_changed_and_raises_the_generation_only_then) {
    const journal_case cases[] = {
        {"add_folder new", [](small_tree& t) { t.d.add_folder(0, "new"); }, {"folder_added @newdir in 0"}},
        {"add_folder visible", [](small_tree& t) { t.d.add_folder(0, "a"); }, {}},
        {"add_folder hidden", [](small_tree& t) { t.d.add_folder(0, "h"); }, {"folder_added @h in 0"}},
        {"hide_folder", [](small_tree& t) { t.d.hide_folder(t.a); }, {"folder_deleted @a in 0"}},
        {"hide_folder hidden", [](small_tree& t) { t.d.hide_folder(t.h); }, {}},
        {"add_or_update_file new", [](small_tree& t) { t.d.add_or_update_file(t.a, "n", {0, 0}); },
         {"file_added @new in @a"}},
        {"add_or_update_file removed", [](small_tree& t) { t.d.add_or_update_file(t.a, "gone", {0, 0}); },
         {"file_added @gone in @a"}},
        {"add_or_update_file listed", [](small_tree& t) { t.d.add_or_update_file(t.a, "r", {0, 0}); }, {}},
        {"update_file_state", [](small_tree& t) { t.d.update_file_state(t.r, FileState::downloaded); },
         {"file_changed @r in @a"}},
        {"update_file_state removed", [](small_tree& t) { t.d.update_file_state(t.r, FileState::removed); },
         {"file_deleted @r in @a"}},
        {"update_file_state same", [](small_tree& t) { t.d.update_file_state(t.r, FileState::remote); }, {}},
        {"update_file_size", [](small_tree& t) { t.d.update_file_size(t.r, 5); }, {"file_changed @r in @a"}},
        {"update_file_size same", [](small_tree& t) { t.d.update_file_size(t.r, 4); }, {}},
        {"update_file_hash", [](small_tree& t) { t.d.update_file_hash(t.r, {3, 3}); }, {"file_changed @r in @a"}},
        {"update_file_hash same", [](small_tree& t) { t.d.update_file_hash(t.r, hash_r); }, {}},
        {"set_thumbnail", [](small_tree& t) { t.d.set_thumbnail(t.r, {1}); }, {"file_changed @r in @a"}},
        {"set_thumbnail same", [](small_tree& t) { t.d.set_thumbnail(t.r, {}); }, {}},
        {"update_file_percentage (progress)", [](small_tree& t) { t.d.update_file_percentage(t.r, 50); }, {}},
        {"mark_for_download", [](small_tree& t) { t.d.mark_for_download({t.a}, {}); }, {"states 0 in 0 @r"}},
        {"mark_for_download none", [](small_tree& t) { t.d.mark_for_download({t.h}, {}); }, {}},
        {"mark_for_delete", [](small_tree& t) { t.d.mark_for_delete({t.a}, {}); }, {"states 0 in 0 @r @dl"}},
        {"reset_upload_states", [](small_tree& t) { t.d.reset_upload_states(); }, {"states 0 in 0 @up"}},
        {"reset_active_states none", [](small_tree& t) { t.d.reset_active_states(); }, {}},
        {"expand (a query)", [](small_tree& t) { t.d.expand({0}, {}, [](int) { return true; }); }, {}},
        {"update_files", [](small_tree& t) { t.d.update_files("a", {"r"}, {9}, {hash_r}); },
         {"file_changed @r in @a"}},
        {"update_files same", [](small_tree& t) { t.d.update_files("a", {"r"}, {4}, {hash_r}); }, {}},
        {"delete_file", [](small_tree& t) { t.d.delete_file(t.r); }, {"file_deleted @r in @a"}},
        {"delete_file emptying", [](small_tree& t) {
             // Leaves only the removed "gone" in a, so the third delete also hides the folder.
             // That entry follows the file's own, since the delete is its cause.
             for (int f : {t.r, t.dl, t.up}) t.d.delete_file(f);
         },
         {"file_deleted @r in @a", "file_deleted @dl in @a", "file_deleted @up in @a", "folder_deleted @a in 0"}},
        {"delete_file removed", [](small_tree& t) { t.d.delete_file(t.gone); }, {}},
        {"delete_empty_folder holding", [](small_tree& t) { t.d.delete_empty_folder(t.a); }, {}},
        {"file_copy", [](small_tree& t) { t.d.file_copy(t.r, "copy"); }, {"file_added @new in @a"}},
        {"take_other_content", [](small_tree& t) { t.d.take_other_content(t.dl, {3, 3}); },
         {"file_changed @dl in @a", "file_changed @dl in @a"}},
        {"take_other_content held", [](small_tree& t) { t.d.take_other_content(t.r, hash_r); }, {}},
        {"file_copy refused", [](small_tree& t) { t.d.file_copy(t.up, "copy"); }, {}},
        {"folder_copy", [](small_tree& t) { t.d.folder_copy(t.a, "b"); },
         {"folder_added @newdir in 0", "subtree @newdir in 0"}},
        {"folder_copy onto visible", [](small_tree& t) { t.d.folder_copy(t.a, "a"); }, {}},
        {"add_listed_files", [](small_tree& t) { t.d.add_listed_files(t.a, {"x/y"}, {3}, {{5, 5}}); },
         {"subtree @a in 0"}},
        {"add_listed_files as held", [](small_tree& t) { t.d.add_listed_files(t.a, {"r"}, {4}, {hash_r}); }, {}},
        {"hide_removed_files_and_folders",
         [](small_tree& t) { t.d.hide_removed_files_and_folders(std::vector<std::string>{"a/r", "a/gone"}); },
         {"all_listings 0 in 0"}},
        {"hide_removed_files_and_folders as held",
         [](small_tree& t) { t.d.hide_removed_files_and_folders(std::vector<std::string>{"a/r", "a/d", "a/up"}); },
         {}},
        {"update_paths", [](small_tree& t) { t.d.update_paths({"a/r"}, {7}, {hash_r}); }, {"folders 0 in 0 0 @a"}},
        {"update_paths as held", [](small_tree& t) { t.d.update_paths({"a/r"}, {4}, {hash_r}); }, {}},
    };
    for (const journal_case& c : cases) {
        SCOPED_TRACE(c.edit);
        // A fresh tree for each case, so no case depends on the edits of another.
        small_tree t;
        const int generation = t.d.generation();
        // New ids are appended, so the present counts are the ids the edit will give out: folder 3
        // after the root, a and h, and file 4 after the four files. They must be read before the
        // edit runs.
        const int next_folder = t.d.folder_count(), next_file = t.d.file_count();
        c.run(t);
        std::vector<std::string> want;
        for (const std::string& line : c.journalled) want.push_back(with_ids(line, t, next_folder, next_file));
        EXPECT_EQ(described(t.d.journal()), want);
        // One step even where a case makes several edits: the three deletes that empty a leave
        // four entries, but no generation is read between them.
        EXPECT_EQ(t.d.generation(), generation + (want.empty() ? 0 : 1));
        journal_test_access::take(t.d);
        EXPECT_TRUE(t.d.journal().empty()) << "taken whole";
    }
}

TEST(directory_journal, many_edits_collapse_into_every_listing_and_a_merge_of_many_records_one_entry) {
    directory d;
    // Runs to journal_bound inclusive, which makes one edit more than the bound. The journal then
    // gives up its single entries and keeps only the overflow mark, so a reader has to treat every
    // listing as changed.
    for (size_t i = 0; i <= directory::journal_bound; ++i) d.add_folder(0, "f" + std::to_string(i));
    EXPECT_EQ(described(d.journal()), std::vector<std::string>{"overflowed"});
    // Taking the journal clears the overflow mark too; the second half needs an empty one.
    journal_test_access::take(d);

    std::vector<std::string> paths;
    // Three times the bound in a single call: one entry for each file would overflow, so the
    // expected line shows that the merge records itself as a whole.
    for (int i = 0; i < 3 * static_cast<int>(directory::journal_bound); ++i)
        paths.push_back("big/" + std::to_string(i));
    d.hide_removed_files_and_folders(paths);
    EXPECT_EQ(described(d.journal()), std::vector<std::string>{"all_listings 0 in 0"});
    // The merge also adds paths the tree did not know, here all of them, so the single entry does
    // stand for real changes.
    EXPECT_EQ(d.file_count(), static_cast<int>(paths.size()));
}

}  // namespace
}  // namespace qv
