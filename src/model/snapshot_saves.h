// When the tree's snapshot is written (model::save): only when the tree
// changed since the last write, at most one write at a time, and after each
// write a pause of model::snapshot_pause_ms; the changes made during a write
// or its pause are written when the pause ends. So finishing transfers
// rewrite the whole snapshot at most once a second; what a crash loses
// meanwhile the next sign-in's resumption redoes (a complete cache file
// answers at once). Once the program closes there is no pause: what changed
// is written at once, and what changes during a write right after it.
//
// Model thread only. The model holds one; its write and its pause reach it
// again through model_context.
#pragma once

namespace qv {

class model_context;

class snapshot_saves {
public:
    void save(model_context ctx);
    // The program closes: the pause running is cut short, the last change
    // written now (or right after the write in flight), and no pause
    // follows a write from now on.
    void close(model_context ctx);
    // True while a write is in flight.
    bool saving() const { return saving_; }
    // The tree of that generation is what the snapshot holds; 0 when there
    // is none (signed out).
    void mark_saved(int generation) { saved_generation_ = generation; }
    // The tree was replaced or dropped: the pause's timer belongs to the old
    // one and will be ignored.
    void tree_replaced() { paused_ = false; }

private:
    void written(model_context ctx);
    void pause(model_context ctx);
    void pause_ended(model_context ctx);

    int saved_generation_ = 0;
    bool saving_ = false;
    bool paused_ = false;  // the pause after a write runs; belongs to the tree
    bool closing_ = false;
};

}  // namespace qv
