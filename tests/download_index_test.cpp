// The index of downloaded files by content: the set itself under inserts and
// erases that crowd one run, and the tree keeping it exactly what a walk over
// its files finds through every kind of edit.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "directory.h"
#include "download_index.h"
#include "packed_listing.h"
#include "tree_snapshot.h"

namespace qv {
namespace {

std::set<int> found(const download_index& index, const content_hash& hash, const download_index::hash_column& hashes) {
    std::set<int> out;
    index.any_of(hash, hashes, [&](int file) {
        EXPECT_TRUE(out.insert(file).second) << "file " << file << " held twice";
        return false;
    });
    return out;
}

TEST(download_index, holds_exactly_what_was_inserted_and_not_erased_through_crowded_runs) {
    // Few contents over many files: long runs of one content that wrap
    // around the table's end and meet the runs of others.
    std::mt19937 random(7);
    download_index::hash_column hashes;
    for (int f = 0; f < 400; ++f) hashes.push_back({random() % 5 + 1, random() % 3});
    download_index index;
    index.start(0);
    std::set<int> held;
    for (int round = 0; round < 6000; ++round) {
        const int file = static_cast<int>(random() % hashes.size());
        if (held.count(file)) {
            index.erase(file, hashes);
            held.erase(file);
        } else {
            index.insert(file, hashes);
            held.insert(file);
        }
        if (round % 97 != 0) continue;
        std::map<content_hash, std::set<int>> expected;
        for (int f : held) expected[hashes[static_cast<size_t>(f)]].insert(f);
        for (const auto& h : hashes) EXPECT_EQ(found(index, h, hashes), expected[h]) << "round " << round;
        ASSERT_EQ(index.size(), held.size());
    }
    EXPECT_FALSE(index.any_of({9, 9}, hashes, [](int) { return true; }));
}

// The tree: a downloaded twin pair, another content and a remote file, in
// two folders.
struct indexed_tree {
    directory d;
    int docs = 0, other = 0;
    int a = 0, b = 0, c = 0, r = 0;
    const content_hash shared{11, 12}, own{21, 22}, fresh{31, 32};

    indexed_tree() {
        docs = d.add_folder(0, "docs");
        other = d.add_folder(0, "other");
        a = add(docs, "a.txt", shared, FileState::downloaded);
        b = add(other, "b.txt", shared, FileState::downloaded);
        c = add(docs, "c.bin", own, FileState::downloaded);
        r = add(docs, "r.txt", shared, FileState::remote);
    }
    int add(int folder, const std::string& name, const content_hash& hash, FileState state) {
        const int f = d.add_or_update_file(folder, name, hash);
        d.update_file_size(f, 10);
        d.update_file_state(f, state);
        return f;
    }
};

// What a walk over every file finds, against what the index answers, for
// every content the tree holds.
void expect_index_matches_walk(const directory& d) {
    std::map<content_hash, std::set<int>> walked;
    std::set<content_hash> contents;
    for (int f = 0; f < d.file_count(); ++f) {
        contents.insert(d.file_hash(f));
        if (d.file_file_state(f) == FileState::downloaded && d.file_size(f) != 0) walked[d.file_hash(f)].insert(f);
    }
    for (const content_hash& hash : contents) {
        std::set<int> indexed;
        d.any_downloaded_of(hash, [&](int f) {
            indexed.insert(f);
            return false;
        });
        EXPECT_EQ(indexed, walked[hash]) << "content " << hash.first;
    }
}

TEST(download_index, the_tree_keeps_it_through_every_edit_of_a_state_a_size_or_a_hash) {
    const struct {
        const char* what;
        std::function<void(indexed_tree&)> edit;
    } cases[] = {
        {"downloaded", [](indexed_tree& t) { t.d.update_file_state(t.r, FileState::downloaded); }},
        {"remote again", [](indexed_tree& t) { t.d.update_file_state(t.a, FileState::remote); }},
        {"size 0", [](indexed_tree& t) { t.d.update_file_size(t.a, 0); }},
        {"another hash", [](indexed_tree& t) { t.d.update_file_hash(t.a, t.fresh); }},
        {"other content", [](indexed_tree& t) { t.d.take_other_content(t.c, t.shared); }},
        {"marked for delete", [](indexed_tree& t) { t.d.mark_for_delete({t.docs}, {}); }},
        {"marked for download, then reset",
         [](indexed_tree& t) {
             t.d.mark_for_download({0}, {});
             t.d.update_file_state(t.a, FileState::downloading);
             t.d.reset_active_states();
         }},
        {"deleted", [](indexed_tree& t) { t.d.delete_file(t.b); }},
        {"copied across extensions", [](indexed_tree& t) { t.d.file_copy(t.a, "a.bin"); }},
        {"copied", [](indexed_tree& t) { t.d.file_copy(t.a, "z.txt"); }},
        {"folder copied", [](indexed_tree& t) { t.d.folder_copy(t.docs, "papers"); }},
        {"listed with another hash and size",
         [](indexed_tree& t) { t.d.update_paths({"docs/a.txt", "docs/c.bin"}, {10, 99}, {t.fresh, t.own}); }},
        {"the folder's listing added",
         [](indexed_tree& t) { t.d.add_listed_files(t.other, {"b.txt", "new.txt"}, {10, 5}, {t.own, t.own}); }},
        {"not in the sign-in listing", [](indexed_tree& t) { t.d.hide_removed_files_and_folders({"docs/a.txt"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        indexed_tree t;
        expect_index_matches_walk(t.d);  // built before the edit
        c.edit(t);
        expect_index_matches_walk(t.d);
        // Read back from its snapshot, the tree indexes what it read.
        const std::unique_ptr<directory> read = read_snapshot(write_snapshot(t.d));
        ASSERT_NE(read, nullptr);
        expect_index_matches_walk(*read);
        read->update_file_state(read->file_from_name(t.docs, "a.txt"), FileState::remote);
        expect_index_matches_walk(*read);
    }
}

}  // namespace
}  // namespace qv
