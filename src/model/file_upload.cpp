/*
 * Sends a local file to the object store under a name in a folder, then tries to place the same
 * content in the content cache so that the entry can count as downloaded. The tree entry is
 * claimed or made first, with its former values set aside, and shows as uploading while the
 * request runs. The store's answer either puts those values back or records the new size and hash.
 * The cache copy then waits its turn in the cache's queue, and its result decides whether the
 * entry goes from remote to downloaded. Each stage hands a shared pointer to the next completion,
 * which keeps the upload alive.
 */
#include "model/file_upload.h"

#include <utility>

#include "directory.h"
#include "model/object_name.h"
#include "model/thumbnail_request.h"
#include "net/http_status.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

file_upload::file_upload(std::string local_path, std::string name, bool thumbnail_given)
    : local_path_(std::move(local_path)), name_(std::move(name)), thumbnail_given_(thumbnail_given) {}

void file_upload::start(model_context ctx, int folder, const std::string& name, const std::string& local_path,
                        std::vector<uint8_t> thumbnail) {
    if (!ctx.valid_folder(folder) || !acceptable_object_name(name)) return;
    // Whether a thumbnail came is noted before send() moves the vector away; later stages request
    // one only when none was given.
    std::shared_ptr<file_upload> self(new file_upload(local_path, name, !thumbnail.empty()));
    if (!self->take_file(ctx, folder)) return;
    self->send(ctx, std::move(thumbnail));
}

// Finds or makes the entry to upload into and sets file_; false means the upload must not go on.
// An entry already in a transfer or being deleted is refused, so two operations never work on it
// at once.
bool file_upload::take_file(model_context ctx, int folder) {
    directory& tree = *ctx.tree();
    int file = tree.file_from_name(folder, name_);
    // A rename from or onto the name is still running: its clean-up would
    // delete what is uploaded now.
    if (file >= 0 && ctx.renaming(file)) return false;
    if (file >= 0) {
        const FileState state = tree.file_file_state(file);
        if (state == FileState::downloading || state == FileState::uploading || state == FileState::deleting)
            return false;
        // A removed entry is reused but not held: if the upload fails it ends as failed, like a
        // new one, instead of going back to removed.
        if (state != FileState::removed) {
            held_ = true;
            state_ = state;
            size_ = tree.file_size(file);
            hash_ = tree.file_hash(file);
            thumbnail_ = tree.thumbnail(file);
        }
    } else {
        file = tree.add_or_update_file(folder, name_, {0, 0});
        if (file < 0) return false;
    }
    file_ = file;
    return true;
}

void file_upload::send(model_context ctx, std::vector<uint8_t> thumbnail) {
    directory& tree = *ctx.tree();
    const int folder = tree.file_parent(file_);
    tree.update_file_state(file_, FileState::uploading);
    // This replaces the old thumbnail even when the given one is empty; a held entry's old one is
    // in thumbnail_ for a failure.
    tree.set_thumbnail(file_, std::move(thumbnail));
    const std::string path = tree.encoded_path_from_file(file_);
    auto progress = ctx.progress_function(file_, FileState::uploading);
    // A listed row only shows its state changed until the store answered; a
    // new or removed one appears. Saved once the store has answered.
    tree_change change;
    if (held_) change.states_changed({{folder, file_}});
    ctx.commit(change.saved_later());
    if (!ctx.object_session()) return;

    const std::string content_type = content_type_from_path(local_path_);
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        return ctx.object_session()->upload_file(
            path, local_path_, {0, 0}, content_type, std::move(progress),
            [op, self = shared_from_this()](int status, long long size, content_hash hash) {
                op.finish([self, status, size, hash](model& m) { self->sent(m, status, size, hash); });
            });
    });
}

