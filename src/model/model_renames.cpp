// Renaming files and folders. The object store has no rename: each object is
// copied on the server to its new path and the old one deleted once the copy
// has succeeded. The tree gets the new entries at once and loses the old ones
// as the store confirms their deletes; the old folders a confirmation empties
// are moved on the server level by level onto their new counterparts.
#include <utility>

#include "model/model.h"
#include "model/object_name.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

bool succeeded(int status) { return status >= 200 && status < 300; }

// The old object is gone either way.
bool delete_confirmed(int status) { return succeeded(status) || status == 404; }

// Only a file at rest can be copied under a new name.
bool renamable(FileState state) { return state == FileState::remote || state == FileState::downloaded; }

}  // namespace

void model::file_rename(int file, std::string name, std::function<void(file_rename_result)> done) {
    if (!directory_) return;
    if (!valid_file(file) || !acceptable_object_name(name)) return done(file_rename_result::failed);
    // A file in a transfer, being deleted or in a rename of its own cannot
    // be copied; telling the user that its new name is taken would be wrong.
    if (!renamable(directory_->file_file_state(file)) || renaming(file)) return done(file_rename_result::failed);
    const int new_file = directory_->file_copy(file, name);
    if (new_file < 0) return done(file_rename_result::exists);
    direct_rename_file(file, new_file);
    notify_file_added(new_file, file);
    notify_state_change({{directory_->file_parent(file), file}});
    done(file_rename_result::ok);
}

void model::direct_rename_file(int old_file, int new_file) {
    if (!valid_file(old_file) || !valid_file(new_file) || !session_) return;
    const std::string old_path = directory_->encoded_path_from_file(old_file);
    const std::string new_path = directory_->encoded_path_from_file(new_file);
    // Both entries stay busy until the store has answered: an upload under
    // the old name would otherwise be deleted by the rename's clean-up, and a
    // download of the old entry would bring back one that is gone.
    renaming_[old_file] = FileState::deleting;
    renaming_[new_file] = FileState::uploading;
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->copy_file(old_path, new_path, [op, old_file, new_file, old_path](int status) {
            op.finish([old_file, new_file, old_path, status](model& m) {
                m.on_file_copied(old_file, new_file, old_path, status);
            });
        });
    });
}

void model::on_file_copied(int old_file, int new_file, const std::string& old_path, int status) {
    if (!succeeded(status)) {
        // The old entry stays as it was; the new one goes again.
        renaming_.erase(new_file);
        rename_answered(old_file, new_file);
        const int parent = directory_->file_parent(new_file);
        const int top = directory_->delete_file(new_file);
        notify_file_delete(new_file);
        if (top >= 0) delete_hidden_folders(parent, top);
        return;
    }
    if (!session_) return rename_answered(old_file, new_file);
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->delete_file(old_path, [op, old_file, new_file](int deleted) {
            op.finish([old_file, new_file, deleted](model& m) { m.on_renamed_file_deleted(old_file, new_file, deleted); });
        });
    });
}

void model::on_renamed_file_deleted(int old_file, int new_file, int status) {
    // A failed delete keeps both entries: the store holds both objects.
    if (!delete_confirmed(status)) return rename_answered(old_file, new_file);
    renaming_.erase(old_file);
    rename_answered(old_file, new_file);
    const int old_parent = directory_->file_parent(old_file);
    const int top = directory_->delete_file(old_file);
    notify_file_delete(old_file);
    save();
    if (top >= 0) rename_hidden_folders(old_parent, directory_->file_parent(new_file), top);
}

void model::rename_answered(int old_file, int new_file) {
    std::vector<int> shown;
    for (int file : {old_file, new_file})
        if (renaming_.erase(file) != 0) shown.push_back(file);
    notify_state_change(directory_->sorted_folders_for_files(shown));
}

bool model::holds_renaming_file(int folder) const {
    if (renaming_.empty()) return false;
    return !directory_->expand({folder}, {}, [this](int file) { return renaming(file); }).files.empty();
}

void model::rename_hidden_folders(int old_folder, int new_folder, int top) {
    // The new subtree mirrors the old one, so the n-th folder up from the old
    // file's folder has its counterpart n folders up from the new file's.
    for (int o = old_folder, n = new_folder; o > 0; o = directory_->parent_folder(o)) {
        if (n > 0 && n != o)
            direct_rename_folder(o, n);
        else
            direct_delete_folder(o);
        if (o == top) break;
        if (n > 0) n = directory_->parent_folder(n);
    }
}

void model::rename_folder(int folder, std::string name, std::function<void(folder_rename_result)> done) {
    if (!directory_) return;
    if (!valid_folder(folder) || folder == 0 || !acceptable_object_name(name))
        return done(folder_rename_result::failed);
    // A folder holding a file whose rename still runs waits for it.
    if (holds_renaming_file(folder)) return done(folder_rename_result::failed);
    // The store keeps a folder only as the names below it: a folder without a
    // file that can be copied has nothing to move, and an ok would close the
    // form over a rename that never happened.
    const expand_result movable =
        directory_->expand({folder}, {}, [this](int f) { return renamable(directory_->file_file_state(f)); });
    if (movable.files.empty()) return done(folder_rename_result::failed);
    const folder_copy_result copied = directory_->folder_copy(folder, name);
    // A visible sibling holds the name: nothing was copied.
    if (copied.folder == 0) return done(folder_rename_result::failed);
    std::vector<int> new_files;
    std::vector<int> old_files;
    new_files.reserve(copied.copies.size());
    old_files.reserve(copied.copies.size());
    for (uint64_t pair : copied.copies) {
        const int new_file = static_cast<int>(pair >> 32);
        const int old_file = static_cast<int>(pair & 0xffffffffu);
        direct_rename_file(old_file, new_file);
        new_files.push_back(new_file);
        old_files.push_back(old_file);
    }
    done(folder_rename_result::ok);
    for (int f : directory_->unique_folder_ancestors(directory_->unique_file_parents(new_files)))
        notify_folder_added(f, -1);
    notify_state_change(directory_->sorted_folders_for_files(std::move(old_files)));
}

void model::direct_rename_folder(int old_folder, int new_folder) {
    if (!valid_folder(old_folder) || !valid_folder(new_folder) || old_folder == 0 || new_folder == 0 || !session_)
        return;
    const std::string old_path = directory_->encoded_path_from_dir(old_folder) + "/";
    const std::string new_path = directory_->encoded_path_from_dir(new_folder) + "/";
    // A folder object often does not exist (the store lists folders from the
    // names below them): the old one is deleted whatever the copy answered.
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->copy_file(old_path, new_path, [op, old_folder, new_folder](int) {
            op.finish([old_folder, new_folder](model& m) {
                m.notify_folder_added(new_folder, -1);
                m.direct_delete_folder(old_folder);
            });
        });
    });
}

}  // namespace qv
