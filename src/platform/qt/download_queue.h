// The per-path queue of downloads: downloads into one local file never
// overlap. The front start of a path is the download running or starting;
// the ones behind it wait. A path has an entry only while it has a start.
//
// Any thread may push and pop. The lock is held only to change the map and to
// read a queue's length or front; starts are run by the callers, outside it.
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
    using start = std::function<void()>;

    // Appends at the back of the path's queue; returns the queue's length
    // afterwards (1: the caller runs the start now).
    std::size_t push(const std::string& path, start s);

    // Removes the path's front start (the download that ended) and returns a
    // copy of the new front, or an empty start when none waits.
    start pop(const std::string& path);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<start>> downloads_;
};

}  // namespace qv
