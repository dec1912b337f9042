#include "model/rename_copy_check.h"

#include <utility>

#include "directory.h"
#include "model/name_lookup.h"
#include "platform/results.h"

namespace qv {

namespace {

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

// The store's word on the object the entry names now: a plain object's
// etag and length are its content and size together. Without it the size is
// not known, and a download would take the bytes for another length: the
// entry waits for a listing, with no hash to download by.
void copied_content_looked_up(model_context ctx, int file, const content_hash& copy, const name_answer& answer) {
    if (!ctx.valid_file(file) || ctx.tree()->file_hash(file) != copy) return;  // listed meanwhile
    directory& tree = *ctx.tree();
    if (answer.name != name_answer::holder::object) {
        tree.take_other_content(file, content_hash{0, 0});
    } else {
        if (!answer.large && answer.hash.first != 0) tree.take_other_content(file, answer.hash);
        tree.update_file_size(file, static_cast<int64_t>(answer.size));
    }
    ctx.commit();
}

}  // namespace

rename_copy_check::rename_copy_check(int file, content_hash held, content_hash copy, FileState state, std::string from,
                                     std::string to, then_function then)
    : file_(file), held_(held), copy_(copy), state_(state), from_(std::move(from)), to_(std::move(to)),
      then_(std::move(then)) {}

void rename_copy_check::start(model_context ctx, int old_file, int new_file, content_hash copy, then_function then) {
    directory& tree = *ctx.tree();
    const content_hash held = tree.file_hash(new_file);
    const large_objects::head* source = ctx.large_object_head(tree.path_from_file(old_file));
    const bool large = source && source->large;
    const bool manifest =
        large && (copy.first == 0 || copy == held || copy == nothing_md5 || copy == source->listed);
    if (manifest) keep_as_found(ctx, *source, new_file, copy);
    // A plain object's copy of another hash, or a large object's copied as
    // a plain one without a cache file to check it by, holds what the copy
    // says; so does one whose cache file is no copy of it (unchecked).
    const bool other = large ? !manifest : copy.first != 0 && copy != held;
    const bool downloaded = tree.file_file_state(old_file) == FileState::downloaded && tree.file_size(old_file) != 0;
    const content_hash content = other ? copy : held;
    const std::string from = ctx.cache().path(held, tree.file_name(old_file));
    const std::string to = ctx.cache().path(content, tree.file_name(new_file));
    std::shared_ptr<rename_copy_check> self(new rename_copy_check(
        new_file, held, content, tree.file_file_state(new_file), from, to, std::move(then)));
    // Only a large object's copy is checked against the cache file (a plain
    // object's etag is its MD5 already); a name of another cache extension
    // carries the file along.
    if (!downloaded || (other && !large)) return self->no_file_looked_at(ctx, other);
    if (from == to) return self->no_file_looked_at(ctx, false);
    ctx.cache().run({from, to}, [self, other](model& m, const cache_hold& hold) { self->turn_came(m, hold, other); });
}

void rename_copy_check::no_file_looked_at(model_context ctx, bool other) {
    if (other) return take_copied_content(ctx);
    ctx.run([self = shared_from_this()](model& m) { self->then_(m, std::string()); });
}

void rename_copy_check::turn_came(model_context ctx, const cache_hold& hold, bool check) {
    if (!same(ctx)) return check ? unchecked(ctx, hold) : end(ctx, hold);
    if (!check) return move(ctx, hold);
    ctx.cache().digest(from_, [self = shared_from_this(), hold](model& m, const std::string& md5) {
        self->digested(m, hold, md5);
    });
}

void rename_copy_check::digested(model_context ctx, const cache_hold& hold, const std::string& md5) {
    if (!same(ctx) || md5 != md5_hex(copy_)) return unchecked(ctx, hold);
    move(ctx, hold);
}

void rename_copy_check::move(model_context ctx, const cache_hold& hold) {
    // Another downloaded entry that still names the file keeps it.
    ctx.cache().move(file_, from_, to_, [self = shared_from_this(), hold](model& m, bool moved, bool copied) {
        self->moved(m, hold, moved, copied);
    });
}

void rename_copy_check::moved(model_context ctx, const cache_hold& hold, bool moved, bool copied) {
    if (moved && copied) left_ = from_;
    if (!moved || !same(ctx)) return held_ != copy_ ? unchecked(ctx, hold) : end(ctx, hold);
    directory& tree = *ctx.tree();
    tree.update_file_hash(file_, copy_);
    tree.update_file_state(file_, FileState::downloaded);
    ctx.commit();
    end(ctx, hold);
}

void rename_copy_check::unchecked(model_context ctx, const cache_hold& hold) {
    ctx.cache().end(hold);
    if (ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == held_) return take_copied_content(ctx);
    ctx.run([self = shared_from_this()](model& m) { self->then_(m, self->left_); });
}

void rename_copy_check::take_copied_content(model_context ctx) {
    directory& tree = *ctx.tree();
    tree.take_other_content(file_, copy_);
    ctx.commit();
    const auto then = [self = shared_from_this()](model& m) { self->then_(m, self->left_); };
    if (!ctx.object_session()) {
        copied_content_looked_up(ctx, file_, copy_, name_answer{});
        return ctx.run(then);
    }
    look_up_name(ctx, tree.encoded_path_from_file(file_),
                 [self = shared_from_this(), then](model_context c, const name_answer& answer) {
                     copied_content_looked_up(c, self->file_, self->copy_, answer);
                     c.run(then);
                 });
}

bool rename_copy_check::same(model_context ctx) const {
    return ctx.valid_file(file_) && ctx.tree()->file_hash(file_) == held_ &&
           ctx.tree()->file_file_state(file_) == state_;
}

void rename_copy_check::end(model_context ctx, const cache_hold& hold) {
    ctx.cache().end(hold);
    ctx.run([self = shared_from_this()](model& m) { self->then_(m, self->left_); });
}

}  // namespace qv
