// Renaming a folder. The store holds a folder only as the names below it, and
// other clients may have put objects there since this tree was listed: the
// rename lists the whole subtree by prefix first and adds what it finds, then
// copies the subtree in the tree and moves every object on the store. Once
// every file is answered, the folder objects of the old folders that nothing
// stays in are moved too, and only then is the rename answered: ok when
// nothing is left under the old path, failed (the old folders that still hold
// something stay shown) otherwise. Names the tree cannot hold (with an empty
// level, "A//b") are moved on the store all the same, without entries.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "model/folder_listing.h"
#include "model/listing_pages.h"
#include "model/folder_move.h"
#include "model/model.h"
#include "model/object_name.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// The old folders of the move that still hold something, worked out
// bottom-up: a file of their own that is listed, a sub-folder that is not part
// of the move, a folder in `holding` already, or a sub-folder that holds
// something itself.
std::unordered_map<int, bool> folders_holding(const directory& tree, const folder_move& move,
                                              const std::vector<int>& holding) {
    std::unordered_map<int, bool> holds;
    for (const auto& entry : move.folders) holds[entry.first] = false;
    for (int folder : holding) holds[folder] = true;
    for (auto it = move.folders.rbegin(); it != move.folders.rend(); ++it) {
        const int old_folder = it->first;
        bool held = holds[old_folder] || !tree.list_file_columns(old_folder).ids.empty();
        for (int child : tree.list_directory_columns(old_folder).ids)
            if (!holds.count(child)) held = true;
        holds[old_folder] = held;
        if (held && old_folder != move.old_folder) holds[tree.parent_folder(old_folder)] = true;
    }
    return holds;
}

}  // namespace

void model::rename_folder(int folder, std::string name, std::function<void(folder_rename_result)> done) {
    if (!directory_) return;
    if (!valid_folder(folder) || folder == 0 || directory_->folder_hidden(folder) || blank_name(name) ||
        !acceptable_object_name(name) || !session_)
        return done(folder_rename_result::failed);
    // A folder holding a file whose rename still runs waits for it; a visible
    // sibling of that name would take nothing.
    if (holds_renaming_file(folder)) return done(folder_rename_result::failed);
    const int sibling = directory_->dir_from_name(directory_->parent_folder(folder), name);
    if (sibling >= 0 && !directory_->folder_hidden(sibling)) return done(folder_rename_result::exists);
    // The step runs on this model, on its thread, while the tree is the same.
    list_subtree(*this, folder, [this, name = std::move(name), done = std::move(done)](
                                    model_context, folder_listing& listing, bool complete) {
        rename_listed_folder(listing, name, done, complete);
    });
}

void model::rename_listed_folder(folder_listing& listing, const std::string& name,
                                 const std::function<void(folder_rename_result)>& done, bool complete) {
    const int folder = listing.folder;
    if (!complete) {
        log(__FILE__, __LINE__, "Folder rename: the listing of \"" + listing.path + "\" failed", error);
        return done(folder_rename_result::failed);
    }
    // The folder may have gone or started a rename while it was listed.
    if (directory_->folder_hidden(folder) || holds_renaming_file(folder)) return done(folder_rename_result::failed);
    std::vector<std::string> paths;
    std::vector<int64_t> sizes;
    std::vector<content_hash> hashes;
    paths.reserve(listing.entries.size());
    sizes.reserve(listing.entries.size());
    hashes.reserve(listing.entries.size());
    std::vector<std::string> unheld;  // what the tree skips
    listing.entries.for_each([&](std::string_view path, int64_t size, const content_hash& hash) {
        if (has_empty_level(path)) {
            unheld.emplace_back(path);
            return;
        }
        paths.emplace_back(path);
        sizes.push_back(size);
        hashes.push_back(hash);
    });
    directory_->add_listed_files(folder, paths, sizes, hashes);
    listing.release();
    // The store keeps a folder only as the names below it: a folder without a
    // file that can be copied has nothing to move, and an ok would close the
    // form over a rename that never happened.
    const expand_result movable =
        directory_->expand({folder}, {}, [this](int f) { return at_rest(directory_->file_file_state(f)); });
    const folder_copy_result copied =
        movable.files.empty() ? folder_copy_result{} : directory_->folder_copy(folder, name);
    if (copied.folder == 0) {
        notify_folder_change(directory_->unique_folder_descendents({folder}));
        return done(folder_rename_result::failed);
    }
    auto move = std::make_shared<folder_move>();
    move->old_folder = folder;
    move->new_folder = copied.folder;
    move->folders = copied.folders;
    move->pending = copied.copies.size() + unheld.size();
    move->done = done;
    std::vector<int> new_files;
    new_files.reserve(copied.copies.size());
    for (uint64_t pair : copied.copies) new_files.push_back(static_cast<int>(pair >> 32));
    for (uint64_t pair : copied.copies)
        move_file_object(static_cast<int>(pair & 0xffffffffu), static_cast<int>(pair >> 32), move, nullptr);
    for (const std::string& path : unheld) move_unheld_object(move, path);
    if (move->pending == 0) move_folder_objects(move);
    for (int f : directory_->unique_folder_ancestors(directory_->unique_file_parents(new_files)))
        notify_folder_added(f, -1);
    // Every listened folder of both subtrees is told its whole content: a
    // reused folder's listener still shows what it held before, and the old
    // ones gain what the listing added.
    notify_folder_change(directory_->unique_folder_descendents({folder, copied.folder}));
}

