// The local writes in flight (snapshot, stored user, password, content-cache
// files): sign-out clears the local state only once they have all landed,
// since the IO queue runs newest first and a write already queued would
// land after the clearing. The model counts the file moves on the store that
// its close waits for with one too. Model thread only.
#pragma once

#include <functional>
#include <vector>

namespace qv {

class local_writes {
public:
    // Called before the write is asked for.
    void started() { ++in_flight_; }
    // Called in the step its completion queues; the last one to land runs
    // what waits for them, in the order it was given.
    void finished();
    // Runs `fn` now when no write is in flight, else once the last has landed.
    void after(std::function<void()> fn);
    // Those in flight will never be told finished: nothing is in flight any
    // more, and what waits runs now.
    void let_go();

private:
    int in_flight_ = 0;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace qv
