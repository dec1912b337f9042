/*
 * Runs steps so that no two running ones share a path and steps wanting the same path go in the
 * order they came. run() puts a step's id in the queue of each of its paths, and the step starts
 * once it is first in all of them. end() takes it out and readies those it held up; start_ready()
 * does the starting.
 */
#include "model/content_cache_steps.h"

#include <algorithm>
#include <set>
#include <utility>

namespace qv {

bool content_cache_steps::startable(uint64_t id, const entry& e) const {
    if (e.running) return false;
    for (const std::string& path : e.paths) {
        auto queue = queues_.find(path);
        // Being first in some queues is not enough. If step 1 holds A, step 2 wants A and B, and
        // step 3 wants B, then 3 waits behind 2 though B is free.
        if (queue == queues_.end() || queue->second.front() != id) return false;
    }
    return true;
}

void content_cache_steps::run(std::vector<std::string> paths, step s) {
    std::sort(paths.begin(), paths.end());
    // Each path is kept once, so a step has a single place in each queue.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    const uint64_t id = next_id_++;
    entry& e = steps_[id];
    e.paths = std::move(paths);
    e.s = std::move(s);
    for (const std::string& path : e.paths) queues_[path].push_back(id);
    if (startable(id, e)) {
        ready_.push_back(id);
    } else {
        e.waited = true;
    }
    start_ready();
}

bool content_cache_steps::take_also(const cache_hold& hold, const std::string& path) {
    // A hold from before clear() is stale and gets nothing.
    if (hold.generation != generation_) return false;
    auto found = steps_.find(hold.id);
    if (found == steps_.end() || !found->second.running) return false;
    std::vector<std::string>& paths = found->second.paths;
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
    auto& queue = queues_[path];
    // Refuses instead of waiting: a running step that waited for another could wait in a circle
    // with it.
    if (!queue.empty()) return false;
    queue.push_back(hold.id);
    paths.push_back(path);
    return true;
}

void content_cache_steps::end(const cache_hold& hold) {
    if (hold.generation != generation_) return;
    auto found = steps_.find(hold.id);
    if (found == steps_.end() || !found->second.running) return;
    const std::vector<std::string> paths = std::move(found->second.paths);
    steps_.erase(found);
    // The steps now first in a queue, oldest first, so that order holds.
    std::set<uint64_t> fronts;
    for (const std::string& path : paths) {
        auto queue = queues_.find(path);
        if (queue == queues_.end()) continue;
        // A running step is first in each queue of its paths.
        auto& ids = queue->second;
        if (!ids.empty() && ids.front() == hold.id) ids.pop_front();
        if (ids.empty()) {
            queues_.erase(queue);
        } else {
            fronts.insert(ids.front());
        }
    }
    for (uint64_t id : fronts) {
        auto next = steps_.find(id);
        // A step first in this queue may still wait in another; the end() that frees its last path
        // readies it.
        if (next != steps_.end() && startable(id, next->second)) ready_.push_back(id);
    }
    start_ready();
}

void content_cache_steps::clear() {
    // Holds handed out earlier no longer match, so their end() and take_also() do nothing.
    ++generation_;
    steps_.clear();
    queues_.clear();
    ready_.clear();
}

size_t content_cache_steps::waiting() const {
    return static_cast<size_t>(
        std::count_if(steps_.begin(), steps_.end(), [](const auto& e) { return !e.second.running; }));
}

void content_cache_steps::start_ready() {
    // A step that calls run() or end() while it is being started only adds to ready_; the loop
    // below picks that up, so starts do not nest.
    if (starting_) return;
    starting_ = true;
    while (!ready_.empty()) {
        const uint64_t id = ready_.front();
        ready_.pop_front();
        auto found = steps_.find(id);
        // Checked again, since a step run before it may have cleared the queues, or the id may
        // have been readied twice.
        if (found == steps_.end() || !startable(id, found->second)) continue;
        found->second.running = true;
        const cache_hold hold{id, generation_, found->second.waited};
        // The function may end its own step, which erases the entry.
        step s = std::move(found->second.s);
        s(hold);
    }
    starting_ = false;
}

}  // namespace qv
