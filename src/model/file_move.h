// One file's move on the object store, which has no rename: the store is
// first asked about the new name (name_lookup.h: an object another client
// put there is never replaced), then the object is copied on the server to
// its new path, and the old one is deleted once the copy has succeeded (a
// copy whose answer was lost succeeded where the store holds it:
// object_copy.h) and the new entry holds what the copy holds
// (rename_copy_check.h). The caller has made the new entry already; the old
// entry leaves the tree once the store confirms its delete. Until the
// store has answered, both entries stay in the model's rename registry: busy,
// the old one shown deleting and the new one uploading. The program's close
// waits for a move until it has ended, its content check included
// (model::close).
//
// A move of its own (a file rename) then moves the old folders its confirmed
// delete hid, level by level, onto their new counterparts; a move within a
// folder rename leaves the folder objects to the folder rename.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/edit_results.h"
#include "model/model_context.h"

namespace qv {

struct name_answer;

class file_move : public std::enable_shared_from_this<file_move> {
public:
    // Told the copy's outcome once the store answered it: ok, exists when the
    // store holds another object under the new name (which the new entry then
    // shows), failed for any other failure.
    using copy_done = std::function<void(file_rename_result)>;
    // Told, within a folder rename, that the move ended: kept when the old
    // object stays under the old path.
    using moved_function = std::function<void(model_context, bool kept)>;

    // Moves old_file's object onto new_file's path. `copied`, when set, hears
    // the copy's outcome; `moved`, when set, makes the move part of a folder
    // rename, in which a source the store does not hold leaves the tree too.
    // Either may be told at once (an unknown file, no session).
    static void start(model_context ctx, int old_file, int new_file, copy_done copied, moved_function moved);

private:
    file_move(int old_file, int new_file, copy_done copied, moved_function moved);
    void look_up_new_name(model_context ctx);
    void new_name_looked_up(model_context ctx, const name_answer& answer);
    void copy(model_context ctx);
    // `copy`: the etag of the store's copy, when it gave one.
    void copied(model_context ctx, int status, content_hash copy);
    // The copy's content was checked (rename_copy_check.h); `left`: the
    // cache file it kept for the entries that still named it.
    void delete_old(model_context ctx, const std::string& left);
    void old_deleted(model_context ctx, int status);
    // The new entry of a copy that did not happen goes again.
    void drop_copy(model_context ctx);
    // The store answered: both entries are free again and the rows that
    // still exist show their own states, told at once, before any edit the
    // answer brings.
    void answered(model_context ctx);
    void rename_hidden_folders(model_context ctx, int old_folder, int new_folder, int top);
    void tell(file_rename_result result) const;
    void end(model_context ctx, bool kept);
    bool in_folder_rename() const { return moved_ != nullptr; }

    const int old_file_;
    const int new_file_;
    std::string old_path_;  // encoded, as the copy was sent from it
    std::string left_for_old_;  // the cache file a copy kept for the old entry
    bool running_ = false;  // begun on the store and not ended
    const copy_done copied_;
    const moved_function moved_;
};

// Copies the old folder's folder object to the new folder's path once the
// store has said that nothing holds that name, then deletes the old one
// whatever the copy answered (most folders have no folder object); a folder
// object standing there already is kept, and the old one deleted; without
// the store's answer nothing is copied or deleted. Nothing for the root, an
// unknown folder or without a session.
void move_folder_object(model_context ctx, int old_folder, int new_folder);

}  // namespace qv
