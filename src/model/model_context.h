// The one way an operation of several requests (a class of its own, such as
// sign_in_chain or file_download) reaches the model: the completion pattern
// and the registry of running network operations, the platform, who is
// signed in and the sessions, the tree and the commit of what a step changed
// in it (tree_change.h), the content cache (content_cache.h), and the few operations on the
// listings, the renames and the large objects that operations share (never
// one of those registries whole). The model keeps all of that; an operation
// keeps only its own state, and changes the tree's listeners and snapshot
// only through a commit.
//
// Threads: model thread only, like the model.
//
// Ownership: a context is a reference to the model, made from the model& that
// pending_op::finish hands to a step (the conversion is implicit for that)
// and used within that step; an operation never keeps one. An operation lives
// as long as something holds it: while its requests are in flight, their
// completion closures hold a shared_ptr to it, and the step each one queues
// gets the model afresh:
//
//     ctx.start_net_op(model::guard::none, [&](const model::pending_op& op) {
//         return session.request(..., [op, self](int status) {        // GUI thread
//             op.finish([self, status](model& m) { self->answered(m, status); });
//         });
//     });
//
// One closure level per request; each step is a named method of the
// operation. Once no completion holds it (it ended, or a cancelled request's
// reply was dropped), the operation is destroyed on whichever thread let it
// go last, so it holds nothing that only the model thread may destroy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

namespace qv {

struct folder_listing;

class model_context {
public:
    model_context(model& m) : m_(m) {}  // NOLINT(google-explicit-constructor): a step takes finish()'s model&

    // ---- completion pattern (model.h) ----------------------------------------
    model::pending_op begin_local_op(model::guard g) { return m_.begin_local_op(g); }
    // A write into the data folder or the content cache, which sign-out
    // waits for until its finish() has run.
    model::pending_op begin_local_write(model::guard g) { return m_.begin_local_write(g); }
    // The progress function of one transfer (model::progress_function).
    std::function<void(Progress)> progress_function(int file, FileState active) {
        return m_.progress_function(file, active);
    }
    template <typename Start>
    void start_net_op(model::guard g, Start&& start) {
        m_.start_net_op(g, std::forward<Start>(start));
    }
    // Queues a task for the model thread (the enqueue function of model.h).
    void enqueue(model::task task);
    // Runs a step of that shape now, within this one.
    void run(const model::task& step) { step(m_); }

    custom_platform& platform() { return m_.platform_; }
    std::string data_path(const std::string& name) const { return m_.data_path(name); }
    void log(const char* file, int line, const std::string& message, LogType type = info) {
        m_.log(file, line, message, type);
    }

    // ---- who is signed in (signed_in_user.h) ------------------------------------
    // Only the sign-in chain may write it (signed_in_user.h).
    signed_in_user& signed_in() { return m_.signed_in_; }

    // ---- the tree --------------------------------------------------------------
    directory* tree() { return m_.directory_.get(); }
    // Replaces (or, with null, drops) the tree; every completion of the old
    // tree is ignored from then on.
    void set_tree(std::unique_ptr<directory> tree) { m_.set_tree(std::move(tree)); }
    // Moves whenever the tree is replaced or dropped.
    uint64_t tree_epoch() const { return m_.epoch_; }
    // A file or folder id of the current tree; false without one.
    bool valid_file(int file) const { return m_.valid_file(file); }
    bool valid_folder(int folder) const { return m_.valid_folder(folder); }
    // The tree as it is now is what its snapshot holds: save() writes nothing
    // until it changes. Needs a tree.
    void mark_tree_saved();
    // The one end of a step that changed the tree: its journal and what the
    // record adds are told, and the snapshot save asked for (tree_change.h).
    void commit(const tree_change& change = tree_change()) { m_.commit(change); }

    // ---- the object store and the content cache (model.h) ---------------------
    // Null while signed out: an edit or a listing then sends nothing.
    openstack::session* object_session() { return m_.signed_in_.object_session(); }
    // Cancels the running network operation `id` (its completion still
    // comes); nothing for one that has ended.
    void cancel_net_op(int64_t id);
    // Moves whenever every running operation is cancelled (Cancel All): an
    // operation that read another value before its request went out was
    // cancelled by the user, whatever its answer says.
    uint64_t cancel_rounds() const { return m_.net_cancel_rounds(); }
    // The content cache: every name, step, write and look of a cache file
    // (content_cache.h).
    content_cache& cache() { return m_.cache_; }
    // What this tree's session learnt of large objects (large_objects.h).
    const large_objects::head* large_object_head(const std::string& path) const {
        return m_.large_objects_.probed(path);
    }
    void record_large_object(const std::string& path, large_objects::head answer) {
        m_.large_objects_.record(path, answer);
    }
    // What earlier sessions stored of them (large_objects_file.h).
    void restore_large_objects(const large_objects::kept& earlier) {
        m_.large_objects_.restore(earlier);
        m_.cache_.restore_accepted(earlier.accepted);
    }
    // The listing's entries show the large objects found in this session as
    // they were found, not as manifests of 0 bytes (large_objects.h).
    void keep_large_objects(folder_listing& listing);

    // ---- the renames and the listings -------------------------------------------
    // The files whose rename runs, with the states their rows show
    // (rename_registry.h).
    bool renaming(int file) const { return m_.renaming_.holds(file); }
    bool renaming_below(directory& tree, int folder) const { return m_.renaming_.holds_file_below(tree, folder); }
    // A file's move on the store begins (file_move.h); it runs until
    // end_rename(), and the program's close waits for it (model::close).
    void begin_rename(int old_file, int new_file) {
        m_.renaming_.begin(old_file, new_file);
        m_.running_moves_.started();
    }
    // Once per begin_rename, in the step that ends the move, after its edits.
    void end_rename() { m_.running_moves_.finished(); }
    void forget_rename(int file) { m_.renaming_.forget(file); }
    std::vector<int> release_rename(int old_file, int new_file) { return m_.renaming_.release(old_file, new_file); }

    // What the listings keep between them, of the current tree
    // (listing_registry.h).
    int listing_page_limit() const { return m_.listings_.page_limit(); }
    int listing_retry_pause_ms() const { return m_.listings_.retry_pause_ms(); }
    // Written by the sign-in's listing alone.
    void set_sign_in_listing_due(bool due) { m_.listings_.set_sign_in_due(m_.epoch_, due); }
    void listing_succeeded(int folder) { m_.listings_.succeeded(folder); }
    void listing_failed(int folder, listing_registry::list_again again) {
        m_.listings_.failed(folder, m_.epoch_, std::move(again));
    }
    listing_registry::list_again take_listing_failure(int folder) {
        return m_.listings_.take_failure(folder, m_.epoch_);
    }

    // ---- listeners (model.h) -------------------------------------------------------
    // A listener hears of a change of the tree only through commit(); what
    // is no change (a listing that failed) is posted to it directly.
    std::shared_ptr<directory_notification> find_listener(int folder) { return m_.find_listener(folder); }
    // Posts to the GUI thread.
    void post_to_gui(std::function<void()> fn) { model::post_to_gui(m_.ui_callback_, std::move(fn)); }

private:
    // The snapshot's writes and the file of the large objects come back to
    // their own registry from a step that gets the model afresh; no
    // operation gets either registry whole.
    friend class snapshot_saves;
    friend void save_large_objects(model_context ctx);
    snapshot_saves& saves() { return m_.saves_; }
    qv::large_objects& large_objects_kept() { return m_.large_objects_; }

    model& m_;
};

}  // namespace qv
