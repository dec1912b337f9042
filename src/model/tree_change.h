// What one step of an operation tells at its commit beside the tree's own
// journal (directory.h), and when it wants the snapshot saved. The step edits
// the tree and commits a record (model_context::commit); the commit tells the
// listeners what the journal holds, in the order of the edits, and then what
// the record adds, in the order it was added, reading the tree as it is at
// the commit. A row the record tells is not told again from the journal, a
// folder is given its listing once, and every listing given again tells the
// rest. The record holds only what the tree cannot know:
// - a position the step asks for (file_added with `before`);
// - rows whose shown state comes from a running operation (a rename's), and
//   the states a listed row shows while its transfer starts;
// - whole listings given again (folders_changed, all_listings);
// - a notification that must show the tree as it was before an edit, which
//   is committed before that edit, in a record of its own.
//
// The save policy is one: a commit asks for the snapshot save now, unless the
// step leaves it to a later step of the same request (saved_later: a batch
// saves once after all its files, an upload when the store answered it). A
// commit that only tells rows of a tree its journal left unchanged asks for
// none: it changed nothing to save.
//
// Threads: model thread only. A plain value.
#pragma once

#include <utility>
#include <vector>

#include "directory.h"

namespace qv {

class tree_change {
public:
    // The save is asked for by a later step of the same request.
    tree_change& saved_later() {
        saved_later_ = true;
        return *this;
    }

    // What the listeners are told beside the journal, in this order.
    tree_change& file_changed(int file) { return add(tree_edit::kind::file_changed, file); }
    tree_change& file_added(int file, int before) { return add(tree_edit::kind::file_added, file, before); }
    tree_change& file_deleted(int file) { return add(tree_edit::kind::file_deleted, file); }
    tree_change& folder_added(int folder, int before) { return add(tree_edit::kind::folder_added, folder, before); }
    tree_change& folder_deleted(int folder) { return add(tree_edit::kind::folder_deleted, folder); }
    // (folder, file) pairs sorted by folder, as directory::sorted_folders_for_files gives them.
    tree_change& states_changed(std::vector<std::pair<int, int>> changes);
    tree_change& folders_changed(std::vector<int> folders);
    // Every listened folder gets its listing again.
    tree_change& all_listings() { return add(tree_edit::kind::all_listings, 0); }

private:
    friend class model;
    tree_change& add(tree_edit::kind what, int id, int before = -1) {
        entries_.push_back({what, id, before, {}});
        return *this;
    }

    bool saved_later_ = false;
    // Entries of the journal's kind, told after the journal's: `where` is a
    // row's `before`, or for states the index of its pairs; `ids` a
    // folders_changed list.
    std::vector<tree_edit> entries_;
    std::vector<std::vector<std::pair<int, int>>> pairs_;
};

}  // namespace qv
