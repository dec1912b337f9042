// The registry of running network operations: the id last handed out and the
// cancellation token of every operation whose completion has not yet been
// handled.
//
// Thread-safe: the model thread draws ids, registers and cancels; the GUI
// thread erases finished operations. Every access takes the one mutex, also
// while tokens are cancelled, so CancellationToken::cancel must not wait for
// the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/results.h"

namespace qv {

class net_registry {
public:
    // Increments the last id and returns it; the first id is 1.
    int64_t next_id();
    // Stores the token under the last id handed out (replacing any token
    // there); a null token is ignored. An operation draws its id and registers
    // its token within one model-thread task, with no other next_id between.
    void add(const std::shared_ptr<CancellationToken>& token);
    // A missing id is ignored.
    void erase(int64_t id);
    // The token registered under `id`, or null.
    std::shared_ptr<CancellationToken> cancellation(int64_t id) const;
    // Cancels every registered token and returns how many; `under_lock` runs
    // afterwards while the lock is still held. Entries stay until erased.
    int64_t cancel_all(const std::function<void()>& under_lock);
    // How many times cancel_all has run. A request whose answer comes after
    // this moved past the value read when it was sent was cancelled (or
    // would have been, had it still run): its status 0 is no network failure.
    uint64_t cancel_rounds() const;
    size_t size() const;

private:
    mutable std::mutex mutex_;
    int64_t last_id_ = 0;
    uint64_t cancel_rounds_ = 0;
    std::unordered_map<int64_t, std::shared_ptr<CancellationToken>> ops_;
};

}  // namespace qv
