#include "model/local_cache_open.h"

#include <utility>

#include "directory.h"
#include "model/stored_user.h"
#include "tree_snapshot.h"

namespace qv {

local_cache_open::local_cache_open(uint64_t serial, done_function done) : serial_(serial), done_(std::move(done)) {}

void local_cache_open::start(model_context ctx, done_function done) {
    std::shared_ptr<local_cache_open> self(new local_cache_open(ctx.signed_in().serial(), std::move(done)));
    const std::string folder = ctx.content_dir();
    model::pending_op op = ctx.begin_local_op(model::guard::none);
    ctx.platform().make_path(folder, [op, self](bool made) {
        op.finish([self, made](model& m) { self->folder_made(m, made); });
    });
}

void local_cache_open::folder_made(model_context ctx, bool made) {
    if (!made || superseded(ctx)) return done_(ctx, false);
    model::pending_op op = ctx.begin_local_op(model::guard::none);
    // IO thread: the tree is built as the snapshot's pieces arrive, and is
    // shared with nothing until it is installed.
    auto loaded = std::make_shared<std::unique_ptr<directory>>();
    ctx.platform().file_read_safely_in_pieces(
        ctx.data_path(snapshot_file_name(ctx.signed_in().user())),
        [loaded](piece_source& content) { *loaded = read_snapshot(content); },
        [op, self = shared_from_this(), loaded](bool intact) {
            // A snapshot that was not whole or whose digest differs is as
            // good as none: the next listing fills a new tree.
            if (!intact) *loaded = std::make_unique<directory>();
            op.finish([self, loaded](model& m) { self->snapshot_read(m, std::move(*loaded)); });
        });
}

void local_cache_open::snapshot_read(model_context ctx, std::unique_ptr<directory> tree) {
    if (superseded(ctx)) return done_(ctx, false);
    ctx.set_tree(std::move(tree));
    ctx.mark_tree_saved();
    done_(ctx, true);
}

}  // namespace qv
