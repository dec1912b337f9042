// The per-path queue of downloads: downloads into one local file never
// overlap. The front start of a path is the download running or starting;
// the ones behind it wait. A path has an entry only while it has a start.
//
// Any thread may push, pop and run. The lock is held only to change the map
// and to read a queue's length or front; starts are run outside it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv {

class download_queue {
public:
    // Starts a download; true when it has already ended (answered at once,
    // failed or dropped), so that the next one of its path may start.
    using start = std::function<bool()>;

    // Appends at the back of the path's queue; returns the queue's length
    // afterwards (1: the caller runs the start now, with run_from()).
    std::size_t push(const std::string& path, start s);

    // Removes the path's front start (the download that ended) and returns a
    // copy of the new front, or an empty start when none waits.
    start pop(const std::string& path);

    // Runs s and, while each start ends at once, the next one of the path, in
    // a loop: thousands of waiting downloads that each end at once must not
    // nest their calls.
    void run_from(const std::string& path, start s);

    // The download at the front of the path ended: the next ones start.
    void end(const std::string& path) { run_from(path, pop(path)); }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<start>> downloads_;
};

}  // namespace qv
