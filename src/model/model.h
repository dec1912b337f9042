// The client's operations object: it owns the remote-tree cache, the content
// cache (content_cache.h), who is signed in with the object-store and account
// sessions, the registry of running network operations and the folder
// listeners. Nothing else changes any of them: the operations of several
// requests reach them through model_context (model_context.h).
//
// Threads: every method runs on the model thread (the services facade calls
// them there, and every completion re-enters through the enqueue function),
// except the registry's erase task, which runs on the GUI thread, and the few
// completions documented as running on the IO thread. Listeners are called on
// the GUI thread only, through post_to_gui, with copies of what they show.
//
// Completion pattern. Every asynchronous step of an operation goes like this:
//
//     start_net_op(model::guard::tree, [&](const model::pending_op& op) {
//         return session->delete_file(path, [op, self](int status) {   // GUI thread
//             op.finish([self, status](model& m) { self->deleted(m, status); });
//         });
//     });
//
// start_net_op draws the id, calls the starter and registers the token it
// returns. pending_op is a small copyable value (the enqueue function, the id,
// the tree epoch at the start, the guard); finish() may be called on any
// thread and only queues a model task. That task removes the operation from
// the registry first, always, and then runs the step only when the guard
// still holds:
//   guard::tree    the tree the operation was started for is still the model's
//                  tree (not dropped by sign-out, not replaced by a new
//                  sign-in); a completion of an older tree never touches a
//                  newer one, and ids it carries are never looked up;
//   guard::none    always (account-service answers and the sign-in chain,
//                  whose callers must hear back; such steps check what they
//                  need themselves).
// File and password operations return no token: begin_local_op() gives the
// same pending_op without an id, and finish() then only checks the guard.
// The step of finish() must be copyable: hold move-only values by shared_ptr.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "directory.h"
#include "model/content_cache.h"
#include "model/directory_notification.h"
#include "model/edit_results.h"
#include "model/large_objects.h"
#include "model/local_writes.h"
#include "model/folder_create_result.h"
#include "model/listing_registry.h"
#include "model/net_registry.h"
#include "model/progress_slot.h"
#include "model/rename_registry.h"
#include "model/signed_in_user.h"
#include "model/snapshot_saves.h"
#include "model/tree_change.h"
#include "net/account_records.h"
#include "net/http_status.h"
#include "platform/custom_platform.h"
#include "platform/os_io.h"

namespace qv {

struct listing_page;
struct folder_listing;

namespace openstack {
class session;
}
class zelvo_session;
class model_context;

class model {
public:
    using task = std::function<void(model&)>;
    using enqueue_function = std::function<void(task)>;

    // Keeps the enqueue function and the UiCallback and builds the platform;
    // does no input or output and starts nothing.
    model(const std::string& data_directory, const std::shared_ptr<OsIo>& os_io,
          const std::shared_ptr<UiCallback>& ui_callback, bool logging, enqueue_function enqueue);
    // Running operations are neither cancelled nor awaited (their tokens are
    // released), nothing is saved and nothing is notified.
    ~model();
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // ---- completion pattern -------------------------------------------------
    enum class guard { tree, none };

    class pending_op {
    public:
        // Any thread: queues onto the model thread a task that removes the
        // operation from the registry and then runs `step` if the guard holds.
        void finish(task step) const;
        int64_t id() const { return id_; }

    private:
        friend class model;
        enqueue_function enqueue_;
        int64_t id_ = 0;  // 0: not registered (file and password operations)
        uint64_t epoch_ = 0;
        guard guard_ = guard::tree;
        bool local_write_ = false;  // counted as a local write until finish() has run
    };

    // Model thread. Draws an id; the caller starts its request and registers
    // the token with net_add before drawing another id.
    pending_op begin_net_op(guard g);
    // Model thread. For operations without a token.
    pending_op begin_local_op(guard g);
    // Model thread. For a write into the content cache: it counts as a local
    // write that sign-out waits for until finish() has run, whether or not
    // the guard still holds by then, so no content lands after the clearing.
    pending_op begin_local_write(guard g);
    // Model thread. Draws an id, calls start(op), which starts one request and
    // returns its token, and registers that token.
    template <typename Start>
    void start_net_op(guard g, Start&& start) {
        pending_op op = begin_net_op(g);
        net_add(start(op));
    }
    // True when a step begun under this guard and tree epoch may still act.
    bool guard_holds(guard g, uint64_t epoch) const;

