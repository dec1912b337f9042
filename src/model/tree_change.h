// What one step of an operation changed in the tree, committed at once: the
// step edits the tree, adds here what its listeners must be told, in the
// order they must hear it, and commits the record (model_context::commit).
// The commit raises the tree's generation once when the record holds an
// edit, so that the next save writes it whichever edits moved the generation
// themselves (directory.h); tells the listeners in the order the changes were
// added, reading the tree as it is at the commit; and asks for the snapshot
// to be saved once, unless the edit is left to the save of a later step.
// No step raises the generation, tells a listener or asks for a save but
// through a commit.
//
// A notification that must show the tree as it was before an edit is
// committed before that edit, in a record of its own.
//
// Threads: model thread only. A plain value; an empty record commits nothing.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

class tree_change {
public:
    // The step changed what the snapshot holds.
    tree_change& edited() {
        edited_ = true;
        return *this;
    }
    // The same, while the save is asked for by a later step of the same
    // request (a batch saves once after all its files, an upload when it is
    // answered); the generation still rises.
    tree_change& edited_unsaved() {
        edited_unsaved_ = true;
        return *this;
    }
    // The save of what this step's edits or earlier steps' changed, the
    // generation left as they left it: for edits that move it only when they
    // change something (a listing's merge, where the store may hold just
    // what the tree shows), and for the last step of a batch.
    tree_change& saved() {
        saved_ = true;
        return *this;
    }

    // What the listeners are told, in this order.
    tree_change& file_changed(int file) { return add(kind::file_changed, file); }
    tree_change& file_added(int file, int before) { return add(kind::file_added, file, before); }
    tree_change& file_deleted(int file) { return add(kind::file_deleted, file); }
    tree_change& folder_added(int folder, int before) { return add(kind::folder_added, folder, before); }
    tree_change& folder_deleted(int folder) { return add(kind::folder_deleted, folder); }
    // (folder, file) pairs sorted by folder, as directory::sorted_folders_for_files gives them.
    tree_change& states_changed(std::vector<std::pair<int, int>> changes);
    tree_change& folders_changed(std::vector<int> folders);
    // Every listened folder gets its listing again.
    tree_change& all_listings() { return add(kind::all_listings, 0); }

    bool empty() const { return !edited_ && !edited_unsaved_ && !saved_ && entries_.empty(); }

private:
    friend class model;

    enum class kind { file_changed, file_added, file_deleted, folder_added, folder_deleted, states, folders,
                      all_listings };
    struct entry {
        kind what;
        int id;
        int before;
        size_t list;  // index into lists_ or pairs_ for states and folders
    };
    tree_change& add(kind what, int id, int before = -1) {
        entries_.push_back({what, id, before, 0});
        return *this;
    }

    bool edited_ = false;
    bool edited_unsaved_ = false;
    bool saved_ = false;
    std::vector<entry> entries_;
    std::vector<std::vector<std::pair<int, int>>> pairs_;
    std::vector<std::vector<int>> lists_;
};

}  // namespace qv
