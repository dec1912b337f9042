/*
 * Gets a thumbnail through a chain of asynchronous steps, each completion holding the request
 * alive and returning to the model through op.finish. The platform is tried first; an image it
 * does not handle goes through size_image, make_image and store. An empty platform answer enters
 * start() again with force set, so the platform is not asked twice.
 */
#include "model/thumbnail_request.h"

#include <utility>

#include "directory.h"
#include "platform/thumbnail.h"  // thumbnail_limits

namespace qv {

thumbnail_request::thumbnail_request(int file, const content_hash& hash, std::string path, FileType type)
    : file_(file), hash_(hash), path_(std::move(path)), type_(type) {}

void thumbnail_request::start(model_context ctx, int file, const content_hash& hash, bool force) {
    if (hash.first == 0 || !ctx.valid_file(file)) return;
    const std::string name = ctx.tree()->file_name(file);
    // A shared_ptr must own the request before ask_platform or size_image calls
    // shared_from_this(). The constructor is private, which rules out make_shared.
    std::shared_ptr<thumbnail_request> self(
        new thumbnail_request(file, hash, ctx.cache().path(hash, name), file_type_from_path(name)));
    const bool handled = !force && self->ask_platform(ctx);
    if (self->type_ == image && !handled) self->size_image(ctx);
}

bool thumbnail_request::ask_platform(model_context ctx) {
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    return ctx.cache().platform_thumbnail(path_, type_, [op, self = shared_from_this()](std::vector<uint8_t> png) {
        // Copying the inner lambda copies a pointer, not the image bytes, which are moved out when
        // it runs.
        auto shared = std::make_shared<std::vector<uint8_t>>(std::move(png));
        op.finish([self, shared](model& m) { self->platform_answered(m, std::move(*shared)); });
    });
}

void thumbnail_request::platform_answered(model_context ctx, std::vector<uint8_t> png) {
    if (png.empty()) return start(ctx, file_, hash_, true);
    store(ctx, std::move(png));
}

// The size is asked first, so a huge file is never read whole.
void thumbnail_request::size_image(model_context ctx) {
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().size(path_, [op, self = shared_from_this()](long size) {
        // A size of zero or less ends the request here, with no thumbnail stored.
        if (size <= 0 || size > thumbnail_limits{}.max_file_bytes) return;
        op.finish([self](model& m) { self->make_image(m); });
    });
}

void thumbnail_request::make_image(model_context ctx) {
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().image_thumbnail(path_, [op, self = shared_from_this()](std::vector<uint8_t> png) {
        if (png.empty()) return;
        auto shared = std::make_shared<std::vector<uint8_t>>(std::move(png));
        op.finish([self, shared](model& m) { self->store(m, std::move(*shared)); });
    });
}

void thumbnail_request::store(model_context ctx, std::vector<uint8_t> png) {
    // Other tasks may have changed the tree since start() checked the id, so it is checked again
    // before the row is written.
    if (!ctx.valid_file(file_)) return;
    ctx.tree()->set_thumbnail(file_, std::move(png));
    ctx.commit();
}

}  // namespace qv