    // ---- registry of running network operations ---------------------------
    int64_t net_nextid();
    void net_add(const std::shared_ptr<CancellationToken>& token);
    // Posts the erase to the GUI thread.
    void net_remove(int64_t id);
    std::shared_ptr<CancellationToken> net_cancellation(int64_t id);
    // Cancels every registered operation and resets downloading files to
    // remote; 0 without a tree. Entries leave as their completions arrive.
    int64_t direct_cancel_network_operations();
    // The above, committed as a change of every listing (saved, and every
    // listened folder given its listing again), then done(count).
    void cancel_networkoperations(std::function<void(unsigned long)> done);
    // Operations whose registry entry has not yet been erased.
    size_t net_operation_count() const { return net_->size(); }
    // Moves at every cancel of all operations (net_registry::cancel_rounds).
    uint64_t net_cancel_rounds() const { return net_->cancel_rounds(); }

    void log(const char* file, int line, const std::string& message, LogType type = info);

    // ---- listeners and notifications --------------------------------------
    // Sets the folder's listener (replacing an earlier one); services::listen
    // then delivers the current listing itself. The listener starts from the
    // tree as it is: what the journal holds is let go (between the steps,
    // each of which commits its edits, it holds nothing).
    void set_listener(int folder, std::weak_ptr<directory_notification> listener);
    std::shared_ptr<directory_notification> find_listener(int folder);
    void notify_folder_change(const std::vector<int>& folders);
    void notify_refresh_all();
    // The folder's distance from the root (0 for the root; INT_MAX for an unknown folder).
    int folder_depth(int folder) const;
    void notify_state_change(const std::vector<std::pair<int, int>>& changes);
    void notify_file_change(int file);
    void notify_file_percentage_change(int file, int percentage);
    void notify_file_delete(int file);
    void notify_folder_delete(int folder);
    void notify_file_added(int file, int before);
    void notify_folder_added(int folder, int before);

    static void post_to_gui(const std::shared_ptr<UiCallback>& ui_callback, std::function<void()> fn);

    // True while a rename from or onto the file has not been answered by the
    // store: nothing else (upload, download, delete, rename) may start on it.
    bool renaming(int file) const { return renaming_.holds(file); }
    // The folder's files as its listener is shown them: a renaming file shows
    // the rename (the old entry as deleting, the new one as uploading).
    FilesDetail listed_files(int folder) const;
    // The same rows with their names shared (directory::list_file_rows).
    shared_files_detail listed_file_rows(int folder) const;

    // ---- progress hand-over -----------------------------------------------
    // Model thread. The progress function of one transfer of `file`, to be
    // called on any thread: at most one progress task per transfer waits in
    // the model's queue, and it applies the newest report while the file is
    // still in `active` (uploading or downloading) and the tree is the same.
    std::function<void(Progress)> progress_function(int file, FileState active);

    // ---- sign-in, stored user and snapshot ---------------------------------
    // done("") once the user is signed in with a usable tree, "Login failed"
    // otherwise; on the model thread, once.
    void login(std::string user, std::string password, bool remember, std::function<void(std::string)> done);
    // done(user name, password), either may be empty; on the IO thread, once.
    void read_credentials(std::function<void(std::string, std::string)> done);
    void read_or_create_local_cache(std::function<void(bool)> done);
    // Writes the snapshot when the tree changed since the last save; at most
    // one write is in flight, and after each write the next waits for a pause
    // of snapshot_pause_ms (the changes made meanwhile are written when it
    // ends).
    void save();
    static constexpr int snapshot_pause_ms = 1000;
    // The program closes: writes the tree's last change now, without the
    // pause (and what is known of large objects), writes later changes at
    // once too, and calls done on the model thread, once, when every file
    // move begun on the store has ended (a large object's cache file checked
    // and moved, the old object's delete answered) and then every local
    // write in flight has landed, those this starts included. Nothing is
    // cancelled; the caller bounds the wait.
    void close(std::function<void()> done);
    // done(content) on the IO thread; empty when the file is missing or damaged.
    void read_safely(const std::string& name, std::function<void(std::vector<uint8_t>)> done);
    // Cancels everything, forgets the user and clears the local state once the
    // writes in flight have landed; done() on the model thread.
    void sign_out(std::function<void()> done);

    // ---- listing ------------------------------------------------------------
    // Lists the folder page by page and merges the listing into the tree.
    void load_fresh_folder(int folder);
    // True from a sign-in's success until its listing of the root has been
    // merged or has failed.
    bool sign_in_listing_due() const { return listings_.sign_in_due(epoch_); }
    // Entries asked for per listing page; 0 (the default) sends no limit, so
    // the store's own maximum applies. Either way the listing ends at the
    // first empty page (a store may serve fewer than the limit asked).
    void set_listing_page_limit(int limit) { listings_.set_page_limit(limit); }
    // A failed listing page is asked for again up to three times, after a
    // pause of `first_ms`, then twice and four times that (longer when the
    // store asks for it with Retry-After, up to 30 s); the default is 1 s.
    void set_listing_retry_pause(int first_ms) { listings_.set_retry_pause_ms(first_ms); }
    // Lists the folder again when its last listing in this tree failed (for
    // the root after a failed sign-in listing, the sign-in's listing again).
    void list_again_if_failed(int folder);

