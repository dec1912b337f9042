/*
 * Overlays rename states on the tree's own through one map: begin sets both ends, release erases
 * them, and shown_state falls back to the tree.
 */
#include "model/rename_registry.h"

namespace qv {

void rename_registry::begin(int old_file, int new_file) {
    entries_[old_file] = FileState::deleting;
    entries_[new_file] = FileState::uploading;
}

std::vector<int> rename_registry::release(int old_file, int new_file) {
    std::vector<int> released;
    // An id that forget already dropped erases nothing, so it is left out of the result.
    for (int file : {old_file, new_file})
        if (entries_.erase(file) != 0) released.push_back(file);
    return released;
}

FileState rename_registry::shown_state(const directory& tree, int file) const {
    auto found = entries_.find(file);
    return found != entries_.end() ? found->second : tree.file_file_state(file);
}

bool rename_registry::holds_file_below(directory& tree, int folder) const {
    // With nothing held, the walk through the tree is skipped.
    if (entries_.empty()) return false;
    return !tree.expand({folder}, {}, [this](int file) { return holds(file); }).files.empty();
}

}  // namespace qv
