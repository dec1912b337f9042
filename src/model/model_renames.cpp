// Renaming files and folders: the checks that refuse a rename at once, and
// the start of the operation that moves the objects on the store (file_move,
// folder_rename).
#include <utility>

#include "model/file_move.h"
#include "model/folder_rename.h"
#include "model/model.h"
#include "model/object_name.h"

namespace qv {

void model::file_rename(int file, std::string name, std::function<void(file_rename_result)> done) {
    if (!directory_) return;
    if (!valid_file(file) || blank_name(name) || !acceptable_object_name(name))
        return done(file_rename_result::failed);
    // A file in a transfer, being deleted or in a rename of its own cannot
    // be copied; telling the user that its new name is taken would be wrong.
    if (!at_rest(directory_->file_file_state(file)) || renaming(file)) return done(file_rename_result::failed);
    const int new_file = directory_->file_copy(file, name);
    if (new_file < 0) return done(file_rename_result::exists);
    // Answered once the store has answered the copy: a name another client
    // filled since the listing is refused there.
    file_move::start(*this, file, new_file, std::move(done), nullptr);
    // The new row goes before the old one, which shows its rename's state;
    // the move's first save comes with the store's answer.
    commit(tree_change()
               .file_added(new_file, file)
               .states_changed({{directory_->file_parent(file), file}})
               .saved_later());
}

void model::direct_rename_file(int old_file, int new_file) {
    file_move::start(*this, old_file, new_file, nullptr, nullptr);
}

void model::rename_folder(int folder, std::string name, std::function<void(folder_rename_result)> done) {
    if (!directory_) return;
    folder_rename::start(*this, folder, std::move(name), std::move(done));
}

void model::direct_rename_folder(int old_folder, int new_folder) {
    move_folder_object(*this, old_folder, new_folder);
}

}  // namespace qv
