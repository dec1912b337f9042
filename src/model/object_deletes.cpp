/*
 * Deletes objects on the store and changes the tree when the answers arrive. A confirmed file
 * delete removes the entry, and the folders this leaves empty then get folder-object deletes of
 * their own, whose answers hide each folder unless it holds a stored file again. A failed file
 * delete restores the entry and its folders.
 */
#include "model/object_deletes.h"

#include <string>

#include "net/openstack_session.h"

namespace qv {

namespace {

void restore_after_failed_delete(model_context ctx, int file, FileState restore) {
    directory& tree = *ctx.tree();
    // An entry no longer marked deleting has been given another state since the request was sent,
    // and that state must not be overwritten.
    if (tree.file_file_state(file) != FileState::deleting) return;
    tree.update_file_state(file, restore);
    // A folder-object delete may have hidden the file's folders while its own
    // delete was still running. The row, listed all along, shows its state.
    show_folders_of(tree, file);
    ctx.commit(tree_change().states_changed(tree.sorted_folders_for_files({file})));
}

void file_object_deleted(model_context ctx, int file, FileState restore, int status) {
    if (!ctx.valid_file(file)) return;
    if (!delete_confirmed(status)) return restore_after_failed_delete(ctx, file, restore);
    directory& tree = *ctx.tree();
    // The parent is read first, since the entry is gone after delete_file. The result, when not
    // negative, is the topmost folder hidden with it.
    const int parent = tree.file_parent(file);
    const int top = tree.delete_file(file);
    ctx.commit();
    if (top >= 0) delete_hidden_folders(ctx, parent, top);
}

// Walks the subtree level by level and stops at the first file at rest, so a folder whose files
// are all still deleting counts as holding none.
bool holds_stored_file(directory& tree, int folder) {
    std::vector<int> level = {folder};
    while (!level.empty()) {
        std::vector<int> next;
        for (int f : level) {
            for (FileState state : tree.list_file_columns(f).states)
                if (at_rest(state)) return true;
            for (int child : tree.list_directory_columns(f).ids) next.push_back(child);
        }
        level.swap(next);
    }
    return false;
}

void folder_object_deleted(model_context ctx, int folder) {
    if (!ctx.valid_folder(folder) || folder == 0) return;
    // A file whose delete failed keeps its folder shown.
    if (holds_stored_file(*ctx.tree(), folder)) return;
    ctx.tree()->hide_folder(folder);
    ctx.commit();
}

}  // namespace

void delete_file_object(model_context ctx, int file, FileState restore) {
    if (!ctx.object_session()) return;
    const std::string path = ctx.tree()->encoded_path_from_file(file);
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->delete_file(path, [op, file, restore](int status) {
            op.finish([file, restore, status](model& m) { file_object_deleted(m, file, restore, status); });
        });
    });
}

void delete_folder_object(model_context ctx, int folder) {
    if (!ctx.valid_folder(folder) || folder == 0 || !ctx.object_session()) return;
    // The trailing slash selects the folder object: for the folder a/b the request names a/b/.
    const std::string path = ctx.tree()->encoded_path_from_dir(folder) + "/";
    // A folder object often does not exist at all (the store lists folders
    // from the names below them), so the answer is not looked at.
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->delete_file(path, [op, folder](int) {
            op.finish([folder](model& m) { folder_object_deleted(m, folder); });
        });
    });
}

// With c in a/b/c and top at a, requests go out for c, b and a, in that order. The root is never
// reached, as the loop ends at id 0.
void delete_hidden_folders(model_context ctx, int folder, int top) {
    for (int f = folder; f > 0; f = ctx.tree()->parent_folder(f)) {
        delete_folder_object(ctx, f);
        if (f == top) break;
    }
}

std::vector<int> show_folders_of(directory& tree, int file) {
    std::vector<int> shown;
    for (int folder : tree.path_from_folder(tree.file_parent(file))) {
        // The path runs from the top down, so a hidden parent is shown again before the child is
        // added under it.
        if (!tree.folder_hidden(folder)) continue;
        tree.add_folder(tree.parent_folder(folder), tree.dir(folder).name);
        shown.push_back(folder);
    }
    return shown;
}

}  // namespace qv
