#include "model/local_cache_open.h"

#include <utility>

#include "directory.h"
#include "model/large_objects_file.h"
#include "model/stored_user.h"
#include "tree_snapshot.h"

namespace qv {

local_cache_open::local_cache_open(uint64_t serial, done_function done) : serial_(serial), done_(std::move(done)) {}

void local_cache_open::start(model_context ctx, done_function done) {
    std::shared_ptr<local_cache_open> self(new local_cache_open(ctx.signed_in().serial(), std::move(done)));
    model::pending_op op = ctx.begin_local_op(model::guard::none);
    ctx.cache().make_folder([op, self](bool made) {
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
    // What earlier sessions found of large objects, so that the listing
    // shows them as found while it still lists them alike.
    auto loaded = std::make_shared<std::unique_ptr<directory>>(std::move(tree));
    read_large_objects(ctx, [self = shared_from_this(), loaded](model_context c,
                                                               std::optional<large_objects::kept> kept) {
        if (self->superseded(c)) return self->done_(c, false);
        c.set_tree(std::move(*loaded));
        if (kept) c.restore_large_objects(*kept);
        c.mark_tree_saved();
        self->done_(c, true);
    });
}

}  // namespace qv
