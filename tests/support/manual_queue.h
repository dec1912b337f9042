// A task queue that runs only when a test pumps it. Posting is thread-safe.
//
// The order is the one of the thread it stands for: the program's IO and
// model queues take the newest task first; its GUI thread runs queued calls
// in the order they were posted.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qv::test {

class manual_queue {
public:
    enum class order { newest_first, posting };

    explicit manual_queue(order runs = order::newest_first) : order_(runs) {}

    void post(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Runs the next waiting task in the queue's order; false when none waits.
    bool run_one() {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) return false;
            if (order_ == order::newest_first) {
                task = std::move(tasks_.back());
                tasks_.pop_back();
            } else {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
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
    const order order_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace qv::test
