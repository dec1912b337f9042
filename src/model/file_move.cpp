#include "model/file_move.h"

#include <utility>

#include "model/name_lookup.h"
#include "model/object_copy.h"
#include "model/object_deletes.h"
#include "model/rename_copy_check.h"
#include "model/rename_registry.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

void folder_object_copied(model_context ctx, int old_folder, int new_folder) {
    // The new folder's row, now that its folder object stands.
    ctx.commit(tree_change().folder_added(new_folder, -1));
    delete_folder_object(ctx, old_folder);
}

// A folder object standing under the new name already marks the new folder:
// it is kept, and the old one goes. Without the store's word nothing is
// copied (the name may hold another client's object) and the old one stays.
void folder_object_looked_up(model_context ctx, int old_folder, int new_folder, const name_answer& answer) {
    if (!ctx.valid_folder(old_folder) || !ctx.valid_folder(new_folder) || !ctx.object_session()) return;
    if (answer.name == name_answer::holder::object) return folder_object_copied(ctx, old_folder, new_folder);
    if (answer.name != name_answer::holder::nothing) return;
    const std::string old_path = ctx.tree()->encoded_path_from_dir(old_folder) + "/";
    const std::string new_path = ctx.tree()->encoded_path_from_dir(new_folder) + "/";
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->copy_file(old_path, new_path, [op, old_folder, new_folder](int) {
            op.finish([old_folder, new_folder](model& m) { folder_object_copied(m, old_folder, new_folder); });
        });
    });
}

}  // namespace

file_move::file_move(int old_file, int new_file, copy_done copied, moved_function moved)
    : old_file_(old_file), new_file_(new_file), copied_(std::move(copied)), moved_(std::move(moved)) {}

void file_move::start(model_context ctx, int old_file, int new_file, copy_done copied, moved_function moved) {
    std::shared_ptr<file_move> self(new file_move(old_file, new_file, std::move(copied), std::move(moved)));
    if (!ctx.valid_file(old_file) || !ctx.valid_file(new_file) || !ctx.object_session()) {
        self->tell(file_rename_result::failed);
        return self->end(ctx, true);
    }
    // Both entries stay busy until the store has answered: an upload under
    // the old name would otherwise be deleted by the move's clean-up, and a
    // download of the old entry would bring back one that is gone.
    ctx.begin_rename(old_file, new_file);
    self->running_ = true;
    self->look_up_new_name(ctx);
}

void file_move::look_up_new_name(model_context ctx) {
    look_up_name(ctx, ctx.tree()->encoded_path_from_file(new_file_),
                 [self = shared_from_this()](model_context c, const name_answer& answer) {
                     self->new_name_looked_up(c, answer);
                 });
}

void file_move::new_name_looked_up(model_context ctx, const name_answer& answer) {
    // Without the store's word the name may be taken: nothing is copied.
    if (answer.name == name_answer::holder::unknown || !ctx.object_session())
        return copied(ctx, answer.status, content_hash{});
    if (answer.name == name_answer::holder::nothing) return copy(ctx);
    answered(ctx);
    // The new entry is the other client's object from now on: its size and
    // hash, and no cached content or thumbnail of ours.
    directory& tree = *ctx.tree();
    if (tree.take_other_content(new_file_, answer.hash)) tree.set_thumbnail(new_file_, {});
    tree.update_file_size(new_file_, static_cast<int64_t>(answer.size));
    ctx.commit();
    ctx.log(__FILE__, __LINE__,
            "Rename onto \"" + tree.path_from_file(new_file_) + "\" refused: the store holds another object there",
            error);
    tell(file_rename_result::exists);
    end(ctx, true);
}

void file_move::copy(model_context ctx) {
    old_path_ = ctx.tree()->encoded_path_from_file(old_file_);
    copy_object(ctx, old_path_, ctx.tree()->encoded_path_from_file(new_file_),
                [self = shared_from_this()](model_context c, int status, content_hash copy) {
                    self->copied(c, status, copy);
                });
}