// Settles the entry by the store's answer. The file may have left the tree meanwhile, so its id is
// checked before any use.
void file_upload::sent(model_context ctx, int status, long long size, const content_hash& hash) {
    if (!ctx.valid_file(file_)) return;
    directory& tree = *ctx.tree();
    tree.update_file_percentage(file_, 0);
    if (!succeeded(status)) {
        if (held_) {
            tree.update_file_state(file_, state_);
            tree.update_file_size(file_, static_cast<int64_t>(size_));
            tree.update_file_hash(file_, hash_);
            tree.set_thumbnail(file_, thumbnail_);
        } else {
            // The row stays, as failed, so that the refusal is seen.
            tree.update_file_state(file_, FileState::failed);
            tree.update_file_size(file_, size);
            tree.update_file_hash(file_, hash);
        }
        ctx.log(__FILE__, __LINE__,
                "Upload of \"" + tree.path_from_file(file_) + "\" failed (status " + std::to_string(status) + ")",
                error);
    } else {
        tree.update_file_size(file_, size);
        tree.update_file_hash(file_, hash);
        // Kept for copy_in(), which runs later, when the cache path's turn has come.
        uploaded_size_ = static_cast<uint64_t>(size);
        // Status 299 makes the entry downloaded at once and queues no cache copy; 298 leaves it
        // remote, also without a copy.
        if (status == 299) {
            tree.update_file_state(file_, FileState::downloaded);
            if (!thumbnail_given_) thumbnail_request::start(ctx, file_, hash, false);
        } else {
            tree.update_file_state(file_, FileState::remote);
            // Without a usable etag the cache name would be shared by every
            // such file: the content stays remote only.
            if (status != 298 && hash.first != 0) copy_into_cache(ctx, hash);
        }
    }
    ctx.commit();
}

void file_upload::copy_into_cache(model_context ctx, const content_hash& hash) {
    // In turn with the downloads and moves of the same cache file.
    ctx.cache().run({ctx.cache().path(hash, name_)},
                    [self = shared_from_this(), hash](model& m, const cache_hold& hold) {
                        self->cache_turn_came(m, hold, hash);
                    });
}

// The hold travels by value into the completion, because cache_copy_made() has to give it back.
void file_upload::cache_turn_came(model_context ctx, const cache_hold& hold, const content_hash& hash) {
    ctx.cache().copy_in(file_, local_path_, hash, name_, uploaded_size_,
                        [self = shared_from_this(), hold, hash](model& m, content_cache::copied_in result) {
                            self->cache_copy_made(m, hold, hash, result);
                        });
}

void file_upload::cache_copy_made(model_context ctx, const cache_hold& hold, const content_hash& hash,
                                  content_cache::copied_in result) {
    // The hold ends before any of the returns below, whatever the result; otherwise later steps
    // for this cache path would wait forever.
    ctx.cache().end(hold);
    if (result == content_cache::copied_in::kept) return copied_into_cache(ctx, hash);
    if (result == content_cache::copied_in::failed) return cache_copy_failed(ctx, hash);
    const std::string path = ctx.valid_file(file_) ? ctx.tree()->path_from_file(file_) : name_;
    ctx.log(__FILE__, __LINE__, "An uploaded file changed before its copy into the cache; it stays remote: " + path,
            error);
    cache_copy_failed(ctx, hash);
}

// Marks the entry downloaded only if it is still remote with the hash that was copied. If a second
// upload of the name ends with another hash while this copy runs, the state is remote again and
// only the hash shows that this copy is outdated.
void file_upload::copied_into_cache(model_context ctx, const content_hash& hash) {
    if (!ctx.valid_file(file_)) return;
    directory& tree = *ctx.tree();
    // An upload or a delete started meanwhile owns the file now.
    if (tree.file_file_state(file_) != FileState::remote || tree.file_hash(file_) != hash) return;
    tree.update_file_state(file_, FileState::downloaded);
    if (!thumbnail_given_) thumbnail_request::start(ctx, file_, hash, false);
    ctx.commit();
}

// Looks at what the cache holds under the content's name after a copy that was not kept. A file
// with bytes in it is left alone; a size of zero or less leads on to cache_file_missing().
void file_upload::cache_copy_failed(model_context ctx, const content_hash& hash) {
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.cache().size(ctx.cache().path(hash, name_), [op, self = shared_from_this(), hash](long size) {
        if (size > 0) return;
        op.finish([self, hash](model& m) { self->cache_file_missing(m, hash); });
    });
}

// Commits only when missing() returns something, so an answer without entries causes no commit.
void file_upload::cache_file_missing(model_context ctx, const content_hash& hash) {
    if (!ctx.cache().missing({{hash, name_}}).empty()) ctx.commit();
}

}  // namespace qv
