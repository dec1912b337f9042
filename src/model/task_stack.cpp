#include "model/task_stack.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qv {

namespace {

// Push under the lock; true when the caller must wake the loop, which only
// waits on an empty stack.
bool push_locked(std::vector<task_stack::task>& tasks, task_stack::task t) {
    tasks.push_back(std::move(t));
    return tasks.size() == 1;
}

}  // namespace

void task_stack::push(task t) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;  // t is destroyed here, outside the lock
    }
    if (push_locked(tasks_, std::move(t))) tasks_cv_.notify_one();
}

bool task_stack::push_typed(int type, task t) {
    task wrapper = [this, type, t = std::move(t)](model& m) {
        t(m);
        std::lock_guard<std::mutex> lock(mutex_);
        pending_types_.erase(type);
    };
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || !pending_types_.insert(type).second) {
        lock.unlock();
        return false;
    }
    if (push_locked(tasks_, std::move(wrapper))) tasks_cv_.notify_one();
    return true;
}

void task_stack::run(model* m) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return;
    running_ = true;
    loop_thread_ = std::this_thread::get_id();
    for (;;) {
        tasks_cv_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
        if (stopping_) break;
        task next = std::move(tasks_.back());
        tasks_.pop_back();
        lock.unlock();
        next(*m);
        next = nullptr;  // destroyed before the next task is taken
        lock.lock();
    }
    running_ = false;
    finished_cv_.notify_all();
}

void task_stack::close() {
    std::vector<task> unrun;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (running_ && loop_thread_ == std::this_thread::get_id()) {
            // The task that would be waited for is the caller itself.
            std::fprintf(stderr, "task_stack::close: src/model/task_stack.cpp: closed from a task of its own loop\n");
            std::abort();
        }
        stopping_ = true;
        tasks_cv_.notify_one();
        finished_cv_.wait(lock, [this] { return !running_; });
        unrun.swap(tasks_);
        pending_types_.clear();
    }
}

size_t task_stack::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

}  // namespace qv
