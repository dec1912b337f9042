/*
 * Names, copies, moves, checks and removes cached files through the platform's asynchronous calls.
 * A write starts a pending op, makes the platform call and finishes the op from the callback,
 * which brings the completion back to the model; size() and look() answer straight from the
 * callback instead. Callers take a step on a path with run() before they write to it and give it
 * up with end(), while release() and file_path() queue steps of their own. The tree tells whether
 * another downloaded entry still names a file, and entries whose file proves missing are made
 * remote there.
 */
#include "model/content_cache.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "directory.h"
#include "platform/file_types.h"
#include "model/model_context.h"
#include "platform/results.h"
#include "platform/thumbnail.h"

namespace qv {

std::string content_cache_name(const content_hash& hash, const std::string& name) {
    return to_hex(hash.second) + to_hex(hash.first) + "." + cache_extension(name);
}

std::string content_cache_path(const std::string& content_dir, const content_hash& hash, const std::string& name) {
    return content_dir + "/" + content_cache_name(hash, name);
}

namespace {

// The content a cache file name gives (content_cache_name); false for a
// name that is none.
bool cached_content(std::string_view name, content_hash& hash) {
    // 32 digits and the point make 33 characters, so a name of exactly 33 passes with an empty
    // extension.
    if (name.size() < 33 || name[32] != '.') return false;
    hash = hash_from_md5_hex(name.substr(0, 32));
    return hash != content_hash{0, 0};
}

// A cache file of `on_disk` bytes (-1: missing) holds a content of `size`
// bytes only when it is that size: one cut short or grown is no copy of it.
bool whole(long on_disk, uint64_t size) { return on_disk > 0 && static_cast<uint64_t>(on_disk) == size; }

// The files of content whose cache files were found missing are remote.
void commit_missing(model_context ctx, const content_cache::contents& gone) {
    // missing() edits the tree but leaves the commit to its caller; when no entry changed there is
    // nothing to commit.
    if (ctx.tree() && !ctx.cache().missing(gone).empty()) ctx.commit();
}

}  // namespace

content_cache::content_cache(model& owner, std::string dir) : owner_(owner), dir_(std::move(dir)) {}

// Clearing the steps also makes the holds already handed out stale, so a late end() from the old
// tree does nothing.
void content_cache::forget_tree() {
    steps_.clear();
    accepted_.clear();
    accepted_changed_ = false;
}

void content_cache::run(std::vector<std::string> paths, step s) {
    // The owner is bound here, so the queue itself knows only holds and no model.
    steps_.run(std::move(paths), [this, s = std::move(s)](const cache_hold& hold) { s(owner_, hold); });
}

// ---- writes ----------------------------------------------------------------------

void content_cache::remove(const std::string& path, then_function then) {
    model_context ctx(owner_);
    const model::pending_op op = ctx.begin_local_write(model::guard::tree);
    // The platform's answer is dropped: `then` runs whether or not a file was removed.
    ctx.platform().os_io_->remove_file(path, std::make_shared<lambda_bool_result>([op, then = std::move(then)](bool) {
        op.finish(then);
    }));
}

void content_cache::move(int moving, const std::string& from, const std::string& to, moved_function then) {
    // Decided before the write starts. Moving a file that another entry names would leave that
    // entry without its content, so it is copied and `from` stays.
    const bool copy = named_by_other(from, moving);
    // Another downloaded entry's file holds that content under that name
    // already: it is not written over.
    if (named_by_other(to, moving))
        return model_context(owner_).run([then = std::move(then)](model& m) { then(m, true, true); });
    // `copied` tells the caller that `from` is still there; release() can remove it once no entry
    // names it.
    write_file(copy, from, to, [copy, then = std::move(then)](model& m, bool done) { then(m, done, copy); });
}

void content_cache::release(const std::string& path) {
    run({path}, [this, path](model&, const cache_hold& hold) {
        // Asked inside the step, not when release() is called, because an entry may have come to
        // name the path while the step waited. -1 excepts no file.
        if (named_by_other(path, -1)) return end(hold);
        // The hold ends only once the removal has answered, so the next step on this path cannot
        // write a file that is then removed.
        remove(path, [hold](model& m) { m.cache().end(hold); });
    });
}

void content_cache::move_fetched(const std::string& from, const std::string& to, written_function then) {
    write_file(false, from, to, std::move(then));
}

void content_cache::copy_in(int file, const std::string& local_path, const content_hash& hash, const std::string& name,
                            uint64_t size, std::function<void(model&, copied_in)> then) {
    const std::string to = path(hash, name);
    // With no other entry naming the target there is nothing to reuse, and a file that happens to
    // lie there is replaced without a look.
    if (!named_by_other(to, file)) return copy_in_staged(local_path, hash, to, std::move(then));
    // Another downloaded entry's file is trusted as Open trusts it, by its size.
    model_context ctx(owner_);
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    // The answer comes on the IO thread, so it only carries the size into op.finish(); the
    // decision is made on the model.
    this->size(to, [op, local_path, hash, to, size, then = std::move(then)](long on_disk) {
        op.finish([local_path, hash, to, size, on_disk, then](model& m) {
            if (whole(on_disk, size)) return then(m, copied_in::kept);
            // Another entry's file is there but is missing or of the wrong size, so the checked
            // copy is moved over it.
            m.cache().copy_in_staged(local_path, hash, to, then);
        });
    });
}

void content_cache::copy_in_staged(const std::string& local_path, const content_hash& hash, const std::string& to,
                                   std::function<void(model&, copied_in)> then) {
    model_context ctx(owner_);
    // The bytes go to a name beside the target, so `to` keeps what it had until the digest has
    // been compared.
    const std::string staged = staging_path(to);
    const model::pending_op op = ctx.begin_local_write(model::guard::tree);
    ctx.platform().os_io_->copy_file_digested(
        local_path, staged,
        std::make_shared<lambda_string_result>([op, staged, hash, to, then = std::move(then)](std::string md5) {
            op.finish([staged, hash, to, md5, then](model& m) {
                m.cache().staged_copy_digested(staged, hash, to, md5, then);
            });
        }));
}

void content_cache::staged_copy_digested(const std::string& staged, const content_hash& hash, const std::string& to,
                                         const std::string& md5, std::function<void(model&, copied_in)> then) {
    // An empty digest means that the copy did not succeed, which is told apart from a copy that
    // succeeded with other bytes.
    if (md5.empty()) return then(owner_, copied_in::failed);
    // A single PUT's etag is the MD5 of the bytes the store took.
    if (md5 != md5_hex(hash)) return remove(staged, [then](model& m) { then(m, copied_in::other_bytes); });
    // Only bytes with the expected MD5 get this far. A rename that fails leaves them under the
    // staging name, so they are removed before `failed` is reported.
    write_file(false, staged, to, [staged, then](model& m, bool moved) {
        if (moved) return then(m, copied_in::kept);
        m.cache().remove(staged, [then](model& m) { then(m, copied_in::failed); });
    });
}

void content_cache::write_file(bool copy, const std::string& from, const std::string& to, written_function then) {
    model_context ctx(owner_);
    // Registered before the platform call, so the write is already pending when its answer
    // arrives.
    const model::pending_op op = ctx.begin_local_write(model::guard::tree);
    // One completion serves both calls. A failure is passed on as `done` false, and cleaning up is
    // left to the caller, as staged_copy_digested() does.
    auto written = [op, then = std::move(then)](bool done) {
        op.finish([then, done](model& m) { then(m, done); });
    };
    if (copy)
        ctx.platform().copy_file(from, to, std::move(written));
    else
        ctx.platform().rename_file(from, to, std::move(written));
}

void content_cache::digest(const std::string& path, std::function<void(model&, std::string)> then) {
    model_context ctx(owner_);
    // A read, so it is a local op and not one of the local writes that sign-out waits for.
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.platform().os_io_->file_md5(
        path, std::make_shared<lambda_string_result>([op, then = std::move(then)](std::string md5) {
            op.finish([then, md5](model& m) { then(m, md5); });
        }));
}

bool content_cache::named_by_other(const std::string& path, int except) const {
    const directory* tree = model_context(owner_).tree();
    content_hash hash;
    // Only dir_ + "/" + a cache file name can be named by an entry; any other path, or no tree,
    // gives false. The length is tested before the character after dir_ is read and the rest is
    // cut out.
    if (!tree || path.compare(0, dir_.size(), dir_) != 0 || path.size() <= dir_.size() ||
        path[dir_.size()] != '/' || !cached_content(std::string_view(path).substr(dir_.size() + 1), hash))
        return false;
    // Skips the slash and then the 32 digits and the point: for a dir_ of 13 characters the
    // extension starts at 47. For a staging name it would be "jpg.part", which matches no entry,
    // as cache extensions hold no point.
    const std::string_view extension = std::string_view(path).substr(dir_.size() + 1 + 33);
    return tree->any_downloaded_of(hash, [&](int file) {
        // The same content under another extension is another cache file, so the hash alone is not
        // enough.
        return file != except && cache_extension(tree->file_name(file)) == extension;
    });
}

// ---- reads -----------------------------------------------------------------------

void content_cache::size(const std::string& path, std::function<void(long)> done) {
    model_context(owner_).platform().file_size(path, std::move(done));
}

void content_cache::look(const std::vector<std::string>& paths, const std::vector<bool>& digested,
                         std::function<void(std::vector<cache_file_look>)> done) {
    // The answers are counted where they arrive, so that one answer follows them all.
    struct looks {
        std::vector<cache_file_look> found;
        std::atomic<size_t> waiting{0};
        std::function<void(std::vector<cache_file_look>)> done;
    };
    // Shared by the callbacks, which keep it alive after this function has returned.
    auto state = std::make_shared<looks>();
    state->found.resize(paths.size());
    state->done = std::move(done);
    size_t answers = 0;
    // A digested path answers twice, once for its size and once for its MD5: three paths with one
    // digested wait for 4 answers. `digested` must have an entry for each path.
    for (size_t k = 0; k < paths.size(); ++k) answers += digested[k] ? 2 : 1;
    // The full count is set before the first request goes out; counting up along the way could
    // reach zero early and answer with looks still open.
    state->waiting = answers;
    const auto answered = [state] {
        // The decrement is atomic, so exactly one callback sees zero, and by then each of the
        // others has stored its result.
        if (--state->waiting == 0) state->done(std::move(state->found));
    };
    OsIo& io = *model_context(owner_).platform().os_io_;
    for (size_t k = 0; k < paths.size(); ++k) {
        io.file_size(paths[k], std::make_shared<lambda_long_result>([state, k, answered](long size) {
            // Each callback writes its own field of its own element, and `found` is not resized
            // after the start, so no lock is needed.
            state->found[k].size = size;
            answered();
        }));
        if (!digested[k]) continue;
        io.file_md5(paths[k], std::make_shared<lambda_string_result>([state, k, answered](std::string md5) {
            state->found[k].md5 = std::move(md5);
            answered();
        }));
    }
}

bool content_cache::platform_thumbnail(const std::string& path, FileType type,
                                       std::function<void(std::vector<uint8_t>)> done) {
    return model_context(owner_).platform().file_thumbnail(path, type, std::move(done));
}

void content_cache::image_thumbnail(const std::string& path, std::function<void(std::vector<uint8_t>)> done) {
    create_thumbnail(path, model_context(owner_).platform(), std::move(done));
}

void content_cache::copy_out(const std::string& destination, const std::vector<std::string>& relative_names,
                             const std::vector<std::string>& sources,
                             std::function<void(std::vector<std::string>)> done) {
    model_context(owner_).platform().os_io_->file_copy_hierarchy(
        destination, relative_names, sources, std::make_shared<lambda_strings_result>(std::move(done)));
}

void content_cache::file_path(int file, std::function<void(FileType, std::string)> done) {
    model_context ctx(owner_);
    // `done` is not called here, so a caller must not count on an answer for a file that has gone.
    if (!ctx.valid_file(file)) return;
    const directory& tree = *ctx.tree();
    const std::string name = tree.file_name(file);
    const std::string found = path(tree.file_hash(file), name);
    const FileType type = file_type_from_path(name);
    // Nothing to check on disk: the content is not claimed to be here, or it is empty. The path is
    // still given, as the name the cache file would have.
    if (tree.file_file_state(file) != FileState::downloaded || tree.file_size(file) == 0)
        return ctx.post_to_gui([done = std::move(done), type, found] { done(type, found); });
    // After every write queued before it: a copy in or a download of the same
    // content may be replacing the file right now.
    run({found}, [file, found, done = std::move(done)](model& m, const cache_hold& hold) {
        m.cache().file_path_held(file, found, hold, done);
    });
}

void content_cache::file_path_held(int file, const std::string& found, const cache_hold& hold,
                                   std::function<void(FileType, std::string)> done) {
    // Everything is read from the tree again, since the file may have changed or gone between
    // file_path() and the start of the step.
    model_context ctx(owner_);
    const directory* tree = ctx.tree();
    // Renamed, changed or no longer downloaded while it waited: asked again as it is now.
    const bool same = ctx.valid_file(file) && tree->file_file_state(file) == FileState::downloaded &&
                      path(tree->file_hash(file), tree->file_name(file)) == found;
    // The hold is given up before asking again, because the new request may queue for the very
    // path this step holds. A file that has left the tree ends there without an answer.
    if (!same) {
        end(hold);
        return file_path(file, std::move(done));
    }
    // The content the row claims is looked for: a cache file that is
    // missing, cut short or grown is no copy of it. Its files are remote
    // again, so that a download fetches it, and no path is handed out.
    const content_hash hash = tree->file_hash(file);
    const std::string name = tree->file_name(file);
    const uint64_t size = tree->file_size(file);
    // Not tied to the tree, unlike the writes. If the tree went meanwhile, end() ignores the stale
    // hold and commit_missing() checks that there is a tree.
    const model::pending_op op = ctx.begin_local_op(model::guard::none);
    this->size(found, [op, hash, name, found, size, hold, done = std::move(done)](long on_disk) {
        op.finish([hash, name, found, size, hold, on_disk, done](model& m) {
            m.cache().end(hold);
            const bool kept = whole(on_disk, size);
            if (!kept) commit_missing(m, {{hash, name}});
            // An empty path tells the caller that the cached file was missing or of the wrong
            // size; the type is still given.
            model_context(m).post_to_gui([done, type = file_type_from_path(name), path = kept ? found : std::string()] {
                done(type, path);
            });
        });
    });
}

void content_cache::make_folder(std::function<void(bool)> done) {
    model_context(owner_).platform().make_path(dir_, std::move(done));
}

// ---- what the tree shows ---------------------------------------------------------

std::vector<int> content_cache::missing(const contents& gone) {
    model_context ctx(owner_);
    directory* tree = ctx.tree();
    if (!tree || gone.empty()) return {};
    std::unordered_set<std::string> names;
    std::vector<int> named;
    for (const auto& [hash, name] : gone) {
        // Two names of one content with the same cache extension give one cache file, so the
        // second is skipped and its entries are not gathered twice.
        if (!names.insert(content_cache_name(hash, name)).second) continue;
        const std::string extension = cache_extension(name);
        tree->any_downloaded_of(hash, [&](int file) {
            if (cache_extension(tree->file_name(file)) == extension) named.push_back(file);
            // Never accepts a file, so the look goes on through all downloaded files of the
            // content instead of stopping at the first.
            return false;
        });
    }
    // The tree's edits change the index the look walked: they come after it.
    std::vector<int> made_remote;
    for (int file : named)
        if (tree->update_file_state(file, FileState::remote)) made_remote.push_back(file);
    // An empty answer also means nothing is logged, and commit_missing() then skips its commit.
    if (made_remote.empty()) return made_remote;
    // The files were gathered content by content; callers get them in ascending order.
    std::sort(made_remote.begin(), made_remote.end());
    for (const auto& cached : names)
        ctx.log(__FILE__, __LINE__, "Cached content is missing; its files are remote again: " + cached, error);
    return made_remote;
}

void content_cache::accept_large_download(const std::string& path) {
    // Accepting a path again does not raise the flag, so take_accepted_changed() reports only
    // additions. restore_accepted() leaves the flag alone too.
    if (accepted_.insert(path).second) accepted_changed_ = true;
}

// ---- sign-out ----------------------------------------------------------------------

void content_cache::clear_at_sign_out(const std::string& user, const std::string& snapshot_stem,
                                      then_function done) {
    model_context ctx(owner_);
    const model::pending_op cleared = ctx.begin_local_op(model::guard::none);
    // Whether the clearing worked is ignored, so a failure cannot keep sign-out from going on.
    ctx.platform().file_clear_cache(user, snapshot_stem,
                                    [cleared, done = std::move(done)](bool) { cleared.finish(done); });
}

}  // namespace qv
