#include "model/save_to_disk.h"

#include <algorithm>
#include <utility>

#include "directory.h"
#include "model/large_object_probe.h"
#include "model/save_destination.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// What each reason for another local name is logged as.
const char* renamed_text(renamed_for reason) {
    switch (reason) {
        case renamed_for::not_utf8: return "Save wrote a file whose name is not UTF-8 as ";
        case renamed_for::too_long: return "Save wrote a file whose name is too long as ";
        case renamed_for::taken_by_folder: return "Save wrote a file whose name is a folder's as ";
        case renamed_for::none: break;
    }
    return "";
}

}  // namespace

save_to_disk::save_to_disk(std::string destination, std::function<void(int)> told)
    : destination_(std::move(destination)), told_(std::move(told)) {}

void save_to_disk::start(model_context ctx, const std::string& destination, const std::vector<int>& folders,
                         const std::vector<int>& files, std::function<void(int)> unwritten) {
    if (!ctx.tree()) return;
    directory& tree = *ctx.tree();
    // Downloaded files, and files of 0 bytes: those are written empty once
    // the store tells they hold none.
    std::vector<int> selected = tree.expand(folders, files,
                                            [&ctx, &tree](int file) {
                                                const FileState state = tree.file_file_state(file);
                                                return state == FileState::downloaded ||
                                                       (state == FileState::remote && tree.file_size(file) == 0 &&
                                                        !ctx.renaming(file));
                                            })
                                    .files;
    std::vector<int> empty;
    for (int file : selected)
        if (tree.file_size(file) == 0) empty.push_back(file);
    std::shared_ptr<save_to_disk> self(new save_to_disk(destination, std::move(unwritten)));
    large_object_probe::start(ctx, empty,
                              [self, selected = std::move(selected)](model& m) { self->select(m, selected); });
}

void save_to_disk::not_written(model_context ctx, const std::string& text, const std::string& path) {
    ctx.log(__FILE__, __LINE__, text + printable_path(path), error);
    ++unwritten_;
}

void save_to_disk::select(model_context ctx, const std::vector<int>& selected) {
    const directory& tree = *ctx.tree();
    for (int file : selected) {
        if (!ctx.valid_file(file)) continue;
        std::string path = tree.path_from_file(file);
        const bool empty = tree.file_size(file) == 0;
        const large_objects::head* probed = ctx.large_object_head(path);
        // Found to hold content meanwhile: it is saved once downloaded. A
        // plain one listed empty is told, as it was before its size was known.
        if (tree.file_file_state(file) != FileState::downloaded && !empty) {
            if (probed && !probed->large && !probed->known_empty())
                not_written(ctx, "Save could not write a file listed empty that holds content: ", path);
            continue;
        }
        // An empty file the user uploaded ends downloaded, with nothing in
        // its cache file: written empty like a remote one.
        if (empty && !probed) {
            not_written(ctx, "Save could not write an empty file the store did not tell about: ", path);
            continue;
        }
        // Listed empty (or with a size that is no number) while the store
        // holds content: an empty file under its name would lose it.
        if (empty && !probed->known_empty()) {
            not_written(ctx, "Save could not write a file listed empty that holds content: ", path);
            continue;
        }
        const content_hash hash = tree.file_hash(file);
        if (!empty && hash.first == 0) continue;
        // A name from the store may hold anything; it must not steer the
        // copy outside the destination.
        if (!safe_relative_path(path) || !joined_path_below(destination_, path)) {
            not_written(ctx, "Save skipped a file whose name cannot be written safely: ", path);
            continue;
        }
        kept_.push_back({path, tree.file_name(file), hash, empty, tree.file_size(file), path, file});
    }
    if (kept_.empty()) return end(ctx);
    std::sort(kept_.begin(), kept_.end(), [](const saved_file& a, const saved_file& b) { return a.path < b.path; });
    name_locally(ctx);
    look_at_cache_files(ctx);
}

