// A value shared with frozen views of it (a snapshot being written on another
// thread) until its owner changes it: edit() then makes a copy of its own
// first, so a view never sees a change and a change never waits for a view.
//
// Threads: the owner's thread reads and edits; a view (share()) may be read
// and released on any other thread. A view is never edited.
#pragma once

#include <atomic>
#include <memory>

namespace qv {

template <typename T>
class copy_on_write {
public:
    copy_on_write() : value_(std::make_shared<T>()) {}

    const T& operator*() const { return value_ ? *value_ : empty(); }
    const T* operator->() const { return &**this; }

    // The value to change in place, copied first while a view shares it.
    T& edit() {
        if (!value_) {
            value_ = std::make_shared<T>();
        } else if (value_.use_count() != 1) {
            value_ = std::make_shared<T>(*value_);
        } else {
            // The last view let go on its own thread: what it read happened
            // before the release that brought the count to one.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *value_;
    }

    // A view of the value as it is now.
    std::shared_ptr<const T> share() const { return value_ ? value_ : std::make_shared<T>(); }

private:
    static const T& empty() {
        static const T nothing{};
        return nothing;
    }

    std::shared_ptr<T> value_;
};

}  // namespace qv