void file_move::copied(model_context ctx, int status, content_hash copy) {
    directory& tree = *ctx.tree();
    if (!succeeded(status)) {
        // The old entry stays as it was; the new one goes again.
        ctx.forget_rename(new_file_);
        answered(ctx);
        drop_copy(ctx);
        tell(file_rename_result::failed);
        // Within a folder rename, a source the store does not hold is not
        // left behind: the tree lets it go too (its folders are the
        // rename's to move or keep).
        const bool gone = in_folder_rename() && status == 404;
        if (gone) {
            tree.delete_file(old_file_);
            ctx.commit();
        }
        return end(ctx, !gone);
    }
    tell(file_rename_result::ok);
    // Another tool may have replaced the object since it was listed; a large
    // object's copy tells that otherwise.
    rename_copy_check::start(ctx, old_file_, new_file_, copy,
                             [self = shared_from_this()](model& m, const std::string& left) {
                                 self->delete_old(m, left);
                             });
}

void file_move::delete_old(model_context ctx, const std::string& left) {
    left_for_old_ = left;
    if (!ctx.object_session()) {
        answered(ctx);
        return end(ctx, true);
    }
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->delete_file(old_path_, [op, self = shared_from_this()](int status) {
            op.finish([self, status](model& m) { self->old_deleted(m, status); });
        });
    });
}

void file_move::old_deleted(model_context ctx, int status) {
    // A failed delete keeps both entries: the store holds both objects.
    if (!delete_confirmed(status)) {
        answered(ctx);
        return end(ctx, true);
    }
    directory& tree = *ctx.tree();
    ctx.forget_rename(old_file_);
    answered(ctx);
    const int old_parent = tree.file_parent(old_file_);
    const int top = tree.delete_file(old_file_);
    ctx.commit();
    // The cache file kept for the old entry goes once nothing names it.
    if (!left_for_old_.empty()) ctx.cache().release(left_for_old_);
    // A folder rename moves the folder objects itself once every file is
    // answered.
    if (!in_folder_rename() && top >= 0) rename_hidden_folders(ctx, old_parent, tree.file_parent(new_file_), top);
    end(ctx, false);
}

void file_move::drop_copy(model_context ctx) {
    directory& tree = *ctx.tree();
    const int parent = tree.file_parent(new_file_);
    const int top = tree.delete_file(new_file_);
    // Saved with the next change: the new entry never reached the snapshot
    // as anything but the rename's.
    ctx.commit(tree_change().saved_later());
    if (top >= 0) delete_hidden_folders(ctx, parent, top);
}

void file_move::answered(model_context ctx) {
    ctx.commit(tree_change().states_changed(
        ctx.tree()->sorted_folders_for_files(ctx.release_rename(old_file_, new_file_))));
}

void file_move::rename_hidden_folders(model_context ctx, int old_folder, int new_folder, int top) {
    directory& tree = *ctx.tree();
    // The new subtree mirrors the old one, so the n-th folder up from the old
    // file's folder has its counterpart n folders up from the new file's.
    for (int o = old_folder, n = new_folder; o > 0; o = tree.parent_folder(o)) {
        if (n > 0 && n != o)
            move_folder_object(ctx, o, n);
        else
            delete_folder_object(ctx, o);
        if (o == top) break;
        if (n > 0) n = tree.parent_folder(n);
    }
}

void file_move::tell(file_rename_result result) const {
    if (copied_) copied_(result);
}

void file_move::end(model_context ctx, bool kept) {
    if (moved_) moved_(ctx, kept);
    // After every edit of the move's end: a close waiting for it writes them.
    if (running_) ctx.end_rename();
    running_ = false;
}

void move_folder_object(model_context ctx, int old_folder, int new_folder) {
    if (!ctx.valid_folder(old_folder) || !ctx.valid_folder(new_folder) || old_folder == 0 || new_folder == 0 ||
        !ctx.object_session())
        return;
    const std::string new_path = ctx.tree()->encoded_path_from_dir(new_folder) + "/";
    look_up_name(ctx, new_path, [old_folder, new_folder](model_context c, const name_answer& answer) {
        folder_object_looked_up(c, old_folder, new_folder, answer);
    });
}

}  // namespace qv
