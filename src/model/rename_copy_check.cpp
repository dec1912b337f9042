#include "model/rename_copy_check.h"

#include <utility>

#include "directory.h"
#include "platform/results.h"

namespace qv {

namespace {

// The entry holds another content than its cache file, if any.
void take_other_content(model_context ctx, int file, const content_hash& copy) {
    ctx.tree()->take_other_content(file, copy);
    ctx.commit();
}

// The copy is the source's large object under the new name. Its cache file
// is named by the hash the entry shows, which the copy's listings show it
// with; what it is listed as comes with its first listing.
void keep_as_found(model_context ctx, const large_objects::head& source, int file, const content_hash& copy) {
    directory& tree = *ctx.tree();
    large_objects::head found = source;
    if (copy.first != 0) found.listed = copy;
    found.listed_time = 0;
    if (tree.file_hash(file).first != 0) found.identity = tree.file_hash(file);
    ctx.record_large_object(tree.path_from_file(file), found);
}

void no_file_looked_at(model_context ctx, const rename_copy_check::then_function& then) {
    ctx.run([&then](model& m) { then(m, std::string()); });
}

}  // namespace

rename_copy_check::rename_copy_check(int file, content_hash held, content_hash copy, std::string from, std::string to,
                                     then_function then)
    : file_(file), held_(held), copy_(copy), from_(std::move(from)), to_(std::move(to)), then_(std::move(then)) {}

void rename_copy_check::start(model_context ctx, int old_file, int new_file, content_hash copy, then_function then) {
    directory& tree = *ctx.tree();
    const content_hash held = tree.file_hash(new_file);
    const large_objects::head* source = ctx.large_object_head(tree.path_from_file(old_file));
    if (!source || !source->large) {
        if (copy.first != 0 && copy != held) take_other_content(ctx, new_file, copy);
        return no_file_looked_at(ctx, then);
    }
    const bool manifest = copy.first == 0 || copy == held || copy == nothing_md5 || copy == source->listed;
    if (manifest) {
        keep_as_found(ctx, *source, new_file, copy);
        return no_file_looked_at(ctx, then);
    }
    if (tree.file_file_state(new_file) != FileState::downloaded) {
        take_other_content(ctx, new_file, copy);
        return no_file_looked_at(ctx, then);
    }
    const std::string name = tree.file_name(new_file);
    std::shared_ptr<rename_copy_check> self(new rename_copy_check(
        new_file, held, copy, ctx.cache().path(held, name), ctx.cache().path(copy, name), std::move(then)));
    ctx.cache().run({self->from_, self->to_}, [self](model& m, const cache_hold& hold) { self->turn_came(m, hold); });
}

void rename_copy_check::turn_came(model_context ctx, const cache_hold& hold) {
    if (!same(ctx)) return unchecked(ctx, hold);
    ctx.cache().digest(from_, [self = shared_from_this(), hold](model& m, const std::string& md5) {
        self->digested(m, hold, md5);
    });
}

void rename_copy_check::digested(model_context ctx, const cache_hold& hold, const std::string& md5) {
    if (!same(ctx) || md5 != md5_hex(copy_)) return unchecked(ctx, hold);
    // Another downloaded entry that still names the file keeps it.
    ctx.cache().move(file_, from_, to_,
                     [self = shared_from_this(), hold](model& m, bool moved, bool copied) {
                         self->moved(m, hold, moved, copied);
                     });
}

void rename_copy_check::moved(model_context ctx, const cache_hold& hold, bool moved, bool copied) {
    if (moved && copied) left_ = from_;
    if (!moved || !same(ctx)) return unchecked(ctx, hold);
    ctx.tree()->update_file_hash(file_, copy_);
    ctx.commit();
    end(ctx, hold);
}

void rename_copy_check::unchecked(model_context ctx, const cache_hold& hold) {
    if (ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == held_) take_other_content(ctx, file_, copy_);
    end(ctx, hold);
}

bool rename_copy_check::same(model_context ctx) const {
    return ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == held_ &&
           ctx.tree()->file_file_state(file_) == FileState::downloaded;
}

void rename_copy_check::end(model_context ctx, const cache_hold& hold) {
    ctx.cache().end(hold);
    ctx.run([this](model& m) { then_(m, left_); });
}

}  // namespace qv
