/*
 * Keeps a running start at the front of its path's queue until pop() drops it, so a push()
 * meanwhile returns 2 or more and its start waits.
 */
#include "platform/qt/download_queue.h"

namespace qv {

std::size_t download_queue::push(const std::string& path, start s) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& queue = downloads_[path];
    queue.push_back(std::move(s));
    return queue.size();
}

download_queue::start download_queue::pop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = downloads_.find(path);
    if (found == downloads_.end()) return {};
    found->second.pop_front();
    if (found->second.empty()) {
        downloads_.erase(found);
        return {};
    }
    // Copied, not moved out: the entry left in front marks the path as busy.
    return found->second.front();
}

void download_queue::run_from(const std::string& path, start s) {
    while (s && s()) s = pop(path);
}

}  // namespace qv
