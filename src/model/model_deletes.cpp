// Deleting files and folder objects on the object store and in the tree.
//
// A file leaves the tree only once the store has confirmed its delete (2xx,
// or 404: the object is not there). Any other answer, a cancelled request
// included, gives the file back the state it had before and shows the folders
// that were hidden over it meanwhile, so nothing the store still holds is
// shown as gone.
#include <algorithm>
#include <utility>

#include "model/model.h"
#include "net/openstack_session.h"

namespace qv {

void model::schedule_batch_delete(std::vector<int> folders, std::vector<int> files) {
    if (!directory_) return;
    // The filter sees each file before it is marked: its state then is the
    // one a failed delete gives back.
    std::vector<std::pair<int, FileState>> before;
    expand_result marked = directory_->expand_and_mark(folders, files, FileState::deleting, [&](int file) {
        const FileState state = directory_->file_file_state(file);
        // A file whose rename still runs is deleted by the rename itself.
        if (!at_rest(state) || renaming(file)) return false;
        before.emplace_back(file, state);
        return true;
    });
    if (!marked.files.empty()) {
        std::sort(before.begin(), before.end());
        before.erase(std::unique(before.begin(), before.end()), before.end());
        notify_state_change(directory_->sorted_folders_for_files(marked.files));
        for (const auto& [file, state] : before) delete_file_object(file, state);
        save();
    }

    std::vector<int> selected;
    for (int folder : folders)
        if (valid_folder(folder)) selected.push_back(folder);
    // The root has no folder object and is never hidden.
    for (int folder : directory_->unique_folder_descendents(selected))
        if (folder > 0) direct_delete_folder(folder);
}

void model::direct_delete(std::vector<int> files) {
    if (!directory_) return;
    // What such a file was before it was marked is not known; the store held
    // it, so a failed delete shows it as on the server.
    for (int file : files)
        if (valid_file(file)) delete_file_object(file, FileState::remote);
}

void model::delete_file_object(int file, FileState restore) {
    // Without a session the file stays deleting until the next sign-in.
    if (!session_) return;
    const std::string path = directory_->encoded_path_from_file(file);
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->delete_file(path, [op, file, restore](int status) {
            op.finish([file, restore, status](model& m) { m.on_file_object_deleted(file, restore, status); });
        });
    });
}

void model::on_file_object_deleted(int file, FileState restore, int status) {
    if (!valid_file(file)) return;
    if (!delete_confirmed(status)) return restore_after_failed_delete(file, restore);
    const int parent = directory_->file_parent(file);
    const int top = directory_->delete_file(file);
    notify_file_delete(file);
    save();
    if (top >= 0) delete_hidden_folders(parent, top);
}

void model::restore_after_failed_delete(int file, FileState restore) {
    if (directory_->file_file_state(file) != FileState::deleting) return;
    directory_->update_file_state(file, restore);
    // A folder-object delete may have hidden the file's folders while its own
    // delete was still running.
    const std::vector<int> shown = show_folders_of(file);
    directory_->raise_generation();
    for (int folder : shown) notify_folder_added(folder, -1);
    notify_state_change(directory_->sorted_folders_for_files({file}));
    save();
}

std::vector<int> model::show_folders_of(int file) {
    std::vector<int> shown;
    for (int folder : directory_->path_from_folder(directory_->file_parent(file))) {
        if (!directory_->folder_hidden(folder)) continue;
        directory_->add_folder(directory_->parent_folder(folder), directory_->dir(folder).name);
        shown.push_back(folder);
    }
    return shown;
}

void model::delete_hidden_folders(int folder, int top) {
    for (int f = folder; f > 0; f = directory_->parent_folder(f)) {
        direct_delete_folder(f);
        if (f == top) break;
    }
}

void model::direct_delete_folder(int folder) {
    if (!valid_folder(folder) || folder == 0 || !session_) return;
    const std::string path = directory_->encoded_path_from_dir(folder) + "/";
    // A folder object often does not exist at all (the store lists folders
    // from the names below them), so the answer is not looked at.
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->delete_file(path, [op, folder](int) {
            op.finish([folder](model& m) { m.on_folder_object_deleted(folder); });
        });
    });
}

void model::on_folder_object_deleted(int folder) {
    if (!valid_folder(folder) || folder == 0) return;
    // A file whose delete failed keeps its folder shown.
    if (holds_stored_file(folder)) return;
    directory_->hide_folder(folder);
    notify_folder_delete(folder);
    save();
}

bool model::holds_stored_file(int folder) const {
    std::vector<int> level = {folder};
    while (!level.empty()) {
        std::vector<int> next;
        for (int f : level) {
            for (FileState state : directory_->list_file_columns(f).states)
                if (at_rest(state)) return true;
            for (int child : directory_->list_directory_columns(f).ids) next.push_back(child);
        }
        level.swap(next);
    }
    return false;
}

}  // namespace qv
