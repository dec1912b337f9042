#include "model/large_objects.h"

#include <string_view>
#include <utility>

#include "packed_listing.h"

namespace qv {

namespace {

// An answer about an object no listing has shown since (a copy the client
// made by a rename, or a file of the snapshot before the sign-in's
// listing): the first listing that shows it as a manifest may be tells what
// it is listed as.
bool waits_for_listing(const large_objects::head& answer) {
    return answer.listed_time == 0 && may_be_manifest(static_cast<uint64_t>(answer.listed_size), answer.listed);
}

}  // namespace

const large_objects::head* large_objects::probed(const std::string& path) const {
    auto found = heads_.find(path);
    return found == heads_.end() ? nullptr : &found->second;
}

void large_objects::record(const std::string& path, head answer) {
    if (answer.listed_time == 0) {
        auto time = times_.find(path);
        if (time != times_.end() && time->second.first == answer.listed) answer.listed_time = time->second.second;
    }
    if (!times_.count(path) && waits_for_listing(answer))
        unlisted_.insert(path);
    else
        unlisted_.erase(path);
    auto [at, added] = heads_.emplace(path, answer);
    if (!added) {
        if (at->second.large) {
            --large_count_;
            changed_ = true;
        }
        at->second = answer;
    }
    if (answer.large) {
        ++large_count_;
        changed_ = true;
    }
}

void large_objects::forget(const std::string& path) {
    auto found = heads_.find(path);
    if (found == heads_.end()) return;
    if (found->second.large) {
        --large_count_;
        changed_ = true;
    }
    heads_.erase(found);
    unlisted_.erase(path);
}

void large_objects::keep_in_listing(const std::string& folder_path, packed_listing& entries) {
    const std::string prefix = folder_path.empty() ? std::string() : folder_path + "/";
    const bool rewrites = any_large();
    const bool checks = !heads_.empty();
    packed_listing kept;
    entries.for_each([&](std::string_view entry, int64_t size, const content_hash& hash, uint64_t modified) {
        if (!checks && modified == 0) return;
        const std::string path = prefix + std::string(entry);
        if (modified != 0) times_[path] = {hash, modified};
        const head* known = checks ? probed(path) : nullptr;
        if (!known) {
            if (rewrites) kept.push_back(entry, size, hash, modified);
            return;
        }
        if (unlisted_.erase(path) != 0 && may_be_manifest(static_cast<uint64_t>(size), hash)) {
            head& listed = heads_[path];
            // A large object asked about under a name no listing showed yet
            // (a rename's copy) is listed so; any other answer holds for the
            // time listed only when it was asked about as listed now.
            if (listed.large) {
                listed.listed_size = size;
                listed.listed = hash;
                changed_ = true;
            }
            if (size == listed.listed_size && hash == listed.listed) listed.listed_time = modified;
        }
        // Listed otherwise than when it was asked about: another object now,
        // whatever the answer was (one that held nothing included).
        const bool retimed = known->listed_time != 0 && modified != 0 && modified != known->listed_time;
        if (size != known->listed_size || hash != known->listed || retimed) {
            forget(path);
            if (rewrites) kept.push_back(entry, size, hash, modified);
            return;
        }
        if (!rewrites) return;
        if (!known->shown_as_answered()) return kept.push_back(entry, size, hash, modified);
        const content_hash held = known->identity.first != 0 ? known->identity : hash;
        kept.push_back(entry, known->size, held, modified);
    });
    if (rewrites) entries = std::move(kept);
}

large_objects::kept large_objects::keeps() const {
    kept out;
    for (const auto& [path, answer] : heads_)
        if (answer.large) out.heads.emplace_back(path, answer);
    return out;
}

void large_objects::restore(const kept& earlier) {
    for (const auto& [path, answer] : earlier.heads) {
        if (!answer.large || probed(path)) continue;
        heads_.emplace(path, answer);
        ++large_count_;
        // Kept before a listing showed it: the next one still tells.
        if (waits_for_listing(answer)) unlisted_.insert(path);
    }
}

void large_objects::clear() {
    heads_.clear();
    times_.clear();
    unlisted_.clear();
    large_count_ = 0;
    changed_ = false;
}

}  // namespace qv