void save_to_disk::name_locally(model_context ctx) {
    // The log says which file got which local name.
    std::vector<std::string> tree_paths;
    tree_paths.reserve(kept_.size());
    for (const saved_file& record : kept_) tree_paths.push_back(record.path);
    const std::vector<local_save_path> local_paths = local_save_paths(tree_paths);
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (local_paths[i].reason == renamed_for::none) continue;
        ctx.log(__FILE__, __LINE__,
                renamed_text(local_paths[i].reason) + printable_path(local_paths[i].path) + ": " +
                    printable_path(kept_[i].path));
        kept_[i].path = local_paths[i].path;
    }
}

void save_to_disk::look_at_cache_files(model_context ctx) {
    // Every cache file is looked at first, in turn with the downloads and
    // moves of the same files: one that is missing or holds other bytes than
    // its file's hash is logged as not saved and its files become remote. A
    // large object's content has no MD5 of its hash: a cache file its
    // download accepted counts when it has the file's size, and so does one
    // of that size the store says is a large object's (a download of an
    // earlier session).
    looks_.assign(kept_.size(), cache_look());
    std::vector<size_t> looked_at;
    std::vector<std::string> sources;
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].empty) continue;
        looked_at.push_back(i);
        sources.push_back(ctx.cache().path(kept_[i].hash, kept_[i].name));
    }
    if (sources.empty()) return copy(ctx, cache_hold(), false);
    ctx.cache().run(sources, [self = shared_from_this(), looked_at, sources](model& m, const cache_hold& hold) {
        self->cache_files_held(m, looked_at, sources, hold);
    });
}

void save_to_disk::cache_files_held(model_context ctx, const std::vector<size_t>& looked_at,
                                    const std::vector<std::string>& sources, const cache_hold& hold) {
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    std::vector<bool> digested;
    for (size_t k = 0; k < sources.size(); ++k) {
        cache_look& look = looks_[looked_at[k]];
        look.by_size = ctx.cache().large_download_accepted(sources[k]);
        digested.push_back(!look.by_size);
    }
    ctx.cache().look(sources, digested,
                     [op, self = shared_from_this(), looked_at, hold](std::vector<cache_file_look> found) {
                         // IO thread: the looks are the save's own until the step below.
                         for (size_t k = 0; k < found.size(); ++k) {
                             cache_look& look = self->looks_[looked_at[k]];
                             look.size = found[k].size;
                             look.md5 = std::move(found[k].md5);
                         }
                         op.finish([self, hold](model& m) { self->ask_about_cache_files(m, hold); });
                     });
}

void save_to_disk::ask_about_cache_files(model_context ctx, const cache_hold& hold) {
    std::vector<size_t> asked;
    for (size_t i = 0; i < kept_.size(); ++i) {
        const saved_file& record = kept_[i];
        cache_look& look = looks_[i];
        const bool sized_alike = !record.empty && !look.by_size && !look.md5.empty() && look.size > 0 &&
                                 static_cast<uint64_t>(look.size) == record.size;
        if (!sized_alike || look.md5 == md5_hex(record.hash)) continue;
        const large_objects::head* known = ctx.large_object_head(record.tree_path);
        if (known) {
            look.by_size = known->large;
            continue;
        }
        const bool same_file = ctx.valid_file(record.file) && ctx.tree()->path_from_file(record.file) == record.tree_path;
        if (!same_file || !ctx.object_session()) {
            look.unknown = true;
            continue;
        }
        asked.push_back(i);
    }
    if (asked.empty()) return copy(ctx, hold, true);
    // Every answer counts, also a failure or a cancellation: the save ends
    // with the files the store said nothing about counted as unwritten.
    heads_waiting_ = asked.size();
    for (size_t i : asked) {
        ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
            return ctx.object_session()->head_object(
                ctx.tree()->encoded_path_from_file(kept_[i].file),
                [op, self = shared_from_this(), i, hold](int status, const std::vector<Header>& headers, std::string) {
                    op.finish([self, i, hold, status, headers](model& m) {
                        self->large_object_told(m, i, status, headers, hold);
                    });
                });
        });
    }
}

