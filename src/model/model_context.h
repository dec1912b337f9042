// What an operation of several requests (a class of its own, such as
// sign_in_chain) may use of the model: the completion pattern, the platform,
// the sessions and the user, the tree and its notifications, the local-write
// count, the snapshot's saves, the content cache, what the session learnt of
// large objects and the enqueue function. The model keeps all of that; an operation keeps only its own
// state and reaches the model through this, by name. What a further
// operation needs is added here.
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
    template <typename Start>
    void start_net_op(model::guard g, Start&& start) {
        m_.start_net_op(g, std::forward<Start>(start));
    }
    // Queues a task for the model thread (the enqueue function of model.h).
    void enqueue(model::task task);
    // Runs a step of that shape now, within this one.
    void run(const model::task& step) { step(m_); }
    // A write into the data folder that sign-out waits for: started before
    // it is asked for, finished in the step its completion queues.
    void local_write_started() { m_.local_writes_.started(); }
    void local_write_finished() { m_.local_writes_.finished(); }
    // The pacing of the snapshot's writes, which the model holds.
    snapshot_saves& saves() { return m_.saves_; }

    custom_platform& platform() { return m_.platform_; }
    std::string data_path(const std::string& name) const { return m_.data_path(name); }
    void log(const char* file, int line, const std::string& message, LogType type = info) {
        m_.log(file, line, message, type);
    }

    // ---- who is signed in ----------------------------------------------------
    // Moves at every sign-in and sign-out: an operation of one sign-in holds
    // the value it began with and is superseded once they differ.
    uint64_t signin_serial() const { return m_.signin_serial_; }
    // A new sign-in begins: moves the serial and returns it.
    uint64_t begin_sign_in() { return ++m_.signin_serial_; }
    const std::string& user() const { return m_.user_; }
    void set_user(const std::string& user, bool password_remembered);
    // A previous session is destroyed; null drops it.
    void set_object_session(std::unique_ptr<openstack::session> session);
    void set_account_session(std::unique_ptr<zelvo_session> session);
    void set_content_dir(const std::string& path) { m_.content_dir_ = path; }
    const std::string& content_dir() const { return m_.content_dir_; }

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
    // Writes the snapshot once the tree changed (model::save).
    void save() { m_.save(); }

    // ---- the object store and the content cache (model.h) ---------------------
    // Null while signed out: an edit or a listing then sends nothing.
    openstack::session* object_session() { return m_.session_.get(); }
    // Cancels the running network operation `id` (its completion still
    // comes); nothing for one that has ended.
    void cancel_net_op(int64_t id);
    // Moves whenever every running operation is cancelled (Cancel All): an
    // operation that read another value before its request went out was
    // cancelled by the user, whatever its answer says.
    uint64_t cancel_rounds() const { return m_.net_cancel_rounds(); }
    std::string hash_path(const content_hash& hash, const std::string& name) const { return m_.hash_path(hash, name); }
    content_cache_steps& cache_steps() { return m_.cache_steps_; }
    void cache_files_missing(const std::vector<std::pair<content_hash, std::string>>& contents) {
        m_.cache_files_missing(contents);
    }
    void remove_cache_file(const std::string& path, model::task then) { m_.remove_cache_file(path, std::move(then)); }
    // What this tree's session learnt of large objects.
    qv::large_objects& large_objects() { return m_.large_objects_; }
    // The listing's entries show the large objects found in this session as
    // they were found, not as manifests of 0 bytes (large_objects.h).
    void keep_large_objects(folder_listing& listing);
    void report_thumbnail(int file, const content_hash& hash) { m_.report_thumbnail(file, hash, false); }
    void direct_download(std::vector<int> files) { m_.direct_download(std::move(files)); }
    void direct_delete(std::vector<int> files) { m_.direct_delete(std::move(files)); }

    // ---- the renames and the listings -------------------------------------------
    // The files whose rename runs, with the states their rows show.
    rename_registry& renames() { return m_.renaming_; }
    bool renaming(int file) const { return m_.renaming(file); }
    listing_registry& listings() { return m_.listings_; }
    // The root's listeners are told that the sign-in's listing is still to
    // come; set before the success is told, since the root's first listener
    // may ask before the listing has started.
    void announce_sign_in_listing() { m_.listings_.set_sign_in_due(true); }

    // ---- listeners (model.h) -------------------------------------------------------
    std::shared_ptr<directory_notification> find_listener(int folder) { return m_.find_listener(folder); }
    // Posts to the GUI thread.
    void post_to_gui(std::function<void()> fn) { model::post_to_gui(m_.ui_callback_, std::move(fn)); }
    void notify_folder_change(const std::vector<int>& folders) { m_.notify_folder_change(folders); }
    void notify_refresh_all() { m_.notify_refresh_all(); }
    void notify_state_change(const std::vector<std::pair<int, int>>& changes) { m_.notify_state_change(changes); }
    void notify_file_change(int file) { m_.notify_file_change(file); }
    void notify_file_delete(int file) { m_.notify_file_delete(file); }
    void notify_folder_delete(int folder) { m_.notify_folder_delete(folder); }
    void notify_folder_added(int folder, int before) { m_.notify_folder_added(folder, before); }

private:
    model& m_;
};

}  // namespace qv
