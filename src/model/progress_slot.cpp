/*
 * Collapses bursts of progress reports into the newest one: offer overwrites what waits and take
 * empties the slot, each as one step under the lock.
 */
#include "model/progress_slot.h"

#include <algorithm>

namespace qv {

bool progress_slot::offer(Progress report) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Read before the overwrite: of two offers without a take between them, the first returns true
    // and the second false, so one task is queued.
    const bool was_empty = pending_.done == -1 && pending_.total == -1;
    pending_ = report;
    return was_empty;
}

std::optional<Progress> progress_slot::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.done == -1 && pending_.total == -1) return std::nullopt;
    Progress report = pending_;
    pending_ = Progress{-1, -1};
    return report;
}

std::optional<int> progress_percentage(Progress report) {
    if (report.total <= 0) return std::nullopt;
    if (report.done == report.total) return 100;
    const double percent = static_cast<double>(report.done) * 100.0 / static_cast<double>(report.total);
    // 1 of 3 gives 33, and 150 of 100 gives 100.
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

}  // namespace qv
