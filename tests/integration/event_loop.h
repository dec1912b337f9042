// Waiting in the integration tests: the GUI event loop (the thread of the
// application object, where the desktop platform delivers HTTP results) runs
// until a condition holds or a bound passes. Never a plain sleep.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class QApplication;

namespace qv::test {

using namespace std::chrono_literals;

// Bound of one request against the stack.
inline constexpr std::chrono::milliseconds request_bound = 30s;

// The one headless application object (offscreen), made on first use; from
// the first call on, the process's connections use TCP_NODELAY as the
// program's do (enable_tcp_no_delay).
QApplication& integration_app();

// Runs the event loop until done() holds (true) or the bound passes (false,
// and done() is asked once more). Wakes at least every 20 ms, so conditions
// set by other threads without an event are seen too.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound = request_bound);

// One value handed over once, from any thread.
template <typename T>
class box {
public:
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }
    bool ready() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_.has_value();
    }
    // The value when it came within the bound (the event loop runs meanwhile).
    std::optional<T> wait(std::chrono::milliseconds bound = request_bound) {
        if (!run_until([this] { return ready(); }, bound)) return std::nullopt;
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(value_);
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

template <typename T>
std::shared_ptr<box<T>> make_box() {
    return std::make_shared<box<T>>();
}

}  // namespace qv::test
