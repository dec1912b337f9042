#include "model/snapshot_saves.h"

#include <memory>
#include <utility>

#include "directory.h"
#include "model/model_context.h"
#include "model/stored_user.h"
#include "tree_snapshot.h"

namespace qv {

void snapshot_saves::save(model_context ctx) {
    directory* tree = ctx.tree();
    if (!tree || tree->generation() == saved_generation_ || saving_ || paused_) return;
    saving_ = true;
    saved_generation_ = tree->generation();
    // Sign-out waits for it until written() has run.
    const model::pending_op op = ctx.begin_local_write(model::guard::none);
    // The tree as it is now, written on the IO thread while this thread goes
    // on changing it: the image shares the tree's columns until a change
    // copies the one it touches, and no whole snapshot is ever held.
    std::shared_ptr<const directory_image> image = tree->image();
    auto write = [image](piece_sink& out) { write_snapshot(*image, out); };
    ctx.platform().file_write_safely_in_pieces(ctx.data_path(snapshot_file_name(ctx.signed_in().user())), std::move(write),
                                               [op](bool) {
                                                   op.finish([](model& m) {
                                                       model_context ctx(m);
                                                       ctx.saves().written(ctx);
                                                   });
                                               });
}

void snapshot_saves::close(model_context ctx) {
    closing_ = true;
    // The pause's end, when it comes, finds nothing left to write.
    paused_ = false;
    save(ctx);
}

void snapshot_saves::written(model_context ctx) {
    saving_ = false;
    if (closing_) return save(ctx);
    pause(ctx);
}

void snapshot_saves::pause(model_context ctx) {
    if (!ctx.tree()) return;
    paused_ = true;
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.platform().wait(model::snapshot_pause_ms, [op] {
        op.finish([](model& m) {
            model_context ctx(m);
            ctx.saves().pause_ended(ctx);
        });
    });
}

void snapshot_saves::pause_ended(model_context ctx) {
    paused_ = false;
    save(ctx);
}

}  // namespace qv
