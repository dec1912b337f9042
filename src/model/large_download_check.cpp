/*
 * Sorts a finished download by its size on disk: start asks the cache for that size, sized
 * compares it with the tree's, and in_place or not_kept settles the outcome. Sizing and moving
 * answer later, so still_downloading is asked again before the tree is touched. Each path ends the
 * cache hold once, as its last step.
 */
#include "model/large_download_check.h"

#include <memory>
#include <utility>

#include "directory.h"
#include "model/thumbnail_request.h"

namespace qv {

large_download_check::large_download_check(int file, const content_hash& hash, std::string target,
                                           std::string fetched, const cache_hold& hold)
    : file_(file), hash_(hash), target_(std::move(target)), fetched_(std::move(fetched)), hold_(hold) {}

void large_download_check::start(model_context ctx, int file, const content_hash& hash, const cache_hold& hold,
                                 const std::string& fetched) {
    std::shared_ptr<const large_download_check> self(
        new large_download_check(file, hash, ctx.cache().path(hash, ctx.tree()->file_name(file)), fetched, hold));
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().size(self->fetched_, [op, self](long size) {
        op.finish([self, size](model& m) { self->sized(m, size); });
    });
}

void large_download_check::sized(model_context ctx, long size) const {
    directory& tree = *ctx.tree();
    const cache_hold hold = hold_;
    const bool staged = fetched_ != target_;
    if (!still_downloading(ctx)) {
        // The entry went another way meanwhile. A staged file is removed before the hold ends; one
        // already under its cache name is left there.
        if (!staged) return ctx.cache().end(hold_);
        return ctx.cache().remove(fetched_, [hold](model& m) { m.cache().end(hold); });
    }
    // size > 0 comes first: a negative size would become a huge unsigned one in the cast, and an
    // empty file never counts as whole. With 700 of 1000 bytes the download goes to not_kept.
    const bool whole = size > 0 && static_cast<uint64_t>(size) == tree.file_size(file_);
    if (whole && !staged) return in_place(ctx, size);
    if (whole) {
        auto self = shared_from_this();
        return ctx.cache().move_fetched(fetched_, target_, [self, size](model& m, bool moved) {
            if (moved) return self->in_place(m, size);
            self->not_kept(m, "A large object's download could not be kept in the cache: ");
        });
    }
    not_kept(ctx, "A large object's download is not of its size (" + std::to_string(size) + " bytes): ");
}

void large_download_check::not_kept(model_context ctx, const std::string& why) const {
    if (still_downloading(ctx)) {
        directory& tree = *ctx.tree();
        tree.update_file_state(file_, FileState::remote);
        ctx.commit();
        ctx.log(__FILE__, __LINE__, why + tree.path_from_file(file_), error);
    }
    const cache_hold hold = hold_;
    ctx.cache().remove(fetched_, [hold](model& m) { m.cache().end(hold); });
}

void large_download_check::in_place(model_context ctx, long size) const {
    // The entry may have changed while the move ran; then only the hold is ended and nothing is
    // recorded.
    if (!still_downloading(ctx)) return ctx.cache().end(hold_);
    directory& tree = *ctx.tree();
    tree.update_file_state(file_, FileState::downloaded);
    ctx.commit();
    ctx.cache().accept_large_download(target_);
    // Its later downloads, resumes included, are checked by size too.
    const std::string path = tree.path_from_file(file_);
    if (!known_large(ctx.large_object_head(path))) {
        // The identity stays (0, 0), as no etag was read here; listed_size can take size because
        // sized found it equal to the tree's.
        large_objects::head answer;
        answer.large = true;
        answer.size = size;
        answer.listed = hash_;
        answer.listed_size = size;
        ctx.record_large_object(path, answer);
    }
    thumbnail_request::start(ctx, file_, hash_, false);
    ctx.cache().end(hold_);
}

bool large_download_check::still_downloading(model_context ctx) const {
    // valid_file goes first, so hash and state are read only for an index the tree has; the hash
    // tells when that index holds other content now.
    return ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == hash_ &&
           ctx.tree()->file_file_state(file_) == FileState::downloading;
}

}  // namespace qv
