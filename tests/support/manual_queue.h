// A task queue that runs only when a test pumps it, newest task first like the
// program's real IO and model queues. Posting is thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace qv::test {

class manual_queue {
public:
    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Runs the newest waiting task; false when none waits.
    bool run_one() {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) return false;
            task = std::move(tasks_.back());
            tasks_.pop_back();
        }
        task();
        return true;
    }

    // Runs tasks (including those they post) until none waits; returns how many ran.
    size_t pump() {
        size_t count = 0;
        while (run_one()) ++count;
        return count;
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
};

}  // namespace qv::test
