// Deleting files and folders: which files of a selection may go, and the
// deletes of their objects (object_deletes.h).
#include <algorithm>
#include <utility>

#include "model/model.h"
#include "model/object_deletes.h"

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
        for (const auto& [file, state] : before) delete_file_object(*this, file, state);
        commit();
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
        if (valid_file(file)) delete_file_object(*this, file, FileState::remote);
}

void model::direct_delete_folder(int folder) { delete_folder_object(*this, folder); }

}  // namespace qv
