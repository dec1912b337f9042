// Renaming files and folders. The object store has no rename: each object is
// copied on the server to its new path and the old one deleted once the copy
// has succeeded. The tree gets the new entries at once and loses the old ones
// as the store confirms their deletes; the old folders a file rename's
// confirmation empties are moved on the server level by level onto their new
// counterparts. Folder renames (model_folder_rename.cpp) share the file moves.
//
// Other clients fill names this tree has not seen, and the store's copy
// replaces any object of the new name (its conditional headers apply to the
// source): every copy is sent only once the store has listed the new name
// as free. A name the store holds leaves both objects as they are, the tree
// taking the other client's object under the new name.
#include <utility>

#include "model/folder_listing.h"
#include "model/folder_move.h"
#include "model/model.h"
#include "model/object_name.h"
#include "net/openstack_session.h"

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
    move_file_object(file, new_file, nullptr, done);
    notify_file_added(new_file, file);
    notify_state_change({{directory_->file_parent(file), file}});
}

void model::direct_rename_file(int old_file, int new_file) { move_file_object(old_file, new_file, nullptr, nullptr); }

void model::move_file_object(int old_file, int new_file, const std::shared_ptr<folder_move>& move,
                             const file_rename_done& done) {
    if (!valid_file(old_file) || !valid_file(new_file) || !session_) {
        if (move) object_moved(move, true);
        if (done) done(file_rename_result::failed);
        return;
    }
    // Both entries stay busy until the store has answered: an upload under
    // the old name would otherwise be deleted by the rename's clean-up, and a
    // download of the old entry would bring back one that is gone.
    renaming_[old_file] = FileState::deleting;
    renaming_[new_file] = FileState::uploading;
    look_up_new_name(old_file, new_file, move, done);
}

void model::copy_file_object(int old_file, int new_file, const std::shared_ptr<folder_move>& move,
                             const file_rename_done& done) {
    const std::string old_path = directory_->encoded_path_from_file(old_file);
    const std::string new_path = directory_->encoded_path_from_file(new_file);
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->copy_file(
            old_path, new_path, [op, old_file, new_file, old_path, move, done](int status, content_hash copied) {
                op.finish([old_file, new_file, old_path, status, copied, move, done](model& m) {
                    m.on_file_copied(old_file, new_file, old_path, status, copied, move, done);
                });
            });
    });
}

void model::on_file_copied(int old_file, int new_file, const std::string& old_path, int status, content_hash copied,
                           const std::shared_ptr<folder_move>& move, const file_rename_done& done) {
    if (!succeeded(status)) {
        // The old entry stays as it was; the new one goes again.
        renaming_.erase(new_file);
        rename_answered(old_file, new_file);
        drop_copy(new_file);
        if (done) done(file_rename_result::failed);
        if (!move) return;
        // Within a folder rename, a source the store does not hold is not
        // left behind: the tree lets it go too (its folders are the
        // rename's to move or keep).
        const bool gone = status == 404;
        if (gone) {
            directory_->delete_file(old_file);
            notify_file_delete(old_file);
            save();
        }
        return object_moved(move, !gone);
    }
    // Another tool may have replaced the object since it was listed: the new
    // entry holds what the store copied, and the cache another version.
    if (copied.first != 0 && copied != directory_->file_hash(new_file)) {
        directory_->update_file_hash(new_file, copied);
        directory_->update_file_state(new_file, FileState::remote);
        directory_->raise_generation();
        save();
    }
    if (done) done(file_rename_result::ok);
    if (!session_) {
        rename_answered(old_file, new_file);
        if (move) object_moved(move, true);
        return;
    }
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->delete_file(old_path, [op, old_file, new_file, move](int deleted) {
            op.finish([old_file, new_file, deleted, move](model& m) {
                m.on_renamed_file_deleted(old_file, new_file, deleted, move);
            });
        });
    });
}

void model::drop_copy(int new_file) {
    const int parent = directory_->file_parent(new_file);
    const int top = directory_->delete_file(new_file);
    notify_file_delete(new_file);
    if (top >= 0) delete_hidden_folders(parent, top);
}

// The object under the new name is the first the store lists by that name
// as a prefix (names are listed in byte order).
void model::look_up_new_name(int old_file, int new_file, const std::shared_ptr<folder_move>& move,
                             const file_rename_done& done) {
    const std::string path = directory_->path_from_file(new_file);
    const size_t strip = path.size() - directory_->file_name(new_file).size();
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->list(openstack::recursive, path, 1, {"", ""}, "", openstack::newest,
                              [op, old_file, new_file, move, done, strip](openstack::object_list list) {
                                  auto page = std::make_shared<listing_page>(read_listing_page(list, strip));
                                  op.finish([old_file, new_file, page, move, done](model& m) {
                                      m.on_new_name_listed(old_file, new_file, *page, move, done);
                                  });
                              });
    });
}

void model::on_new_name_listed(int old_file, int new_file, const listing_page& page,
                               const std::shared_ptr<folder_move>& move, const file_rename_done& done) {
    // Without the store's word the name may be taken: nothing is copied.
    if (!page.ok || !session_)
        return on_file_copied(old_file, new_file, directory_->encoded_path_from_file(old_file), page.status, content_hash{}, move,
                              done);
    const std::string name = directory_->file_name(new_file);
    bool taken = false;
    int64_t size = 0;
    content_hash hash{0, 0};
    page.listed.for_each([&](std::string_view listed, int64_t listed_size, const content_hash& listed_hash) {
        if (listed != name) return;
        taken = true;
        size = listed_size;
        hash = listed_hash;
    });
    if (!taken) return copy_file_object(old_file, new_file, move, done);
    rename_answered(old_file, new_file);
    // The new entry is the other client's object from now on.
    const bool same_content = directory_->file_hash(new_file) == hash;
    directory_->add_listed_files(directory_->file_parent(new_file), {name}, {size}, {hash});
    if (!same_content) directory_->set_thumbnail(new_file, {});
    notify_file_change(new_file);
    save();
    log(__FILE__, __LINE__,
        "Rename onto \"" + directory_->path_from_file(new_file) + "\" refused: the store holds another object there",
        error);
    if (move) return object_moved(move, true);
    if (done) done(file_rename_result::exists);
}

void model::on_renamed_file_deleted(int old_file, int new_file, int status, const std::shared_ptr<folder_move>& move) {
    // A failed delete keeps both entries: the store holds both objects.
    if (!delete_confirmed(status)) {
        rename_answered(old_file, new_file);
        if (move) object_moved(move, true);
        return;
    }
    renaming_.erase(old_file);
    rename_answered(old_file, new_file);
    const int old_parent = directory_->file_parent(old_file);
    const int top = directory_->delete_file(old_file);
    notify_file_delete(old_file);
    save();
    // A folder rename moves the folder objects itself once every file is
    // answered.
    if (move) return object_moved(move, false);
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
