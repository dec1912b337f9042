// The model's core: construction, the completion pattern, the registry of
// running network operations, listeners and notifications, progress.
#include "model/model.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "net/openstack_session.h"
#include "net/zelvo_session.h"
#include "tree_assert.h"

namespace qv {

// cache_ is given data_path(), which reads platform_.path_, so platform_ must be declared before
// cache_ in the class: members are initialised in declaration order, whatever the order written
// here.
model::model(const std::string& data_directory, const std::shared_ptr<OsIo>& os_io,
             const std::shared_ptr<UiCallback>& ui_callback, bool logging, enqueue_function enqueue)
    : enqueue_(std::move(enqueue)),
      platform_(data_directory, os_io, logging),
      ui_callback_(ui_callback),
      net_(std::make_shared<net_registry>()),
      cache_(*this, data_path("cache/content")) {}

model::~model() = default;

std::string model::data_path(const std::string& name) const { return platform_.path_ + "/" + name; }

void model::log(const char* file, int line, const std::string& message, LogType type) {
    platform_.log(type, line, file, message);
}

// ---- completion pattern ----------------------------------------------------

void model::pending_op::finish(task step) const {
    // The task copies the operation's fields, so the pending_op may be gone when it runs. When the
    // guard fails only the step is skipped: the registry entry is still removed and the write
    // still counted as landed, or sign-out would wait for it.
    enqueue_([id = id_, epoch = epoch_, g = guard_, write = local_write_, step = std::move(step)](model& m) {
        if (id != 0) m.net_remove(id);
        if (m.guard_holds(g, epoch)) m.run_step(step);
        // After the step, so that a write it starts keeps sign-out waiting.
        if (write) m.local_writes_.finished();
    });
}

void model::run_step(const task& step) {
#if !defined(NDEBUG) || defined(ZELVO_CHECKS)
    // Every step commits what it changed in the tree: it leaves the journal
    // as it found it, or drained by its commit (what a test edited by hand
    // before it may have been there).
    const uint64_t epoch = epoch_;
    const size_t entries = directory_ ? directory_->journal().entries.size() : 0;
    const bool overflowed = directory_ && directory_->journal().overflowed;
    step(*this);
    // A step that replaced or dropped the tree left nothing of it to check.
    if (!directory_ || epoch_ != epoch) return;
    const tree_journal& journal = directory_->journal();
    // Compared by count, not content: a step that found 2 entries may leave 2, or an empty journal
    // after its commit; 3 would mean that it edited the tree without committing.
    const bool as_found = journal.entries.size() == entries && journal.overflowed == overflowed;
    QV_TREE_ASSERT(as_found || journal.empty(), "model::run_step", "src/model/model");
#else
    step(*this);
#endif
}

// The epoch is taken when the operation begins, not when it finishes; that is how guard_holds()
// later notices that the tree was replaced in between.
model::pending_op model::begin_local_op(guard g) {
    pending_op op;
    op.enqueue_ = enqueue_;
    op.epoch_ = epoch_;
    op.guard_ = g;
    return op;
}

// The write is counted here and uncounted in finish(), so the caller must finish the operation
// exactly once, also when the write failed. Otherwise what waits in local_writes_ stays held up,
// or runs too early.
model::pending_op model::begin_local_write(guard g) {
    pending_op op = begin_local_op(g);
    op.local_write_ = true;
    local_writes_.started();
    return op;
}

// The id is what finish() removes from the registry; an operation without one leaves the registry
// alone.
model::pending_op model::begin_net_op(guard g) {
    pending_op op = begin_local_op(g);
    op.id_ = net_nextid();
    return op;
}

bool model::guard_holds(guard g, uint64_t epoch) const {
    switch (g) {
    case guard::tree:
        // The epoch alone is not enough: an operation begun while there was no tree still matches
        // it as long as none is installed, and its step would then use a null directory_.
        return directory_ && epoch == epoch_;
    case guard::none:
        return true;
    }
    // Reached only by a value outside the enum; the step is then skipped.
    return false;
}

// Installs a tree, or drops the current one when given null. Moving the epoch on disarms the steps
// guarded by the old tree: an operation begun at epoch 4 finds 5 here and its step does not run.
// Whatever is keyed by the old tree's ids must be cleared in this method too.
void model::set_tree(std::unique_ptr<directory> tree) {
    directory_ = std::move(tree);
    ++epoch_;
    // File ids name other files in another tree.
    sent_percentages_.clear();
    renaming_.clear();
    // What waits for moves begun on the old tree runs now, inside this call, so it already sees
    // the new tree and epoch.
    running_moves_.let_go();
    cache_.forget_tree();
    large_objects_.clear();
    saves_.tree_replaced();
}

// ---- registry ----------------------------------------------------------------

int64_t model::net_nextid() { return net_->next_id(); }

void model::net_add(const std::shared_ptr<CancellationToken>& token) { net_->add(token); }

void model::net_remove(int64_t id) {
    // The erase task may outlive the model: it holds the registry weakly.
    std::weak_ptr<net_registry> registry = net_;
    // The entry is erased by a task on the GUI thread, so the id may still be registered when this
    // returns.
    post_to_gui(ui_callback_, [registry, id] {
        if (auto r = registry.lock()) r->erase(id);
    });
}

std::shared_ptr<CancellationToken> model::net_cancellation(int64_t id) { return net_->cancellation(id); }

// Commits nothing itself: the caller has to tell the listeners about the reset states, as
// cancel_networkoperations does. Without a tree nothing is cancelled and the count is 0.
int64_t model::direct_cancel_network_operations() {
    if (!directory_) return 0;
    return net_->cancel_all([this] { directory_->reset_active_states(); });
}

void model::cancel_networkoperations(std::function<void(unsigned long)> done) {
    const int64_t count = direct_cancel_network_operations();
    // all_listings refreshes every folder that has a listener and lets the commit save even when
    // the journal is empty. It comes before done(), so the caller hears of the count after the
    // refresh was posted.
    commit(tree_change().all_listings());
    done(static_cast<unsigned long>(count));
}

// The function runs later on another thread, so callers capture the listener and copies of the
// rows, and leave the model and its tree out of it.
void model::post_to_gui(const std::shared_ptr<UiCallback>& ui_callback, std::function<void()> fn) {
    ui_callback->gui_thread(std::make_shared<lambda_void_result>(std::move(fn)));
}

// ---- listeners and notifications ----------------------------------------------

bool model::valid_file(int file) const {
    // Ids are positions: with 3 files, 0 to 2 are valid. The bound also turns away ids kept from a
    // larger tree, but not an old id that happens to fit the new one.
    return directory_ && file >= 0 && file < directory_->file_count();
}

bool model::valid_folder(int folder) const {
    return directory_ && folder >= 0 && folder < directory_->folder_count();
}

// Replaces the folder's earlier listener and holds the new one weakly, so its owner must keep it
// alive.
void model::set_listener(int folder, std::weak_ptr<directory_notification> listener) {
    listeners_[folder] = std::move(listener);
    // The journal taken here is dropped: edits not yet committed are told to no listener, those of
    // other folders included. Commit first what others must see.
    if (directory_) directory_->take_journal();
}

// Erases the entry of a listener that has gone, so listeners_ must not be iterated while this is
// called; notify_refresh_all copies the folders out beforehand.
std::shared_ptr<directory_notification> model::find_listener(int folder) {
    auto found = listeners_.find(folder);
    if (found == listeners_.end()) return nullptr;
    if (auto listener = found->second.lock()) return listener;
    listeners_.erase(found);
    return nullptr;
}

void model::notify_folder_change(const std::vector<int>& folders) {
    for (int folder : folders) {
        if (!valid_folder(folder)) continue;
        auto listener = find_listener(folder);
        if (!listener) continue;
        // Rows and names are read here on the model thread and moved into the task, so the GUI
        // thread shows one consistent listing even if the tree changes before the task runs.
        DirectoriesDetail dirs = directory_->list_directory_columns(folder);
        FilesDetail files = listed_files(folder);
        std::vector<std::string> dir_names = directory_->dir_names(dirs.name_ids);
        std::vector<std::string> file_names = directory_->file_names(files.name_ids);
        post_to_gui(ui_callback_, [listener, dirs = std::move(dirs), files = std::move(files),
                                   dir_names = std::move(dir_names), file_names = std::move(file_names)] {
            listener->on_folder_listing(dirs, files, dir_names, file_names);
        });
    }
}

FileState model::shown_state(int file) const { return renaming_.shown_state(*directory_, file); }

FilesDetail model::listed_files(int folder) const {
    // The tree knows nothing of the states that running renames show; they are laid over the
    // copied columns, and the tree keeps its own.
    FilesDetail files = directory_->list_file_columns(folder);
    show_renames(files.ids, files.states);
    return files;
}

shared_files_detail model::listed_file_rows(int folder) const {
    shared_files_detail files = directory_->list_file_rows(folder);
    show_renames(files.ids, files.states);
    return files;
}

void model::show_renames(const std::vector<int>& files, std::vector<FileState>& states) const {
    // The two vectors run in parallel, one state per file. With no rename running the states from
    // the tree stand, and the loop over the rows is saved.
    if (!renaming_.empty())
        for (size_t i = 0; i < files.size(); ++i) states[i] = shown_state(files[i]);
}

// Parents first: a folder's rows reach the GUI thread after the rows of the
// folder that shows its node.
void model::notify_refresh_all() {
    std::vector<std::pair<int, int>> by_depth;  // (depth, folder)
    by_depth.reserve(listeners_.size());
    // Example: folder 7 inside 4 inside the root 0 gives (0,0), (1,4), (2,7), told in that order.
    // Folders of equal depth go by id.
    for (const auto& entry : listeners_) by_depth.emplace_back(folder_depth(entry.first), entry.first);
    std::sort(by_depth.begin(), by_depth.end());
    std::vector<int> folders;
    folders.reserve(by_depth.size());
    for (const auto& entry : by_depth) folders.push_back(entry.second);
    notify_folder_change(folders);
}

int model::folder_depth(int folder) const {
    // A listener may outlast its folder's id; such a folder sorts last, and notify_folder_change
    // skips it.
    if (!valid_folder(folder)) return INT_MAX;
    int depth = 0;
    // Climbs until the root, id 0, whose depth is 0. The bound by the folder count ends the climb
    // even if the parent links formed a ring.
    for (int at = folder; at > 0 && depth < directory_->folder_count(); at = directory_->folder_parent(at)) ++depth;
    return depth;
}

// Takes (folder, file) pairs and sends one message per run of equal folders: (2,5), (2,6), (3,9)
// gives {5,6} to folder 2 and {9} to folder 3. Pairs not grouped by folder still arrive, in more
// messages.
void model::notify_state_change(const std::vector<std::pair<int, int>>& changes) {
    if (!directory_) return;
    for (size_t begin = 0; begin < changes.size();) {
        const int folder = changes[begin].first;
        size_t end = begin;
        std::vector<int> files;
        for (; end < changes.size() && changes[end].first == folder; ++end)
            if (valid_file(changes[end].second)) files.push_back(changes[end].second);
        // Moved on before the checks below, since their continue would otherwise take up the same
        // run for ever.
        begin = end;
        if (files.empty() || !valid_folder(folder)) continue;
        auto listener = find_listener(folder);
        if (!listener) continue;
        std::vector<FileState> states = directory_->states_for_file_ids(files);
        if (!renaming_.empty())
            for (size_t i = 0; i < files.size(); ++i) states[i] = shown_state(files[i]);
        post_to_gui(ui_callback_, [listener, files = std::move(files), states = std::move(states)] {
            listener->on_state_changes(files, states);
        });
    }
}

void model::notify_file_change(int file) { notify_file_row(file, false, -1); }

void model::notify_file_percentage_change(int file, int percentage) {
    if (!valid_file(file)) return;
    auto listener = find_listener(directory_->file_parent(file));
    if (!listener) return;
    // Reports of 40, 40, 41 send two messages. The value is noted only once a listener was found,
    // so a percentage that nobody heard does not count as sent.
    auto sent = sent_percentages_.find(file);
    if (sent != sent_percentages_.end() && sent->second == percentage) return;
    sent_percentages_[file] = percentage;
    post_to_gui(ui_callback_, [listener, file, percentage] { listener->on_file_percentage_change(file, percentage); });
}

// The listener is found through the tree, so a deleted file's id must still be in range and its
// parent still known when this runs.
void model::notify_file_delete(int file) {
    if (!valid_file(file)) return;
    auto listener = find_listener(directory_->file_parent(file));
    if (!listener) return;
    post_to_gui(ui_callback_, [listener, file] { listener->on_file_delete(file); });
}

void model::notify_folder_delete(int folder) {
    if (!valid_folder(folder)) return;
    // It is the parent's listener that shows this folder as a row; the folder's own listener is
    // not told.
    auto listener = find_listener(directory_->parent_folder(folder));
    if (!listener) return;
    post_to_gui(ui_callback_, [listener, folder] { listener->on_folder_delete(folder); });
}

void model::notify_file_added(int file, int before) { notify_file_row(file, true, before); }

// Shared by inserts and updates: an insert carries the name and `before`, an update the thumbnail
// instead, and ignores `before`. Both show the state of a running rename over the tree's.
void model::notify_file_row(int file, bool added, int before) {
    if (!valid_file(file)) return;
    auto listener = find_listener(directory_->file_parent(file));
    if (!listener) return;
    file_info info = directory_->file(file);
    info.state = shown_state(file);
    const int name_id = directory_->file_name_id(file);
    post_to_gui(ui_callback_, [listener, file, name_id, added, before, info = std::move(info)] {
        if (added)
            listener->on_file_insert(file, name_id, info.size, info.percentage, info.state, info.name, before);
        else
            listener->on_file_update(file, name_id, info.size, info.percentage, info.state, info.thumbnail);
    });
}

void model::notify_folder_added(int folder, int before) {
    if (!valid_folder(folder)) return;
    auto listener = find_listener(directory_->folder_parent(folder));
    // As for a delete, the row belongs to the listing of the parent folder.
    if (!listener) return;
    std::string name = directory_->dir(folder).name;
    const int name_id = directory_->folder_name_id(folder);
    post_to_gui(ui_callback_, [listener, folder, name_id, before, name = std::move(name)] {
        listener->on_folder_insert(folder, name_id, name, before);
    });
}

namespace {

using kind = tree_edit::kind;

// The kinds states, folders, subtree and all_listings are neither file nor folder rows; tell()
// handles them apart.
bool is_file_row(kind what) {
    return what == kind::file_added || what == kind::file_changed || what == kind::file_deleted;
}
bool is_folder_row(kind what) { return what == kind::folder_added || what == kind::folder_deleted; }

// How a row stands after every edit the journal holds of it: the last edit's
// kind, a change of a row that appeared or went in the same journal being
// told as that.
struct row_summary {
    kind what = kind::file_changed;
    bool added = false;
    bool deleted = false;
    // Added then changed is told as added, since the listener has no row to update yet. Deleted
    // then added is told as changed, since it still has the row. Added then deleted stays deleted,
    // the last edit's kind.
    kind told() const {
        if (what == kind::file_changed && added != deleted) return added ? kind::file_added : kind::file_deleted;
        if (what == kind::file_added && deleted) return kind::file_changed;
        return what;
    }
};

// What a commit tells of the rows: how each row of the journal stands after
// all its edits, the files marked with others (told with them), the rows
// the record tells itself, and the rows told so far.
struct told_rows {
    // marked holds the files of the journal's states edits, the named sets the rows that the
    // record tells itself, and the told sets grow while tell() runs, so that a row is not told
    // twice.
    std::unordered_set<int> marked, named_files, named_folders, told_files, told_folders;
    std::unordered_map<int, row_summary> files, folders;

