// The content cache's queue (content_cache.h): the order of the steps that
// write, move, copy or remove its files, such as a download into a cache
// file, the move of a fetched file to the name of the content that came, a
// copy into the cache after an upload, the look at cache files before a save. A step holds the cache paths it
// names from its start until it ends; it starts once no running step holds
// one of them and no step queued before it waits for one. So no write goes
// to a file another step is moving, and no save reads a file being written.
//
// Per path the steps go first come, first served. A step that names several
// paths joins the queue of each at once, so every queue holds the steps in
// the same order and no two steps wait for each other. A running step may
// take one more path only when nothing holds or waits for it (take_also): it
// never waits while holding.
//
// Model thread only. A step's function runs inside run() or end(); it may
// call run() and end() itself (steps that end at once do not nest: they run
// one after another in a loop).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// A running step: what it gives back to end() or take_also().
struct cache_hold {
    uint64_t id = 0;
    uint64_t generation = 0;
    bool waited = false;  // the step was queued behind another before it started
};

class content_cache_steps {
public:
    using step = std::function<void(const cache_hold&)>;

    // Starts `s` now, or queues it until its paths are free.
    void run(std::vector<std::string> paths, step s);
    // The running step also holds `path`, when no step holds or waits for it.
    bool take_also(const cache_hold& hold, const std::string& path);
    // The step lets go of its paths; the steps waiting for them may start.
    // Once per step; nothing for a hold from before clear().
    void end(const cache_hold& hold);
    // Forgets every step (the tree they belong to went); their holds end nothing.
    void clear();

    size_t waiting() const;

private:
    struct entry {
        std::vector<std::string> paths;
        step s;
        bool running = false;
        bool waited = false;
    };
    bool startable(uint64_t id, const entry& e) const;
    void start_ready();

    std::unordered_map<uint64_t, entry> steps_;
    // Per path: the step holding it first, then the ones waiting, in order.
    std::unordered_map<std::string, std::deque<uint64_t>> queues_;
    std::deque<uint64_t> ready_;
    bool starting_ = false;
    uint64_t next_id_ = 1;
    uint64_t generation_ = 0;
};

}  // namespace qv
