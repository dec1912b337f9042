/*
 * Tracks running operations in a map from id to cancellation token, with one mutex around each
 * access, so that drawing an id, registering, cancelling and erasing may come from different
 * threads.
 */
#include "model/net_registry.h"

namespace qv {

int64_t net_registry::next_id() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++last_id_;
}

void net_registry::add(const std::shared_ptr<CancellationToken>& token) {
    if (!token) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the last id drawn: after next_id returned 7 the token goes under 7, but a second
    // next_id before this call would put it under 8.
    ops_[last_id_] = token;
}

void net_registry::erase(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    ops_.erase(id);
}

std::shared_ptr<CancellationToken> net_registry::cancellation(int64_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = ops_.find(id);
    return found == ops_.end() ? nullptr : found->second;
}

int64_t net_registry::cancel_all(const std::function<void()>& under_lock) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++cancel_rounds_;
    int64_t count = 0;
    for (auto& entry : ops_) {
        if (!entry.second) continue;
        entry.second->cancel();
        ++count;
    }
    // The mutex is not recursive, so under_lock must not call back into this registry: it would
    // deadlock.
    if (under_lock) under_lock();
    return count;
}

uint64_t net_registry::cancel_rounds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancel_rounds_;
}

size_t net_registry::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ops_.size();
}

}  // namespace qv