    // The journal's edits are the first `recorded` of `edits`, the record's follow.
    told_rows(const std::vector<tree_edit>& edits, size_t recorded,
              const std::vector<std::vector<std::pair<int, int>>>& pairs) {
        for (size_t i = 0; i < edits.size(); ++i) {
            const tree_edit& e = edits[i];
            // The record's own edits are only noted as named and stay out of the summaries,
            // because tell() passes them on as they were recorded.
            if (i >= recorded) {
                if (is_file_row(e.what)) named_files.insert(e.id);
                if (is_folder_row(e.what)) named_folders.insert(e.id);
                // In a recorded states edit `where` is an index into the pairs, not a place in a
                // listing; the second of each pair is the file.
                if (e.what == kind::states)
                    for (const auto& pair : pairs[static_cast<size_t>(e.where)]) named_files.insert(pair.second);
                continue;
            }
            if (e.what == kind::states) marked.insert(e.ids.begin(), e.ids.end());
            if (!is_file_row(e.what) && !is_folder_row(e.what)) continue;
            // One summary per row, updated in journal order: `what` ends as the last edit's kind,
            // while added and deleted stay set once seen.
            row_summary& row = (is_file_row(e.what) ? files : folders)[e.id];
            row.what = e.what;
            row.added = row.added || e.what == kind::file_added || e.what == kind::folder_added;
            row.deleted = row.deleted || e.what == kind::file_deleted || e.what == kind::folder_deleted;
        }
    }
    // How a journalled file row is told, if at all: once, unless the record
    // tells it, and a change of a row that shows its rename's state or goes
    // with others is told by what tells those.
    std::optional<kind> file(int id, const rename_registry& renaming) {
        // The insert both asks and notes: a second edit of the same file finds it told and gives
        // nothing. The row is thus told at its first edit, but with the kind that sums up all of
        // them.
        if (named_files.count(id) || !told_files.insert(id).second) return std::nullopt;
        const kind told = files[id].told();
        if (told != kind::file_changed || !(renaming.holds(id) || marked.count(id))) return told;
        // Taken back, or marked_untold() would take the file for told and leave it out, and its
        // new state would reach no listener.
        told_files.erase(id);
        return std::nullopt;
    }
    std::optional<kind> folder(int id) {
        if (named_folders.count(id) || !told_folders.insert(id).second) return std::nullopt;
        // Folder rows are only added or deleted, so the last edit's kind can be told as it is.
        return folders[id].what;
    }
    // Leaves out files whose own row message was sent already or is sent by the record. A file
    // marked by two states edits goes with the first.
    std::vector<int> marked_untold(const std::vector<int>& ids) {
        std::vector<int> out;
        for (int file : ids)
            if (!named_files.count(file) && told_files.insert(file).second) out.push_back(file);
        return out;
    }
};

}  // namespace

void model::commit(const tree_change& change) {
    // Taken rather than read, which leaves the tree's journal empty for the next step, as run_step
    // checks.
    tree_journal journal = directory_ ? directory_->take_journal() : tree_journal();
    const bool edited = !journal.empty();
    bool relists = false;
    for (const tree_edit& e : change.entries_)
        relists = relists || e.what == kind::folders || e.what == kind::all_listings;
    // Listeners are told before the save is asked for; without a tree there is nobody to tell, yet
    // the save below is still decided.
    if (directory_) tell(std::move(journal), change);
    // A record of row tells alone over an unchanged tree has nothing to save.
    const bool only_rows = !change.entries_.empty() && !relists;
    if (!change.saved_later_ && (edited || !only_rows)) save();
}

// Takes row kinds alone: whatever is none of the first four is told as a deleted folder. `before`
// matters for the two added kinds only.
void model::tell_row(kind what, int id, int before) {
    if (what == kind::file_added) return notify_file_added(id, before);
    if (what == kind::file_deleted) return notify_file_delete(id);
    if (what == kind::file_changed) return notify_file_change(id);
    if (what == kind::folder_added) return notify_folder_added(id, before);
    notify_folder_delete(id);
}

// Needs a tree, which commit() checks. The journal is passed by value because the record's entries
// are appended to it.
void model::tell(tree_journal journal, const tree_change& change) {
    // The record's entries follow the journal's, as a write batch appends.
    std::vector<tree_edit>& edits = journal.entries;
    // Read before the append, as it marks the border: with 3 journalled and 2 recorded edits,
    // indexes 3 and 4 are the record's.
    const size_t recorded = edits.size();
    edits.insert(edits.end(), change.entries_.begin(), change.entries_.end());
    const auto everywhere = [](const tree_edit& e) { return e.what == kind::all_listings; };
    // Every listing read afresh shows every other change too.
    if (journal.overflowed || std::any_of(edits.begin(), edits.end(), everywhere)) return notify_refresh_all();
    told_rows rows(edits, recorded, change.pairs_);
    std::unordered_set<int> relisted;
    // Lists a folder at most once per commit: after folders {2,3}, a subtree giving {3,5} lists
    // only 5.
    const auto relist = [&](const std::vector<int>& list) {
        std::vector<int> fresh;
        for (int folder : list)
            if (relisted.insert(folder).second) fresh.push_back(folder);
        notify_folder_change(fresh);
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        const tree_edit& e = edits[i];
        const bool own = i >= recorded;  // the record's: told as it was recorded
        std::optional<kind> told;
        switch (e.what) {
        case kind::file_added:
        case kind::file_changed:
        case kind::file_deleted:
            told = own ? e.what : rows.file(e.id, renaming_);
            // A journalled row passes -1, as its edit may have been summed up with later ones; the
            // place is taken from the record's own edits alone.
            if (told) tell_row(*told, e.id, own ? e.where : -1);
            break;
        case kind::folder_added:
        case kind::folder_deleted:
            told = own ? e.what : rows.folder(e.id);
            if (told) tell_row(*told, e.id, own ? e.where : -1);
            break;
        case kind::states:
            // Recorded pairs go out as they are. The journal has bare file ids, which are first
            // paired with their folders and sorted, since notify_state_change joins only
            // neighbouring pairs.
            notify_state_change(own ? change.pairs_[static_cast<size_t>(e.where)]
                                    : directory_->sorted_folders_for_files(rows.marked_untold(e.ids)));
            break;
        case kind::folders:
            relist(e.ids);
            break;
        case kind::subtree:
            if (valid_folder(e.id)) relist(directory_->unique_folder_descendents({e.id}));
            break;
        // Such an edit made the method return early above; the case only completes the switch.
        case kind::all_listings:
            break;
        }
    }
}

// ---- progress -------------------------------------------------------------------

std::function<void(Progress)> model::progress_function(int file, FileState active) {
    // Returns a function to be called for each report. The slot holds the latest report, so a
    // burst queues one task instead of many. The operation has no network id and counts no write,
    // which is why finish() may be called on it again and again.
    auto slot = std::make_shared<progress_slot>();
    pending_op op = begin_local_op(guard::tree);
    return [slot, op, file, active](Progress report) {
        if (!slot->offer(report)) return;  // the task already queued will read it
        // The returned function owns the slot and the task holds it weakly: once the transfer has
        // let go of the function, a report still queued is dropped.
        std::weak_ptr<progress_slot> weak = slot;
        op.finish([weak, file, active](model& m) {
            auto held = weak.lock();
            if (!held) return;
            auto taken = held->take();
            // A report can arrive after the transfer ended or was cancelled; the file is then no
            // longer in the `active` state, and its percentage must not be touched.
            if (!taken || !m.valid_file(file) || m.directory_->file_file_state(file) != active) return;
            auto percentage = progress_percentage(*taken);
            if (!percentage) return;
            // Told directly instead of through commit(), so progress reports do not each ask for a
            // save of the tree.
            m.directory_->update_file_percentage(file, *percentage);
            m.notify_file_percentage_change(file, *percentage);
        });
    };
}

}  // namespace qv
