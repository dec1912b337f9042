#include "model/large_objects.h"

#include <string_view>
#include <utility>

#include "packed_listing.h"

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

void large_objects::keep_in_listing(const std::string& folder_path, packed_listing& entries) {
    if (!any_large()) return;
    const std::string prefix = folder_path.empty() ? std::string() : folder_path + "/";
    packed_listing kept;
    entries.for_each([&](std::string_view entry, int64_t size, const content_hash& hash) {
        const std::string path = prefix + std::string(entry);
        const head* known = probed(path);
        if (!known || !known->large) return kept.push_back(entry, size, hash);
        // Listed otherwise than when it was asked about: another object now.
        if (size != known->listed_size || hash != known->listed) {
            forget(path);
            return kept.push_back(entry, size, hash);
        }
        if (!known->shown_as_answered()) return kept.push_back(entry, size, hash);
        const content_hash held = known->identity.first != 0 ? known->identity : hash;
        kept.push_back(entry, known->size, held);
    });
    entries = std::move(kept);
}

void large_objects::clear() {
    heads_.clear();
    accepted_.clear();
    large_count_ = 0;
}

}  // namespace qv
