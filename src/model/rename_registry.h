// The files whose rename the store has not answered yet, each with the state
// its row shows meanwhile: the old entry deleting, the new one uploading.
// While a file is held here nothing else (upload, download, delete, rename)
// may start on it. In memory only: the snapshot keeps the files' own states,
// so a rename cut by a crash leaves both entries as they were in the tree.
//
// Threads: model thread only. The model holds one and empties it with the
// tree (file ids name other files in another tree).
#pragma once

#include <unordered_map>
#include <vector>

#include "directory.h"

namespace qv {

class rename_registry {
public:
    // The store is asked to move old_file onto new_file.
    void begin(int old_file, int new_file);
    bool holds(int file) const { return entries_.count(file) != 0; }
    bool empty() const { return entries_.empty(); }
    // The file leaves the registry without being reported: it leaves the
    // tree right after.
    void forget(int file) { entries_.erase(file); }
    // The rename from old_file onto new_file has answered: both are free
    // again. The ones that were still held, whose rows must show their own
    // states now.
    std::vector<int> release(int old_file, int new_file);
    void clear() { entries_.clear(); }

    // The state the file's row shows: its rename's while one runs.
    FileState shown_state(const directory& tree, int file) const;
    // True when the folder or a visible folder below it holds a file held here.
    bool holds_file_below(directory& tree, int folder) const;

private:
    std::unordered_map<int, FileState> entries_;
};

}  // namespace qv