void save_to_disk::large_object_told(model_context ctx, size_t i, int status, const std::vector<Header>& headers,
                                     const cache_hold& hold) {
    const saved_file& asked_about = kept_[i];
    large_object_probe::record_answer(ctx, asked_about.file, asked_about.tree_path, status, headers);
    const large_objects::head* known = ctx.large_object_head(asked_about.tree_path);
    looks_[i].by_size = known && known->large;
    looks_[i].unknown = !known;
    if (--heads_waiting_ == 0) copy(ctx, hold, true);
}

void save_to_disk::copy(model_context ctx, const cache_hold& hold, bool holding) {
    std::vector<std::string> relative_names;
    std::vector<std::string> sources;
    std::vector<std::pair<content_hash, std::string>> unusable;
    std::vector<std::string> other_content;
    for (size_t i = 0; i < kept_.size(); ++i) {
        const saved_file& record = kept_[i];
        const cache_look& look = looks_[i];
        const std::string source = record.empty ? std::string() : ctx.cache().path(record.hash, record.name);
        // Neither trusted nor discarded: a later save may ask again.
        if (look.unknown) {
            not_written(ctx, "Save could not tell whether a file is a large object: ", record.path);
            continue;
        }
        const bool missing = !record.empty && (look.by_size ? look.size <= 0 : look.md5.empty());
        const bool other = !record.empty && !missing &&
                           (look.by_size ? static_cast<uint64_t>(look.size) != record.size
                                         : look.md5 != md5_hex(record.hash));
        if (missing || other) {
            not_written(ctx,
                        missing ? "Save skipped a file whose cached content is missing: "
                                : "Save skipped a file whose cached content is another version: ",
                        record.path);
            unusable.emplace_back(record.hash, record.name);
            if (other) other_content.push_back(source);
            continue;
        }
        sources.push_back(source);
        relative_names.push_back(record.path);
    }
    if (!ctx.cache().missing(unusable).empty()) ctx.commit();
    // The cache files stay held until the copies of them landed: a write
    // waiting for one must not replace the bytes the save checked.
    if (sources.empty()) {
        end(ctx);
        if (holding) release(ctx, std::move(other_content), hold, ctx.tree_epoch());
        return;
    }
    const model::pending_op op = ctx.begin_local_op(model::guard::none);
    ctx.cache().copy_out(destination_, relative_names, sources,
                         [op, self = shared_from_this(), hold, holding, other_content, epoch = ctx.tree_epoch()](
                             std::vector<std::string> failed) {
                             op.finish([self, failed, hold, holding, other_content, epoch](model& m) {
                                 self->copied(m, failed);
                                 if (holding) release(m, other_content, hold, epoch);
                             });
                         });
}

void save_to_disk::copied(model_context ctx, const std::vector<std::string>& failed) {
    for (const std::string& path : failed) not_written(ctx, "Save could not write a file: ", path);
    end(ctx);
}

void save_to_disk::release(model_context ctx, std::vector<std::string> other_content, const cache_hold& hold,
                           uint64_t epoch) {
    // The tree went meanwhile: its holds hold nothing, and the files are not this tree's.
    if (!ctx.tree() || ctx.tree_epoch() != epoch) return;
    // A cache file named for one content never keeps another's bytes.
    std::sort(other_content.begin(), other_content.end());
    other_content.erase(std::unique(other_content.begin(), other_content.end()), other_content.end());
    if (other_content.empty()) return ctx.cache().end(hold);
    auto left = std::make_shared<size_t>(other_content.size());
    for (const std::string& path : other_content)
        ctx.cache().remove(path, [left, hold](model& m) {
            if (--*left == 0) m.cache().end(hold);
        });
}

void save_to_disk::end(model_context ctx) {
    if (unwritten_ == 0 || !told_) return;
    ctx.post_to_gui([told = told_, count = unwritten_] { told(count); });
}

}  // namespace qv
