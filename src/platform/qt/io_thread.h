// The one IO thread of the desktop platform and its task stack.
//
// Tasks run one at a time, newest first: the task posted last is taken next.
// post() may be called from any thread, the IO thread included (a task may post
// a follow-up, which then runs next unless more posts arrive in between). The
// lock is held only to push and to take a task, never while a task runs.
//
// stop_taking_tasks() posts a task that ends the loop; being the newest, it
// runs right after the task running now (and whatever that one posts). Tasks
// still queued then never run: they are destroyed with the object, releasing
// what they hold without calling it. Destruction stops the loop this way and
// joins the thread without a time limit. Posting after destruction is a
// programming error.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

class QThread;

namespace qv {

class io_thread {
public:
    io_thread();
    ~io_thread();
    io_thread(const io_thread&) = delete;
    io_thread& operator=(const io_thread&) = delete;

    void post(std::function<void()> task);
    void stop_taking_tasks();
    // Stops the loop, joins the thread and destroys the tasks still queued,
    // here on the calling thread; later posts are dropped unrun. At exit the
    // owner calls it while it still holds its own reference, so no task's
    // captured reference can be the last one and end the owner on the IO
    // thread. Not from the IO thread itself.
    void stop_and_join();
    // How many tasks wait to be taken, the running one not counted; lets a
    // caller on another thread see that a post, such as the stop, has landed.
    std::size_t waiting_tasks();

private:
    void loop();

    std::vector<std::function<void()>> tasks_;  // back is the newest
    std::mutex tasks_mutex_;
    std::condition_variable tasks_cv_;
    bool stop_ = false;  // written by the stop task, read by the loop: IO thread only
    bool joined_ = false;  // guarded by tasks_mutex_
    QThread* thread_ = nullptr;
};

}  // namespace qv
