#include "platform/qt/serial_jobs.h"

#include <QThreadPool>

#include <algorithm>

namespace qv {

namespace {

// A pool of its own: the global one may be busy with work that is not
// bounded in time, and a download's bytes must not wait behind it.
QThreadPool& transfer_pool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(2, std::min(6, QThread::idealThreadCount())));
        return made;
    }();
    return *pool;
}

}  // namespace

void serial_jobs::post(job j) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(j));
        if (running_) return;
        running_ = true;
    }
    transfer_pool().start([self = shared_from_this()] { self->drain(); });
}

void serial_jobs::drain() {
    for (;;) {
        job next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (jobs_.empty()) {
                running_ = false;
                return;
            }
            next = std::move(jobs_.front());
            jobs_.pop_front();
        }
        next();
    }
}

}  // namespace qv
