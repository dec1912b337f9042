// Test doubles of the thread adapters.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "platform/results.h"
#include "support/manual_queue.h"

namespace qv::test {

// Keeps the scheduled tasks; the test runs them where it likes.
class fake_worker : public Worker {
public:
    void schedule(const std::shared_ptr<Task>& task) override { tasks.push_back(task); }
    std::vector<std::shared_ptr<Task>> tasks;
};

// Runs each scheduled task on a thread of its own and joins them all when destroyed.
class thread_worker : public Worker {
public:
    ~thread_worker() override {
        for (auto& thread : threads_) thread.join();
    }
    void schedule(const std::shared_ptr<Task>& task) override {
        threads_.emplace_back([task] { task->run(); });
    }

private:
    std::vector<std::thread> threads_;
};

// Posts GUI-thread hops to a pumped queue.
class fake_ui : public UiCallback {
public:
    explicit fake_ui(manual_queue& gui) : gui_(gui) {}
    void gui_thread(const std::shared_ptr<VoidResult>& result) override {
        gui_.post([result] { result->on_result(); });
    }

private:
    manual_queue& gui_;
};

}  // namespace qv::test
