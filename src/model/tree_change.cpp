/*
 * Records the changes that carry lists: folder ids inside the entry, state pairs in pairs_.
 */
#include "model/tree_change.h"

namespace qv {

tree_change& tree_change::states_changed(std::vector<std::pair<int, int>> changes) {
    // Taken before the push, so the size is the new element's index.
    add(tree_edit::kind::states, 0, static_cast<int>(pairs_.size()));
    pairs_.push_back(std::move(changes));
    return *this;
}

tree_change& tree_change::folders_changed(std::vector<int> folders) {
    entries_.push_back({tree_edit::kind::folders, 0, -1, std::move(folders)});
    return *this;
}

}  // namespace qv
