#include "model/file_download.h"

#include <utility>

#include "directory.h"
#include "model/large_download_check.h"
#include "model/thumbnail_request.h"
#include "net/http_status.h"
#include "net/openstack_session.h"

namespace qv {

file_download::file_download(int file, const content_hash& hash, std::string target)
    : file_(file), hash_(hash), target_(std::move(target)) {}

void file_download::start(model_context ctx, int file) {
    if (!ctx.valid_file(file) || !ctx.object_session()) return;
    const content_hash hash = ctx.tree()->file_hash(file);
    std::shared_ptr<file_download> self(
        new file_download(file, hash, ctx.cache().path(hash, ctx.tree()->file_name(file))));
    // One step at a time per cache file: the download, then any move of what
    // came, or the removal of what a failure left.
    ctx.cache().run({self->target_}, [self](model& m, const cache_hold& hold) { self->turn_came(m, hold); });
}

void file_download::turn_came(model_context ctx, const cache_hold& hold) {
    hold_ = hold;
    const bool gone = !ctx.valid_file(file_) || !ctx.object_session() ||
                      (hold.waited && ctx.tree()->file_file_state(file_) != FileState::downloading);
    if (gone) return end(ctx);
    directory& tree = *ctx.tree();
    if (hold.waited && tree.file_hash(file_) != hash_) {
        end(ctx);
        if (tree.file_hash(file_).first != 0) return start(ctx, file_);
        tree.update_file_state(file_, FileState::remote);
        return ctx.commit();
    }
    // Another downloaded entry's file is not this download's to write or to
    // remove: what comes goes to a name of its own, moved into place once whole.
    written_ = ctx.cache().named_by_other(target_, file_) ? content_cache::staging_path(target_) : target_;
    fetch(ctx);
}

void file_download::fetch(model_context ctx) {
    const directory& tree = *ctx.tree();
    auto progress = ctx.progress_function(file_, FileState::downloading);
    const std::string path = tree.encoded_path_from_file(file_);
    const auto size = static_cast<long long>(tree.file_size(file_));
    // The store refuses a resume of a large object conditioned on its listed
    // hash (412): one known as such is asked for by range alone, and what
    // came is checked by its size.
    known_large_ = known_large(ctx.large_object_head(tree.path_from_file(file_)));
    const content_hash condition = known_large_ ? content_hash{0, 0} : hash_;
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->download_file(
            path, written_, size, condition, std::move(progress),
            [op, self = shared_from_this()](int status, long long size, content_hash reported, bool large) {
                op.finish([self, status, size, reported, large](model& m) {
                    self->fetched(m, status, size, reported, large);
                });
            });
    });
}

void file_download::fetched(model_context ctx, int status, long long size, content_hash reported, bool large) {
    if (!ctx.valid_file(file_)) return end(ctx);
    directory& tree = *ctx.tree();
    const bool success = succeeded(status);
    const auto expected = static_cast<long long>(tree.file_size(file_));
    tree.update_file_percentage(file_, 0);
    // A large object's etag is no MD5 of its content; its size tells whether
    // the download wrote all of it.
    large = large || known_large_;
    if (large) reported = {0, 0};
    if (large && success) return large_download_check::start(ctx, file_, hash_, hold_, written_);
    const content_hash hash = success && reported.first != 0 ? reported : hash_;
    const bool moves = hash != hash_;
    // A staged download of the listed content is downloaded once it is in place.
    const bool placed_later = success && !moves && written_ != target_;
    if (!moves && !placed_later)
        tree.update_file_state(file_, success || status == 304 ? FileState::downloaded : FileState::remote);
    if (placed_later) {
        reported_ = hash_;
        ctx.cache().move_fetched(written_, target_,
                                 [self = shared_from_this()](model& m, bool moved) { self->moved(m, moved); });
    } else if (success) {
        if (moves) {
            tree.update_file_hash(file_, reported);
            // The object changed since it was listed: a whole body of the new
            // content came, and its length goes with its hash.
            if (status == 200 && size > 0) tree.update_file_size(file_, size);
            reported_ = reported;
            move_to_reported_name(ctx);
        } else {
            thumbnail_request::start(ctx, file_, hash, false);
        }
    }
    // A failed download's file is remote again in the snapshot too: read back
    // as downloading it would wait for a download nothing runs.
    ctx.commit();
    if (!success && status != 304) return keep_failed_part(ctx, expected);
    if (!moves && !placed_later) end(ctx);
}

// The file moves to the name of what it holds, replacing a file there, and
// only then is the file downloaded. While another step holds that name (a
// download of the same content, a save looking at it), that step's file is
// most likely found whole when this one is fetched again after it.
void file_download::move_to_reported_name(model_context ctx) {
    content_cache& cache = ctx.cache();
    const std::string to = cache.path(reported_, ctx.tree()->file_name(file_));
    auto self = shared_from_this();
    if (!cache.take_also(hold_, to)) return cache.remove(written_, [self](model& m) { self->dropped_for_later(m); });
    cache.move_fetched(written_, to, [self](model& m, bool moved) { self->moved(m, moved); });
}

void file_download::dropped_for_later(model_context ctx) {
    end(ctx);
    if (still_downloading(ctx)) start(ctx, file_);
}

void file_download::moved(model_context ctx, bool moved) {
    if (!moved)  // no cache file holds content under another content's name
        return ctx.cache().remove(written_, [self = shared_from_this()](model& m) { self->removed_unkept(m); });
    if (still_downloading(ctx)) {
        ctx.tree()->update_file_state(file_, FileState::downloaded);
        thumbnail_request::start(ctx, file_, reported_, false);
        ctx.commit();
    }
    end(ctx);
}

void file_download::removed_unkept(model_context ctx) {
    ctx.log(__FILE__, __LINE__, "Downloaded content could not be kept in the cache", error);
    if (still_downloading(ctx)) {
        ctx.tree()->update_file_state(file_, FileState::remote);
        ctx.commit();
    }
    end(ctx);
}

bool file_download::still_downloading(model_context ctx) const {
    return ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == reported_ &&
           ctx.tree()->file_file_state(file_) == FileState::downloading;
}

// What a failed download leaves in its file is kept only as the start of a
// resume: a part shorter than the content (the download engine resumes only
// the same content and empties a part of any other). An empty file, or one
// no shorter than the content, never holds it.
void file_download::keep_failed_part(model_context ctx, long long expected) {
    // A staged part would be resumed by no later download (the other entry's file may be gone by then).
    if (written_ != target_) return ctx.cache().remove(written_, [self = shared_from_this()](model& m) { self->end(m); });
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().size(target_, [op, self = shared_from_this(), expected](long size) {
        op.finish([self, size, expected](model& m) { self->failed_part_sized(m, size, expected); });
    });
}

void file_download::failed_part_sized(model_context ctx, long size, long long expected) {
    if (size > 0 && size < expected) return end(ctx);
    ctx.cache().remove(target_, [self = shared_from_this()](model& m) { self->end(m); });
}

void file_download::end(model_context ctx) { ctx.cache().end(hold_); }

}  // namespace qv
