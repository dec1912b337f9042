#include "model/large_objects.h"

namespace qv {

const large_objects::head* large_objects::probed(const std::string& path) const {
    auto found = heads_.find(path);
    return found == heads_.end() ? nullptr : &found->second;
}

void large_objects::record(const std::string& path, const head& answer) {
    auto [at, added] = heads_.emplace(path, answer);
    if (!added) {
        if (at->second.large) --large_count_;
        at->second = answer;
    }
    if (answer.large) ++large_count_;
}

void large_objects::forget(const std::string& path) {
    auto found = heads_.find(path);
    if (found == heads_.end()) return;
    if (found->second.large) --large_count_;
    heads_.erase(found);
}

void large_objects::clear() {
    heads_.clear();
    accepted_.clear();
    large_count_ = 0;
}

}  // namespace qv