// The deepest folder of the tree on the object's path holds it while it
// stays.
void model::move_unheld_object(const std::shared_ptr<folder_move>& move, const std::string& path) {
    int holder = move->old_folder;
    std::string_view rest = path;
    for (size_t cut = rest.find('/'); cut != std::string_view::npos && cut > 0; cut = rest.find('/')) {
        const int next = directory_->dir_from_name(holder, rest.substr(0, cut));
        if (next < 0 || directory_->folder_hidden(next)) break;
        holder = next;
        rest.remove_prefix(cut + 1);
    }
    const std::string old_path = directory_->encoded_path_from_dir(move->old_folder) + "/" + encoded_relative_path(path);
    const std::string new_path = directory_->encoded_path_from_dir(move->new_folder) + "/" + encoded_relative_path(path);
    move_plain_object(move, old_path, new_path, holder);
}

void model::move_plain_object(const std::shared_ptr<folder_move>& move, const std::string& old_path,
                              const std::string& new_path, int holder) {
    if (!session_) return object_kept(move, holder);
    // A copy answered 404 had nothing to move: most folders have no folder
    // object (the store lists folders from the names below them).
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->copy_file(old_path, new_path, [op, move, holder, old_path](int status) {
            op.finish([move, holder, old_path, status](model& m) {
                if (status == 404) return m.object_moved(move, false);
                if (!succeeded(status) || !m.session_) return m.object_kept(move, holder);
                m.start_net_op(guard::tree, [&](const pending_op& deleting) {
                    return m.session_->delete_file(old_path, [deleting, move, holder](int deleted) {
                        deleting.finish([move, holder, deleted](model& m2) {
                            if (!delete_confirmed(deleted)) return m2.object_kept(move, holder);
                            m2.object_moved(move, false);
                        });
                    });
                });
            });
        });
    });
}

void model::object_kept(const std::shared_ptr<folder_move>& move, int holder) {
    move->kept_folders.push_back(holder);
    object_moved(move, true);
}

void model::object_moved(const std::shared_ptr<folder_move>& move, bool kept) {
    if (kept) move->left = true;
    if (--move->pending > 0) return;
    if (move->objects_moving) return finish_folder_move(move);
    move_folder_objects(move);
}

void model::move_folder_objects(const std::shared_ptr<folder_move>& move) {
    move->objects_moving = true;
    // A folder that still holds something keeps its folder object.
    std::unordered_map<int, bool> holds = folders_holding(*directory_, *move, move->kept_folders);
    std::vector<std::pair<int, int>> moving;
    for (const auto& [old_folder, new_folder] : move->folders) {
        if (holds[old_folder])
            move->left = true;
        else
            moving.emplace_back(old_folder, new_folder);
    }
    move->pending = moving.size();
    if (moving.empty()) return finish_folder_move(move);
    for (const auto& [old_folder, new_folder] : moving) move_folder_object(move, old_folder, new_folder);
}

void model::move_folder_object(const std::shared_ptr<folder_move>& move, int old_folder, int new_folder) {
    move_plain_object(move, directory_->encoded_path_from_dir(old_folder) + "/",
                      directory_->encoded_path_from_dir(new_folder) + "/", old_folder);
}

void model::finish_folder_move(const std::shared_ptr<folder_move>& move) {
    // What stays under the old path stays shown, with the folders above it
    // up to the renamed one.
    std::unordered_map<int, bool> shown = folders_holding(*directory_, *move, move->kept_folders);
    for (const auto& entry : move->folders) {
        const int old_folder = entry.first;
        if (shown[old_folder]) {
            if (!directory_->folder_hidden(old_folder)) continue;
            directory_->add_folder(directory_->parent_folder(old_folder), directory_->dir(old_folder).name);
            notify_folder_added(old_folder, -1);
        } else {
            if (!directory_->folder_hidden(old_folder)) directory_->hide_folder(old_folder);
            notify_folder_delete(old_folder);
        }
    }
    if (move->left) notify_folder_change(directory_->unique_folder_descendents({move->old_folder}));
    directory_->raise_generation();
    save();
    move->done(move->left ? folder_rename_result::failed : folder_rename_result::ok);
}

}  // namespace qv
