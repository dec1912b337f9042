// Helpers of the desktop platform's tests: the one headless application object,
// bounded waits for results that arrive on other threads or on the GUI event
// loop, a gate that holds the IO thread, and an in-memory credential store.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/qt/credential_store.h"
#include "support/gate.h"

class QApplication;

namespace qv::test {

inline constexpr std::chrono::seconds result_bound{10};

// Made on first use on the calling (main) thread, offscreen unless a platform
// is set; lives until the process ends.
QApplication& test_app();

// Runs the GUI event loop until done() holds or the bound passes; done()'s last value.
template <typename Done>
bool pump_gui_until(Done done, std::chrono::milliseconds bound = result_bound);
bool pump_gui_once();  // processes what is pending now

// One value handed over from another thread.
template <typename T>
class awaited {
public:
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
        cv_.notify_all();
    }
    // The value, once set; a test failure and T{} when the bound passes first.
    T take() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, result_bound, [this] { return value_.has_value(); })) {
            ADD_FAILURE() << "no result within the bound";
            return T{};
        }
        return *value_;
    }
    bool ready() {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_.has_value();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
};

// Starts an operation with a fresh result adapter and waits for its value:
//   bool ok = await_result<lambda_bool_result, bool>([&](auto r) { io.file_writeall(p, b, r); });
template <typename Adapter, typename T, typename Start>
T await_result(Start start) {
    auto box = std::make_shared<awaited<T>>();
    start(std::make_shared<Adapter>([box](T value) { box->set(std::move(value)); }));
    return box->take();
}

// The credential store double: entries in memory, switchable to unavailable.
class memory_credential_store : public CredentialStore {
public:
    bool store(const std::string& key, const std::string& secret) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) return false;
        entries_[key] = secret;
        return true;
    }
    bool remove(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) return false;
        entries_.erase(key);
        return true;
    }
    lookup_result lookup(const std::string& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) return {lookup_status::unavailable, {}};
        auto it = entries_.find(key);
        if (it == entries_.end()) return {lookup_status::not_found, {}};
        return {lookup_status::found, it->second};
    }

    void set_available(bool available) {
        std::lock_guard<std::mutex> lock(mutex_);
        available_ = available;
    }
    std::map<std::string, std::string> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void put(const std::string& key, const std::string& secret) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[key] = secret;
    }

private:
    std::mutex mutex_;
    bool available_ = true;
    std::map<std::string, std::string> entries_;
};

// While it lives, no file of the process may grow past the given size: a write
// beyond it fails (EFBIG, SIGXFSZ ignored) as on a disk that is full.
class file_size_limit {
public:
    explicit file_size_limit(unsigned long long bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

private:
    unsigned long long previous_soft_ = 0;
    void (*previous_handler_)(int) = nullptr;
};

// While it lives, the process's umask is the usual 022, whatever the test
// run's own is: the permissions of new files are what a user's session makes.
class usual_umask {
public:
    usual_umask();
    ~usual_umask();
    usual_umask(const usual_umask&) = delete;
    usual_umask& operator=(const usual_umask&) = delete;

private:
    unsigned previous_;
};

// The permission bits of the entry at path (a link's own), -1 when there is none.
int permissions_of(const std::string& path);

template <typename Done>
bool pump_gui_until(Done done, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        pump_gui_once();
    }
    return true;
}

}  // namespace qv::test
