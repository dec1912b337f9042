#include "model/folder_rename.h"

#include <string_view>
#include <unordered_map>

#include "model/file_move.h"
#include "model/folder_listing.h"
#include "model/listing_pages.h"
#include "model/name_lookup.h"
#include "model/object_copy.h"
#include "model/object_name.h"
#include "model/rename_registry.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// The old folders of the move that still hold something, worked out
// bottom-up: a file of their own that is listed, a sub-folder that is not part
// of the move, a folder in `holding` already, or a sub-folder that holds
// something itself.
std::unordered_map<int, bool> folders_holding(directory& tree, int old_folder,
                                              const std::vector<std::pair<int, int>>& folders,
                                              const std::vector<int>& holding) {
    std::unordered_map<int, bool> holds;
    for (const auto& entry : folders) holds[entry.first] = false;
    for (int folder : holding) holds[folder] = true;
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const int folder = it->first;
        bool held = holds[folder] || !tree.list_file_columns(folder).ids.empty();
        for (int child : tree.list_directory_columns(folder).ids)
            if (!holds.count(child)) held = true;
        holds[folder] = held;
        if (held && folder != old_folder) holds[tree.parent_folder(folder)] = true;
    }
    return holds;
}

}  // namespace

folder_rename::folder_rename(int folder, std::string name, done_function done)
    : old_folder_(folder), name_(std::move(name)), done_(std::move(done)) {}

void folder_rename::start(model_context ctx, int folder, std::string name, done_function done) {
    std::shared_ptr<folder_rename> self(new folder_rename(folder, std::move(name), std::move(done)));
    directory& tree = *ctx.tree();
    if (!ctx.valid_folder(folder) || folder == 0 || tree.folder_hidden(folder) || blank_name(self->name_) ||
        !acceptable_object_name(self->name_) || !ctx.object_session())
        return self->end(folder_rename_result::failed);
    // A folder holding a file whose rename still runs waits for it; a visible
    // sibling of that name would take nothing.
    if (ctx.renaming_below(tree, folder)) return self->end(folder_rename_result::failed);
    const int sibling = tree.dir_from_name(tree.parent_folder(folder), self->name_);
    if (sibling >= 0 && !tree.folder_hidden(sibling)) return self->end(folder_rename_result::exists);
    list_subtree(ctx, folder, [self](model_context step, folder_listing& listing, bool complete) {
        self->listed(step, listing, complete);
    });
}

void folder_rename::listed(model_context ctx, folder_listing& listing, bool complete) {
    if (!complete) {
        ctx.log(__FILE__, __LINE__, "Folder rename: the listing of \"" + listing.path + "\" failed", error);
        return end(folder_rename_result::failed);
    }
    directory& tree = *ctx.tree();
    // The folder may have gone or started a rename while it was listed.
    if (tree.folder_hidden(old_folder_) || ctx.renaming_below(tree, old_folder_))
        return end(folder_rename_result::failed);
    // The large objects found keep their sizes and downloads: the listing
    // gives their manifests.
    ctx.keep_large_objects(listing);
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
    tree.add_listed_files(old_folder_, paths, sizes, hashes);
    listing.release();
    // The store keeps a folder only as the names below it: a folder without a
    // file that can be copied has nothing to move, and an ok would close the
    // form over a rename that never happened.
    const expand_result movable =
        tree.expand({old_folder_}, {}, [&tree](int f) { return at_rest(tree.file_file_state(f)); });
    const folder_copy_result copied =
        movable.files.empty() ? folder_copy_result{} : tree.folder_copy(old_folder_, name_);
    if (copied.folder != 0) move_objects(ctx, copied, unheld);
    // Every listened folder of both subtrees is told its whole content, its
    // files shown as the moves show them: a reused folder's listener still
    // shows what it held before, and the old ones gain what the listing
    // added. Saved with the move's end (objects_answered); a rename that
    // could not start leaves what its listing added to the next save.
    const std::vector<int> listed =
        copied.folder == 0 ? std::vector<int>{old_folder_} : std::vector<int>{old_folder_, new_folder_};
    ctx.commit(tree_change().folders_changed(tree.unique_folder_descendents(listed)).saved_later());
    if (copied.folder == 0) end(folder_rename_result::failed);
}

void folder_rename::move_objects(model_context ctx, const folder_copy_result& copied,
                                 const std::vector<std::string>& unheld) {
    new_folder_ = copied.folder;
    folders_ = copied.folders;
    // One more than the objects sent, until all of them are: a move answered
    // at once must not end the files' turn while others are still to go.
    pending_ = copied.copies.size() + unheld.size() + 1;
    auto self = shared_from_this();
    for (uint64_t pair : copied.copies)
        file_move::start(ctx, static_cast<int>(pair & 0xffffffffu), static_cast<int>(pair >> 32), nullptr,
                         [self](model_context c, bool kept) { self->object_moved(c, kept); });
    for (const std::string& path : unheld) move_unheld_object(ctx, path);
    object_moved(ctx, false);  // every object is sent
}

