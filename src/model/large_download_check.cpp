#include "model/large_download_check.h"

#include <memory>
#include <utility>

#include "directory.h"
#include "model/thumbnail_request.h"

namespace qv {

large_download_check::large_download_check(int file, const content_hash& hash, std::string target,
                                           const cache_hold& hold)
    : file_(file), hash_(hash), target_(std::move(target)), hold_(hold) {}

void large_download_check::start(model_context ctx, int file, const content_hash& hash, const cache_hold& hold) {
    std::shared_ptr<const large_download_check> self(
        new large_download_check(file, hash, ctx.cache().path(hash, ctx.tree()->file_name(file)), hold));
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().size(self->target_, [op, self](long size) {
        op.finish([self, size](model& m) { self->sized(m, size); });
    });
}

void large_download_check::sized(model_context ctx, long size) const {
    directory& tree = *ctx.tree();
    const bool same = ctx.valid_file(file_) && tree.file_hash(file_) == hash_ &&
                      tree.file_file_state(file_) == FileState::downloading;
    if (!same) return ctx.cache().end(hold_);
    const bool whole = size > 0 && static_cast<uint64_t>(size) == tree.file_size(file_);
    tree.update_file_state(file_, whole ? FileState::downloaded : FileState::remote);
    ctx.commit();
    if (whole) {
        ctx.cache().accept_large_download(target_);
        // Its later downloads, resumes included, are checked by size too.
        const std::string path = tree.path_from_file(file_);
        if (!known_large(ctx.large_object_head(path))) {
            large_objects::head answer;
            answer.large = true;
            answer.size = size;
            answer.listed = hash_;
            answer.listed_size = size;
            ctx.record_large_object(path, answer);
        }
        thumbnail_request::start(ctx, file_, hash_, false);
        return ctx.cache().end(hold_);
    }
    ctx.log(__FILE__, __LINE__,
            "A large object's download is not of its size (" + std::to_string(size) + " bytes): " +
                tree.path_from_file(file_),
            error);
    const cache_hold hold = hold_;
    ctx.cache().remove(target_, [hold](model& m) { m.cache().end(hold); });
}

}  // namespace qv
