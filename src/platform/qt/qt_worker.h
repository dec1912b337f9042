// The desktop Worker: runs each scheduled task on a plain thread of its own
// (no event loop, no parent, no name), started at the caller's priority.
//
// schedule() returns without waiting for the task. Destroying the worker waits,
// without a time limit, until every thread it started has returned from its
// task, so the owner must first make the task return (the model's queue is
// told to stop before the worker goes).
#pragma once

#include <memory>
#include <vector>

#include "platform/results.h"

class QThread;

namespace qv {

class qt_worker : public Worker {
public:
    qt_worker() = default;
    ~qt_worker() override;
    qt_worker(const qt_worker&) = delete;
    qt_worker& operator=(const qt_worker&) = delete;

    void schedule(const std::shared_ptr<Task>& task) override;

private:
    std::vector<QThread*> threads_;
};

}  // namespace qv
