// A bound for code that would wait on a FIFO for ever: once it passes, the
// FIFO is opened for writing and closed again, which lets a reader stuck in
// its open go on (to an empty file), so that a test fails rather than hangs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qv::test {

class fifo_release {
public:
    explicit fifo_release(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~fifo_release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void run() {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(mutex_);
        if (cv_.wait_for(lock, 3s, [this] { return stopped_; })) return;
        while (!cv_.wait_for(lock, 50ms, [this] { return stopped_; })) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace qv::test
