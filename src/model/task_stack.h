// The model thread's queue: a stack of model tasks taken newest first, one at
// a time, by the one loop that runs them (the model thread).
//
// Threads: push and push_typed may be called from any thread and never wait
// for a task. run is the model thread's whole life. close is called once, by
// the owner's destructor on another thread: it stops the loop, waits until a
// running task has finished and the loop has returned, and destroys the
// waiting tasks unrun. Tasks pushed after close are destroyed at once on the
// pushing thread, so a late completion that still holds the stack (through
// the model's post function) never reaches a destroyed model.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace qv {

class model;

class task_stack {
public:
    using task = std::function<void(model&)>;

    void push(task t);
    // Drops `t` unrun (false) while a task of the same type is waiting or
    // running; the type is free again once that task's function has returned.
    bool push_typed(int type, task t);
    // Runs the tasks with `m`, the most recently pushed first, until closed;
    // returns at once when closed before it started.
    void run(model* m);
    void close();

    size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable tasks_cv_;     // the loop waits for work
    std::condition_variable finished_cv_;  // close waits for the loop to return
    std::vector<task> tasks_;
    bool stopping_ = false;
    bool running_ = false;
    std::thread::id loop_thread_;
    std::unordered_set<int> pending_types_;
};

}  // namespace qv
