#include "model/tree_change.h"

namespace qv {

tree_change& tree_change::states_changed(std::vector<std::pair<int, int>> changes) {
    entries_.push_back({kind::states, 0, -1, pairs_.size()});
    pairs_.push_back(std::move(changes));
    return *this;
}

tree_change& tree_change::folders_changed(std::vector<int> folders) {
    entries_.push_back({kind::folders, 0, -1, lists_.size()});
    lists_.push_back(std::move(folders));
    return *this;
}

}  // namespace qv
