// The hand-over of transfer progress from the thread that reports it to the
// model thread: one slot per running upload or download holds the newest
// report, so that at most one progress task per transfer waits in the model's
// queue and that task always reads the newest values.
//
// The transfer's progress function holds the slot by shared pointer, the
// queued model task by weak pointer. The slot carries its own lock, so a
// progress report arriving after the model is gone touches nothing of it.
#pragma once

#include <mutex>
#include <optional>

#include "platform/records.h"

namespace qv {

class progress_slot {
public:
    // Stores the report; true when the slot was empty, i.e. the caller must
    // queue the task that will take it.
    bool offer(Progress report);
    // The pending report, leaving the slot empty; nothing when none is pending.
    std::optional<Progress> take();

private:
    std::mutex mutex_;
    Progress pending_{-1, -1};  // both -1: no report pending
};

// The percentage a report shows: 100 when done equals total, otherwise
// done * 100 / total truncated toward zero, clamped to 0..100. Nothing when
// the total is unknown (0 or less).
std::optional<int> progress_percentage(Progress report);

}  // namespace qv
