#include "platform/qt/transfer_slots.h"

namespace qv {

void transfer_slots::slot::end() {
    if (ended_) return;
    ended_ = true;
    if (auto owner = owner_.lock()) owner->release();
}

void transfer_slots::run(issue fn) {
    waiting_.push_back(std::move(fn));
    start_waiting();
}

void transfer_slots::release() {
    --in_flight_;
    start_waiting();
}

void transfer_slots::start_waiting() {
    // A transfer that ends inside its own start releases its slot here again;
    // the outer loop then starts the next one.
    if (starting_) return;
    starting_ = true;
    auto self = shared_from_this();
    while (in_flight_ < limit_ && !waiting_.empty()) {
        issue next = std::move(waiting_.front());
        waiting_.pop_front();
        ++in_flight_;
        next(std::make_shared<slot>(self));
    }
    starting_ = false;
}

}  // namespace qv
