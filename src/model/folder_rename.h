// Renaming a folder. The store holds a folder only as the names below it, and
// other clients may have put objects there since this tree was listed: the
// rename lists the whole subtree by prefix first and adds what it finds, then
// copies the subtree in the tree and moves every object on the store (each
// file by a file_move, every copy as object_copy.h makes it). Once every
// file is answered, the folder objects of the old folders that nothing stays
// in are moved too, and only then is the
// rename answered: ok when nothing is left under the old path, failed (the
// old folders that still hold something stay shown) otherwise. Names the
// tree cannot hold (with an empty level, "A//b") are moved on the store all
// the same, without entries. No object is copied onto a name the store
// holds (name_lookup.h): the old one stays, and the rename fails; a folder
// object under the new name is kept in place of the old one.
//
// Cancel All while the subtree is listed ends the listing, and the rename
// fails without moving anything.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread by model::rename_folder, held by the completions of its
// requests and of its file moves.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/edit_results.h"
#include "model/model_context.h"

namespace qv {

struct folder_listing;
struct name_answer;

class folder_rename : public std::enable_shared_from_this<folder_rename> {
public:
    using done_function = std::function<void(folder_rename_result)>;
    // Renames `folder` to `name`; done once, on the model thread, as
    // model::rename_folder tells. Needs a tree.
    static void start(model_context ctx, int folder, std::string name, done_function done);

private:
    folder_rename(int folder, std::string name, done_function done);
    // The subtree's listing ended.
    void listed(model_context ctx, folder_listing& listing, bool complete);
    // An object the listing found that the tree cannot hold, moved on the
    // store only; `path` is relative to the old folder.
    // Starts the move of every copied file and of the objects the tree holds
    // no entry for.
    void move_objects(model_context ctx, const folder_copy_result& copied, const std::vector<std::string>& unheld);
    void move_unheld_object(model_context ctx, const std::string& path);
    // Copies an object of the move that has no tree entry of its own (a
    // folder object, or a name the tree cannot hold) once the store has said
    // that nothing holds its new name, then deletes the old one; while it
    // stays, `holder` (an old folder) stays shown. A name another object
    // holds keeps the old one, but for a folder object standing there
    // already, which is kept while the old one goes.
    void move_plain_object(model_context ctx, const std::string& old_path, const std::string& new_path, int holder);
    void plain_name_looked_up(model_context ctx, const std::string& old_path, const std::string& new_path,
                              int holder, const name_answer& answer);
    void plain_object_copied(model_context ctx, const std::string& old_path, int holder, int status);
    void delete_plain_object(model_context ctx, const std::string& old_path, int holder);
    void plain_object_deleted(model_context ctx, int holder, int status);
    void object_kept(model_context ctx, int holder);
    // One object of the rename was answered; kept: it stays under the old
    // path.
    void object_moved(model_context ctx, bool kept);
    void move_folder_objects(model_context ctx);
    // Every object was answered: the tree shows what stays, and the rename
    // ends.
    void objects_answered(model_context ctx);
    void end(folder_rename_result result) const { done_(result); }

    const int old_folder_;
    const std::string name_;
    const done_function done_;
    int new_folder_ = 0;
    // (old, new) per folder of the subtree, parents before children.
    std::vector<std::pair<int, int>> folders_;
    size_t pending_ = 0;           // objects sent and not yet answered
    bool objects_moving_ = false;  // the files are answered; the folder objects move
    bool left_ = false;            // an object stays under the old path
    // Old folders whose folder object stays, or that hold an object the
    // tree has no entry for which stays.
    std::vector<int> kept_folders_;
};

}  // namespace qv
