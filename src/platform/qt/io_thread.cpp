#include "platform/qt/io_thread.h"

#include <QThread>

#include "platform/qt/qt_assert.h"

namespace qv {

io_thread::io_thread() {
    thread_ = QThread::create([this] { loop(); });
    thread_->start(QThread::InheritPriority);
}

io_thread::~io_thread() {
    stop_and_join();
    delete thread_;
}

void io_thread::stop_and_join() {
    // Released from one of its own tasks, the thread would wait for itself.
    ZELVO_QT_ASSERT(QThread::currentThread() != thread_);
    {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        if (joined_) return;
    }
    stop_taking_tasks();
    thread_->wait();
    std::vector<std::function<void()>> unrun;
    {
        std::lock_guard<std::mutex> lock(tasks_mutex_);
        joined_ = true;
        unrun.swap(tasks_);
    }
    // `unrun` goes here, releasing what its tasks hold without calling it.
}

void io_thread::post(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(tasks_mutex_);
    if (joined_) {
        lock.unlock();
        return;  // the task goes unrun, outside the lock
    }
    tasks_.push_back(std::move(task));
    tasks_cv_.notify_one();
}

std::size_t io_thread::waiting_tasks() {
    std::lock_guard<std::mutex> lock(tasks_mutex_);
    return tasks_.size();
}

void io_thread::stop_taking_tasks() {
    post([this] { stop_ = true; });
}

void io_thread::loop() {
    while (!stop_) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(tasks_mutex_);
            tasks_cv_.wait(lock, [this] { return !tasks_.empty(); });
            task = std::move(tasks_.back());
            tasks_.pop_back();
        }
        task();
    }
}

}  // namespace qv
