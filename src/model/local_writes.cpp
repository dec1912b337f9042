#include "model/local_writes.h"

#include <utility>

namespace qv {

void local_writes::finished() {
    if (--in_flight_ > 0) return;
    // What runs may start writes of its own, which wait for a later round.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& fn : waiting) fn();
}

void local_writes::let_go() {
    if (in_flight_ == 0) return;
    in_flight_ = 1;
    finished();
}

void local_writes::after(std::function<void()> fn) {
    if (in_flight_ == 0) return fn();
    waiting_.push_back(std::move(fn));
}

}  // namespace qv
