#include "platform/qt/qt_worker.h"

#include <QThread>

namespace qv {

qt_worker::~qt_worker() {
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void qt_worker::schedule(const std::shared_ptr<Task>& task) {
    // The body holds its own reference, so the task outlives run() whatever the caller does.
    QThread* thread = QThread::create([task] { task->run(); });
    threads_.push_back(thread);
    thread->start(QThread::InheritPriority);
}

}  // namespace qv