    // ---- uploads and folder creation ---------------------------------------
    // The file `name` in `folder` (made, or reused unless a transfer, a
    // delete or a rename runs for it) becomes uploading with `thumbnail` (PNG, may be
    // empty) and the content of `local_path` is sent. A failed upload of a
    // file the store already held gives it back its earlier state, size,
    // hash and thumbnail; a new one stays, as failed.
    void direct_upload(int folder, const std::string& name, const std::string& local_path,
                       std::vector<uint8_t> thumbnail);
    // direct_upload per name, in order; a missing thumbnail counts as none.
    void files_upload(int folder, const std::vector<std::string>& names, const std::vector<std::string>& local_paths,
                      const std::vector<std::vector<uint8_t>>& thumbnails);
    // Creates the remote `folders` (relative to base_directory, parents
    // first), then uploads every file found below base_directory/files[i].
    void upload_all(int folder, const std::string& base_directory, const std::vector<std::string>& files,
                    const std::vector<std::string>& folders);
    // done exactly once while a tree is loaded (never without one).
    void create_folder(int parent, const std::string& name, std::function<void(folder_create_result)> done);
    // The folder's id, or 0 when the tree gave none; done, when set, at once.
    // A creation the store refuses is undone in the tree while the folder is
    // still empty.
    int create_folder_no_check(int parent, const std::string& name, std::function<void(folder_create_result)> done);

    // ---- downloads, content cache, save to disk, thumbnails -----------------
    // Marks the eligible files of the selection downloading, starts their
    // downloads and commits.
    void schedule_batch_download(std::vector<int> folders, std::vector<int> files);
    // One download per file, into the content cache.
    void direct_download(std::vector<int> files);
    // The content-cache path of a content and a file name (content_cache::path).
    std::string hash_path(content_hash hash, const std::string& name) const;
    // done(type, cache path) on the GUI thread; not called without a tree.
    // A downloaded file whose cache file is missing or not of the file's
    // size becomes remote, and done gets an empty path.
    void file_path(int file, std::function<void(FileType, std::string)> done);
    FileType type_from_path(const std::string& path) const;
    // Copies the downloaded files of the selection into destination, each
    // under its path from the root, and writes its files of 0 bytes empty
    // (after asking the store whether they are large objects or hold
    // content, which leaves them unwritten); names a local
    // file system cannot take get local names of their own, logged. Unsafe
    // names, and files whose cache file is missing or holds another content
    // than their hash (it is removed; such files become remote), are logged
    // and not written, as are the copies that fail: `unwritten` is called on
    // the GUI thread with how many files were not written, only when some
    // were not.
    void save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                  std::function<void(int unwritten)> unwritten = nullptr);
    void retry_thumbnail(int file);
    // Asks the platform for the thumbnail of the cached content (unless
    // force), else makes it for an image, and stores it in the tree.
    void report_thumbnail(int file, content_hash hash, bool force);

    // ---- deletes and renames -------------------------------------------------
    // A file's delete counts as done on 2xx or 404; any other answer gives the
    // file back the state it had and shows its folders again. Every folder a
    // confirmed delete leaves empty is hidden and its folder object deleted.
    // Marks the remote and downloaded files of the selection as deleting and
    // deletes them, then the folder objects of the selected folders and of
    // every visible folder below them.
    void schedule_batch_delete(std::vector<int> folders, std::vector<int> files);
    // Deletes each file's object; a failed delete gives the file back remote.
    void direct_delete(std::vector<int> files);
    // Deletes the folder's pseudo-folder object, then hides the folder unless
    // it still holds a remote or downloaded file.
    void direct_delete_folder(int folder);
    // done(exists) when the folder has a file of that name or the file is
    // neither remote nor downloaded or still renaming, done(failed) for an
    // unusable or blank name;
    // otherwise the new entry is announced before the old row, the object is
    // copied and the old one deleted. done once the store answered the copy:
    // ok, exists when it holds another object under the new name (which the
    // tree then shows there), failed for any other failure. Not called
    // without a tree.
    void file_rename(int file, std::string name, std::function<void(file_rename_result)> done);
    // Server-side copy of the old file's object to the new file's path, then
    // the delete of the old object.
    void direct_rename_file(int old_file, int new_file);
    // Lists everything below the folder on the store and adds it to the
    // tree, copies the subtree under the new name, moves every object on the
    // server (an old object is deleted only once its copy succeeded), then
    // the folder objects of the old folders that nothing stays in. done(ok)
    // once nothing is left under the old path; done(failed) when something
    // is (the old folder stays shown with it), and at once for an unusable
    // or blank name, the root, a hidden folder, a visible sibling's name, a
    // folder holding a file whose rename still runs or none that can move,
    // and a listing that failed. Not called without a tree.
    void rename_folder(int folder, std::string name, std::function<void(folder_rename_result)> done);
    // Copies the old folder's pseudo-folder object to the new folder's path,
    // then deletes the old one; nothing for the root.
    void direct_rename_folder(int old_folder, int new_folder);