// The deepest folder of the tree on the object's path holds it while it
// stays.
void folder_rename::move_unheld_object(model_context ctx, const std::string& path) {
    directory& tree = *ctx.tree();
    int holder = old_folder_;
    std::string_view rest = path;
    for (size_t cut = rest.find('/'); cut != std::string_view::npos && cut > 0; cut = rest.find('/')) {
        const int next = tree.dir_from_name(holder, rest.substr(0, cut));
        if (next < 0 || tree.folder_hidden(next)) break;
        holder = next;
        rest.remove_prefix(cut + 1);
    }
    const std::string relative = "/" + encoded_relative_path(path);
    move_plain_object(ctx, tree.encoded_path_from_dir(old_folder_) + relative,
                      tree.encoded_path_from_dir(new_folder_) + relative, holder);
}

void folder_rename::move_plain_object(model_context ctx, const std::string& old_path, const std::string& new_path,
                                      int holder) {
    if (!ctx.object_session()) return object_kept(ctx, holder);
    look_up_name(ctx, new_path,
                 [self = shared_from_this(), old_path, new_path, holder](model_context c, const name_answer& answer) {
                     self->plain_name_looked_up(c, old_path, new_path, holder, answer);
                 });
}

void folder_rename::plain_name_looked_up(model_context ctx, const std::string& old_path, const std::string& new_path,
                                         int holder, const name_answer& answer) {
    if (!ctx.object_session()) return object_kept(ctx, holder);
    switch (answer.name) {
    case name_answer::holder::nothing:
        break;
    case name_answer::holder::object:
        // A folder object only marks its folder, which the new name has
        // already: the old one goes, theirs stays.
        if (!new_path.empty() && new_path.back() == '/') return delete_plain_object(ctx, old_path, holder);
        ctx.log(__FILE__, __LINE__,
                "Rename onto \"" + new_path + "\" refused: the store holds another object there", error);
        return object_kept(ctx, holder);
    case name_answer::holder::unknown:
        // Without the store's word the name may be taken: nothing is copied.
        return object_kept(ctx, holder);
    }
    copy_object(ctx, old_path, new_path,
                [self = shared_from_this(), old_path, holder](model_context c, int status, content_hash) {
                    self->plain_object_copied(c, old_path, holder, status);
                });
}

void folder_rename::plain_object_copied(model_context ctx, const std::string& old_path, int holder, int status) {
    // A copy answered 404 had nothing to move: most folders have no folder
    // object (the store lists folders from the names below them).
    if (status == 404) return object_moved(ctx, false);
    if (!succeeded(status)) return object_kept(ctx, holder);
    delete_plain_object(ctx, old_path, holder);
}

void folder_rename::delete_plain_object(model_context ctx, const std::string& old_path, int holder) {
    if (!ctx.object_session()) return object_kept(ctx, holder);
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->delete_file(old_path, [op, self = shared_from_this(), holder](int deleted) {
            op.finish([self, holder, deleted](model& m) { self->plain_object_deleted(m, holder, deleted); });
        });
    });
}

void folder_rename::plain_object_deleted(model_context ctx, int holder, int status) {
    if (!delete_confirmed(status)) return object_kept(ctx, holder);
    object_moved(ctx, false);
}

void folder_rename::object_kept(model_context ctx, int holder) {
    kept_folders_.push_back(holder);
    object_moved(ctx, true);
}

void folder_rename::object_moved(model_context ctx, bool kept) {
    if (kept) left_ = true;
    if (--pending_ > 0) return;
    if (objects_moving_) return objects_answered(ctx);
    move_folder_objects(ctx);
}

void folder_rename::move_folder_objects(model_context ctx) {
    objects_moving_ = true;
    directory& tree = *ctx.tree();
    // A folder that still holds something keeps its folder object.
    std::unordered_map<int, bool> holds = folders_holding(tree, old_folder_, folders_, kept_folders_);
    std::vector<std::pair<int, int>> moving;
    for (const auto& [old_folder, new_folder] : folders_) {
        if (holds[old_folder])
            left_ = true;
        else
            moving.emplace_back(old_folder, new_folder);
    }
    pending_ = moving.size();
    if (moving.empty()) return objects_answered(ctx);
    for (const auto& [old_folder, new_folder] : moving)
        move_plain_object(ctx, tree.encoded_path_from_dir(old_folder) + "/", tree.encoded_path_from_dir(new_folder) + "/",
                          old_folder);
}

void folder_rename::objects_answered(model_context ctx) {
    directory& tree = *ctx.tree();
    // What stays under the old path stays shown, with the folders above it
    // up to the renamed one.
    std::unordered_map<int, bool> shown = folders_holding(tree, old_folder_, folders_, kept_folders_);
    for (const auto& entry : folders_) {
        const int old_folder = entry.first;
        if (shown[old_folder])
            tree.add_folder(tree.parent_folder(old_folder), tree.dir(old_folder).name);
        else
            tree.hide_folder(old_folder);
    }
    // The files kept under the old path show their own states again.
    tree_change change;
    if (left_) change.folders_changed(tree.unique_folder_descendents({old_folder_}));
    ctx.commit(change);
    end(left_ ? folder_rename_result::failed : folder_rename_result::ok);
}

}  // namespace qv
