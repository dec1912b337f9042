// The edits of the directory: appends, visibility, per-file setters, marks,
// deletes and copies. Nothing is ever taken out: a folder is hidden and a
// file becomes removed, both keeping their names and map entries.
#include <algorithm>

#include "directory.h"

#include "cache_file_names.h"

namespace qv {

// Within a merge every edit only raises the generation; the merge records
// one entry for all of them.
struct directory::quiet_scope {
    // A counter, not a flag: scopes can nest, and journal entries resume only when the last one
    // ends. The destructor restores it on early returns and exceptions too, and copying is deleted
    // because a second destructor would decrement twice.
    explicit quiet_scope(directory& d) : d_(d) { ++d_.quiet_; }
    ~quiet_scope() { --d_.quiet_; }
    quiet_scope(const quiet_scope&) = delete;
    quiet_scope& operator=(const quiet_scope&) = delete;
    directory& d_;
};

// The generation rises on each call, but the journal entry is dropped while a quiet_scope is
// alive. add_listed_files relies on that split: it compares changes_ to learn whether its silent
// edits did anything.
void directory::record(tree_edit::kind what, int id, int where, std::vector<int> ids) {
    changed();
    if (quiet_ == 0) record_merge(what, id, where, std::move(ids));
}

// Ignores quiet_, so a merge can write its single entry while its own quiet_scope is still alive.
// It does not raise the generation; the edits being summarised have done that.
void directory::record_merge(tree_edit::kind what, int id, int where, std::vector<int> ids) {
    if (journal_.overflowed) return;
    if (journal_.entries.size() >= journal_bound) {
        // Once the bound is reached the whole list is discarded, not just the newest entry, since
        // a journal with a gap could not be replayed. Assigning a fresh vector also gives up the
        // storage, which clear() would keep. Later entries are ignored until take_journal starts a
        // new journal.
        journal_.entries = std::vector<tree_edit>();
        journal_.overflowed = true;
        return;
    }
    journal_.entries.push_back({what, id, where, std::move(ids)});
}

// A file's row appears, goes or changes, as the listing shows it.
void directory::record_file(int file, bool was_listed) {
    const bool now_listed = listed(file);
    const tree_edit::kind what = was_listed == now_listed ? tree_edit::kind::file_changed
                                 : now_listed             ? tree_edit::kind::file_added
                                                          : tree_edit::kind::file_deleted;
    record(what, file, f_file_parents_->get(file));
}

tree_journal directory::take_journal() {
    tree_journal taken = std::move(journal_);
    // Moving from the journal does not reset a plain flag such as overflowed, so a fresh journal
    // is assigned; otherwise one overflow would silence recording for good.
    journal_ = tree_journal();
    return taken;
}

// Does not look for an existing folder of that name; the callers here do so first. The new id is
// the row index, so it is read before the pushes, and each folder column must get exactly one push
// or later ids would point at the wrong rows.
int directory::add_folder(int parent, int name_id) {
    const int id = folder_count();
    dir_map_.edit().set(segment_key(parent, name_id), id);
    f_dir_child_counts_.edit().push_back(0);
    f_dir_file_counts_.edit().push_back(0);
    f_dir_hidden_.edit().push_back(0);
    f_dir_name_ids_.edit().push_back(name_id);
    f_dir_parents_.edit().push_back(parent);
    f_dir_child_counts_.edit().increment(parent);
    record(tree_edit::kind::folder_added, id, parent);
    return id;
}

// Finds or creates. A hidden folder of that name is shown again under its old id, so rows that
// name it as parent stay attached.
int directory::add_folder(int parent, std::string_view name) {
    const int name_id = dir_names_.intern(name);
    const int found = dir_map_->find(segment_key(parent, name_id));
    if (found >= 0) {
        if (folder_hidden(found)) {
            f_dir_hidden_.edit().set(found, 0);
            // Within a merge the folders follow the listing (directory.h).
            if (quiet_ == 0) record(tree_edit::kind::folder_added, found, parent);
        }
        return found;
    }
    return add_folder(parent, name_id);
}

// Only this folder's flag changes; rows below it are untouched. The early return keeps a second
// call from adding another folder_deleted entry.
void directory::hide_folder(int folder) {
    if (folder_hidden(folder)) return;
    f_dir_hidden_.edit().set(folder, 1);
    record(tree_edit::kind::folder_deleted, folder, parent_folder(folder));
}

// Appends a row without checking whether the name is taken, which is left to the caller. As with
// folders, the id is the row index, so every file column grows by one here. The thumbnail slot is
// pushed before store_thumbnail, and downloads_enter comes last, when the row is complete.
int directory::append_file(int folder, int name_id, content_hash hash, int64_t size, FileState state,
                           std::vector<uint8_t> thumbnail) {
    const int id = file_count();
    file_map_.edit().set(segment_key(folder, name_id), id);
    f_file_parents_.edit().push_back(folder);
    f_dir_file_counts_.edit().increment(folder);
    // Grows by a quarter plus 16 instead of leaving the step to push_back: a full table of 1000
    // hashes reserves 1266, an empty one 16. The constant keeps small tables from reallocating on
    // nearly every append.
    if (hashes_->size() == hashes_->capacity()) hashes_.edit().reserve(hashes_->size() + hashes_->size() / 4 + 16);
    hashes_.edit().push_back(hash);
    f_file_sizes_.edit().push_back(size);
    f_file_percentages_.edit().push_back(0);
    f_file_states_.edit().push_back(static_cast<int>(state));
    f_file_name_ids_.edit().push_back(name_id);
    thumbnail_slots_.edit().push_back(0);
    store_thumbnail(id, std::move(thumbnail));
    downloads_enter(id);
    record(tree_edit::kind::file_added, id, folder);
    return id;
}

// The hash is used only for a new row, which starts with size 0. A file already present keeps its
// stored size and hash, so a caller with newer values must apply them itself, as add_listed_files
// does. Removed and failed files return to remote; other states, such as a running download, are
// left alone.
int directory::add_or_update_file(int folder, std::string_view name, content_hash hash) {
    const int name_id = file_names_.intern(name);
    const int found = file_map_->find(segment_key(folder, name_id));
    if (found >= 0) {
        FileState state = file_file_state(found);
        if (state == FileState::removed || state == FileState::failed) {
            const bool was_listed = listed(found);
            f_file_states_.edit().set(found, static_cast<int>(FileState::remote));
            record_file(found, was_listed);
        }
        return found;
    }
    return append_file(folder, name_id, hash, 0, FileState::remote, {});
}

// downloads_leave runs while the row still holds the old state and downloads_enter once it holds
// the new one; the size and hash setters keep the same order. Returns false for an invalid id or
// an unchanged state, which delete_file uses to detect that nothing happened.
bool directory::update_file_state(int file, FileState state) {
    if (!valid_file(file) || file_file_state(file) == state) return false;
    const bool was_listed = listed(file);
    downloads_leave(file);
    f_file_states_.edit().set(file, static_cast<int>(state));
    downloads_enter(file);
    record_file(file, was_listed);
    return true;
}

// Negative values become 0; there is no upper limit. record() is not called, so progress updates
// do not fill the journal.
void directory::update_file_percentage(int file, int percentage) {
    if (valid_file(file)) f_file_percentages_.edit().set(file, std::max(percentage, 0));
}

void directory::update_file_size(int file, int64_t size) {
    // Clamped before the comparison, so -1 on a file whose size is already 0 counts as no change.
    size = std::max<int64_t>(size, 0);
    if (!valid_file(file) || f_file_sizes_->get(file) == size) return;
    const bool was_listed = listed(file);
    downloads_leave(file);
    f_file_sizes_.edit().set(file, size);
    downloads_enter(file);
    record_file(file, was_listed);
}

void directory::update_file_hash(int file, content_hash hash) {
    if (!valid_file(file) || (*hashes_)[static_cast<size_t>(file)] == hash) return;
    downloads_leave(file);
    hashes_.edit()[static_cast<size_t>(file)] = hash;
    downloads_enter(file);
    record(tree_edit::kind::file_changed, file, f_file_parents_->get(file));
}

// Returns whether the hash differed. A downloaded file falls back to remote because its local
// content belongs to the old hash; files in other states only get the new hash.
bool directory::take_other_content(int file, content_hash hash) {
    if (!valid_file(file) || (*hashes_)[static_cast<size_t>(file)] == hash) return false;
    update_file_hash(file, hash);
    if (file_file_state(file) == FileState::downloaded) update_file_state(file, FileState::remote);
    return true;
}

expand_result directory::expand_and_mark(const std::vector<int>& folders, const std::vector<int>& files,
                                         FileState state, const std::function<bool(int file)>& filter) {
    // The filter is applied before any state is changed, so marking one file cannot affect whether
    // another is selected.
    expand_result result = expand(folders, files, filter);
    std::vector<int> marked;
    for (int f : result.files)
        if (file_file_state(f) != state) {
            downloads_leave(f);
            f_file_states_.edit().set(f, static_cast<int>(state));
            downloads_enter(f);
            marked.push_back(f);
        }
    // One entry covers the whole batch, with the ids in the list and the folder fields left at 0.
    // Files already in the target state are missing from it but still appear in the returned
    // result.
    if (!marked.empty()) record(tree_edit::kind::states, 0, 0, std::move(marked));
    return result;
}

// A file just created by add_or_update_file has size 0, so it is not selected until
// update_file_size has given it a real one.
expand_result directory::mark_for_download(const std::vector<int>& folders, const std::vector<int>& files) {
    return expand_and_mark(folders, files, FileState::downloading, [this](int f) {
        return file_file_state(f) == FileState::remote && f_file_sizes_->get(f) != 0 &&
               (*hashes_)[static_cast<size_t>(f)].first != 0;
    });
}

expand_result directory::mark_for_delete(const std::vector<int>& folders, const std::vector<int>& files) {
    return expand_and_mark(folders, files, FileState::deleting, [this](int f) {
        FileState state = file_file_state(f);
        return state == FileState::remote || state == FileState::downloaded;
    });
}

// Matching ids are collected before anything is written. All of them are returned and get their
// percentage reset to 0, but only those whose state really changes go into the journal entry.
std::vector<int> directory::reset_states_if(FileState new_state, const std::function<bool(FileState)>& predicate) {
    std::vector<int> ids;
    for (int f = 0; f < file_count(); ++f)
        if (predicate(file_file_state(f))) ids.push_back(f);
    std::vector<int> moved;
    for (int f : ids) {
        if (file_file_state(f) != new_state) moved.push_back(f);
        downloads_leave(f);
        f_file_states_.edit().set(f, static_cast<int>(new_state));
        downloads_enter(f);
        f_file_percentages_.edit().set(f, 0);
    }
    if (!moved.empty()) record(tree_edit::kind::states, 0, 0, std::move(moved));
    return ids;
}

// An unfinished upload becomes removed; its row stays, so add_or_update_file can bring the same
// name back as remote.
std::vector<int> directory::reset_upload_states() {
    return reset_states_if(FileState::removed, [](FileState s) { return s == FileState::uploading; });
}

// Unfinished downloads become remote with percentage 0, so mark_for_download can select them
// again.
std::vector<int> directory::reset_active_states() {
    return reset_states_if(FileState::remote, [](FileState s) { return s == FileState::downloading; });
}

// Only updates files already in the map; unknown names add no rows. Surplus elements of the longer
// vectors are ignored. Unlike take_other_content, a new hash here leaves the file's state as it
// is.
void directory::update_files(std::string_view folder_path, const std::vector<std::string>& names,
                             const std::vector<int64_t>& sizes, const std::vector<content_hash>& hashes) {
    const int folder = dir_from_path(folder_path);
    const size_t n = std::min({names.size(), sizes.size(), hashes.size()});
    for (size_t i = 0; i < n; ++i) {
        const int name_id = file_names_.intern(names[i]);
        if (folder < 0) continue;
        const int file = file_map_->find(segment_key(folder, name_id));
        if (file < 0) continue;
        update_file_size(file, sizes[i]);
        update_file_hash(file, hashes[i]);
    }
}

// Climbs from the folder until it meets the root, id 0, or a folder that is not empty. Each folder
// is hidden before its parent is tested. Returns the topmost folder hidden, or -1 if none: if
// a/b/c loses its last file and a still holds another, c and b are hidden and b is returned.
int directory::delete_empty_folder(int folder) {
    int top = -1;
    for (int f = folder; f != 0 && folder_empty(f); f = parent_folder(f)) {
        hide_folder(f);
        top = f;
    }
    return top;
}

// -1 means either that the file was invalid or already removed, or that it was removed and its
// folder still has content.
int directory::delete_file(int file) {
    if (!update_file_state(file, FileState::removed)) return -1;
    return delete_empty_folder(f_file_parents_->get(file));
}

int directory::file_copy(int source, int folder, int name_id) {
    FileState state = file_file_state(source);
    if (state != FileState::remote && state != FileState::downloaded) return -1;
    // A copy whose name shares no cache file with the source's has no local
    // content until it is downloaded again.
    if (state == FileState::downloaded && name_id != file_name_id(source) &&
        !share_cache_file(file_names_.name(name_id), file_names_.name(file_name_id(source))))
        state = FileState::remote;
    return append_file(folder, name_id, (*hashes_)[static_cast<size_t>(source)], f_file_sizes_->get(source), state,
                       thumbnail(source));
}

// Copying to the file's own name fails, since the holder is then the source itself. A removed
// source passes this check but is turned down by the state test in the other overload.
int directory::file_copy(int source, std::string_view new_name) {
    const int folder = f_file_parents_->get(source);
    const int name_id = file_names_.intern(new_name);
    // A name that only a removed entry holds is free again: the tree lives
    // across runs, so otherwise a name once used could never be used again.
    const int holder = file_map_->find(segment_key(folder, name_id));
    if (holder >= 0 && file_file_state(holder) != FileState::removed) return -1;
    return file_copy(source, folder, name_id);
}

// Returns an empty result if a visible folder has the new name. A hidden one is reused under its
// old id. The target's folder_added entry is recorded before the quiet_scope begins; everything
// below it is covered by one subtree entry.
folder_copy_result directory::folder_copy(int folder, std::string_view new_name) {
    const int parent = f_dir_parents_->get(folder);
    const int name_id = dir_names_.intern(new_name);
    int target = dir_map_->find(segment_key(parent, name_id));
    if (target >= 0 && !folder_hidden(target)) return {};
    if (target >= 0) {
        f_dir_hidden_.edit().set(target, 0);
        record(tree_edit::kind::folder_added, target, parent);
    } else {
        target = add_folder(parent, name_id);
    }
    const quiet_scope quiet(*this);

    // Only what existed before the walk is copied: folders and files the
    // walk itself appends are never walked. The copy carries what the tree
    // shows: a hidden sub-folder is a deleted one, and a copy of it would
    // bring it back under the new name.
    const int folders_before = folder_count();
    const int files_before = file_count();
    folder_copy_result result;
    result.folder = target;
    // Pairs of source and destination, one tree level at a time, so result.folders lists each
    // parent before its children.
    std::vector<std::pair<int, int>> level = {{folder, target}};
    while (!level.empty()) {
        result.folders.insert(result.folders.end(), level.begin(), level.end());
        std::vector<std::pair<int, int>> next;
        for (const auto& [source, destination] : level) {
            // Children and files are gathered first, so nothing is appended while for_each_child
            // or for_each_file is still iterating.
            std::vector<int> children;
            for_each_child(source, [&](int child) {
                if (child < folders_before && !folder_hidden(child)) children.push_back(child);
            });
            std::vector<int> files;
            for_each_file(source, [&](int file) {
                if (file < files_before) files.push_back(file);
            });
            for (int child : children) {
                const int child_name = folder_name_id(child);
                int copy = dir_map_->find(segment_key(destination, child_name));
                if (copy >= 0) {
                    // A reused target may already hold sub-folders of these names. Showing one
                    // again bypasses record(), so the generation is raised by hand.
                    if (folder_hidden(copy)) changed();
                    f_dir_hidden_.edit().set(copy, 0);
                } else
                    copy = add_folder(destination, child_name);
                next.emplace_back(child, copy);
            }
            for (int file : files) {
                const int copy = file_copy(file, destination, file_name_id(file));
                // Files that file_copy refuses, such as removed or uploading ones, are left out.
                // The copy's id goes in the high 32 bits and the source's in the low: copy 5 of
                // file 3 gives 21474836483.
                if (copy >= 0)
                    result.copies.push_back((static_cast<uint64_t>(static_cast<uint32_t>(copy)) << 32) |
                                            static_cast<uint32_t>(file));
            }
        }
        level.swap(next);
    }
    // The quiet_scope is still alive here, so record() would drop this entry.
    record_merge(tree_edit::kind::subtree, target, parent);
    return result;
}

void directory::add_listed_files(int folder, const std::vector<std::string>& paths,
                                 const std::vector<int64_t>& sizes, const std::vector<content_hash>& hashes) {
    const size_t n = std::min({paths.size(), sizes.size(), hashes.size()});
    const uint64_t changes_before = changes_;
    const quiet_scope quiet(*this);
    for (size_t i = 0; i < n; ++i) {
        std::string_view rest = paths[i];
        if (rest.empty() || has_empty_level(rest)) continue;
        int parent = folder;
        // Each pass takes one level off the front: "a/b/c.txt" finds or creates a, then b inside
        // it, and leaves "c.txt" as the file name.
        for (size_t cut = rest.find('/'); cut != std::string_view::npos; cut = rest.find('/')) {
            parent = add_folder(parent, rest.substr(0, cut));
            rest.remove_prefix(cut + 1);
        }
        // A pseudo-folder object ("x/") only shows its folder.
        if (rest.empty()) continue;
        const int file = add_or_update_file(parent, rest, hashes[i]);
        update_file_size(file, sizes[i]);
        // Does nothing for a row just created with this hash; it matters for files that were
        // already there with another one.
        take_other_content(file, hashes[i]);
    }
    // If the generation has not moved, the listing brought no recorded change and no entry is
    // written.
    if (changes_ != changes_before) record_merge(tree_edit::kind::subtree, folder, folder_parent(folder));
}

// Ordered by parent, then by file, without duplicates: files 7, 3, 7 with parents 2, 5, 2 give
// (2,7), (5,3).
std::vector<std::pair<int, int>> directory::sorted_folders_for_files(std::vector<int> files) const {
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(files.size());
    for (int f : files) pairs.emplace_back(f_file_parents_->get(f), f);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

std::vector<int> directory::unique_file_parents(const std::vector<int>& files) const {
    std::vector<int> folders;
    folders.reserve(files.size());
    for (int f : files) folders.push_back(f_file_parents_->get(f));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

// The given folders are included, even hidden ones, but hidden children are skipped together with
// all below them. If a folder and its descendant are both given, the descendant is reached twice,
// hence the second sort and unique.
std::vector<int> directory::unique_folder_descendents(const std::vector<int>& folders) const {
    std::vector<int> all(folders);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::vector<int> level = all;
    while (!level.empty()) {
        std::vector<int> next;
        for (int f : level)
            for_each_child(f, [&](int child) {
                if (!folder_hidden(child)) next.push_back(child);
            });
        all.insert(all.end(), next.begin(), next.end());
        level.swap(next);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Each folder counts as its own ancestor and the root is left out: folder 5 inside 2 inside the
// root gives 2, 5, while the root alone gives an empty list.
std::vector<int> directory::unique_folder_ancestors(const std::vector<int>& folders) const {
    std::vector<int> all;
    for (int f : folders)
        for (int a = f; a != 0; a = parent_folder(a)) all.push_back(a);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// The range-checked form of parent_folder, giving -1 for an id outside the table.
int directory::folder_parent(int folder) const {
    if (folder < 0 || folder >= folder_count()) return -1;
    return parent_folder(folder);
}

}  // namespace qv
