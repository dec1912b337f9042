// Jobs that run one after another, in the order posted, on a small thread
// pool shared by every file transfer: the disk writes and the hashing of a
// download leave the GUI thread this way, while one download's bytes still
// reach its file in order.
//
// post() may be called from any thread. The jobs hold what they need; a
// queue whose last holder lets go still runs the jobs already posted.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class serial_jobs : public std::enable_shared_from_this<serial_jobs> {
public:
    using job = std::function<void()>;
    static std::shared_ptr<serial_jobs> make() { return std::shared_ptr<serial_jobs>(new serial_jobs); }
    void post(job j);

private:
    serial_jobs() = default;
    void drain();

    std::mutex mutex_;
    std::deque<job> jobs_;
    bool running_ = false;  // a pool thread is draining the queue
};

}  // namespace qv