    // ---- account operations --------------------------------------------------
    // Every callback runs on the model thread, once. The five that need the
    // account session answer http_status::no_session at once without one.
    void change_forumname(std::string forum_name, std::function<void(http_status)> done);
    // A successful change also replaces the remembered password, when the
    // sign-in remembered one, before done runs.
    void change_password(std::string current_password, std::string new_password,
                         std::function<void(http_status)> done);
    void update_profile(std::string name, std::string second, std::string address, std::string phone,
                        std::string company, std::function<void(http_status)> done);
    void get_billing(std::function<void(http_status, account_billing)> done);
    void get_user_profile(std::function<void(http_status, account_user_profile)> done);
    void zelvo_validate_receipt(std::string plan, std::string receipt, std::function<void(http_status)> done);
    void plans(std::function<void(http_status, std::vector<account_plan>)> done);
    void signup(std::string email, std::string name, std::string forum_name, std::string password,
                std::function<void(http_status, std::string)> done);
    void is_forum_name_availible(std::string forum_name, std::function<void(http_status, std::string)> done);

    // ---- state, read by the facade and the tests --------------------------
    directory* tree() { return directory_.get(); }
    const std::string& user() const { return signed_in_.user(); }
    custom_platform& platform() { return platform_; }
    openstack::session* object_session() { return signed_in_.object_session(); }
    zelvo_session* account_session() { return signed_in_.account_session(); }
    bool saving() const { return saves_.saving(); }
    // The content cache: its names, its queue of steps and its writes.
    content_cache& cache() { return cache_; }
    // Full path of a file in the data directory.
    std::string data_path(const std::string& name) const;

private:
    // Operations of several requests (sign_in_chain, local_cache_open, the
    // listings, the renames, save_to_disk, ...) reach the model through it.
    friend class model_context;

    // The state the file's row shows: its rename's while one runs.
    FileState shown_state(int file) const;
    // The states of these listed files as shown_state gives them.
    void show_renames(const std::vector<int>& files, std::vector<FileState>& states) const;
    // Replaces (or, with null, drops) the tree; every completion of the old
    // tree is ignored from now on.
    void set_tree(std::unique_ptr<directory> tree);
    bool valid_file(int file) const;
    bool valid_folder(int folder) const;
    // The file's row as its folder's listener is shown it: inserted before
    // the row `before` (-1: at the end) when added, else updated.
    void notify_file_row(int file, bool added, int before);
    // The one end of every step that changed the tree: drains the tree's
    // journal, tells it and the record, and asks for the save (tree_change.h).
    void commit(const tree_change& change = tree_change());
    // What the journal and the record hold, told in one list.
    void tell(tree_journal journal, const tree_change& change);
    // One row, told as added (before `before`), changed or deleted.
    void tell_row(tree_edit::kind what, int id, int before);
    void finish_sign_out(const std::string& user, const std::function<void()>& done);
    // Runs a step or a task of the model's queue; checks, in the builds with
    // checks, that it left the tree's journal as it found it.
    void run_step(const task& step);

    enqueue_function enqueue_;
    custom_platform platform_;
    std::shared_ptr<UiCallback> ui_callback_;
    std::shared_ptr<net_registry> net_;  // shared with the GUI thread's erase tasks
    content_cache cache_;  // the signed-in user's, cleared at sign-out
    std::unordered_map<int, std::weak_ptr<directory_notification>> listeners_;
    std::unordered_map<int, int> sent_percentages_;
    std::unique_ptr<directory> directory_;
    signed_in_user signed_in_;
    snapshot_saves saves_;
    uint64_t epoch_ = 0;          // moves whenever the tree is replaced or dropped
    local_writes local_writes_;
    // The file moves begun on the store and not ended (file_move.h), counted
    // as the local writes are: the close waits for them, so that the tree it
    // writes last shows what they did on the store. Let go with the tree,
    // whose moves end unheard.
    local_writes running_moves_;
    // The listings' page size and retry pause, and what is known of the
    // sign-in's and the failed ones.
    listing_registry listings_;
    rename_registry renaming_;  // the entries of the renames in flight
    large_objects large_objects_;
};

}  // namespace qv
