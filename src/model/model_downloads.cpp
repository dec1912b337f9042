// Downloads into the content cache, and the preview path of a cached file.
#include <unordered_set>
#include <utility>

#include "model/content_cache.h"
#include "model/large_download_check.h"
#include "model/large_object_probe.h"
#include "model/model.h"
#include "model/save_to_disk.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

namespace {

bool known_file(model& m, int file) { return m.tree() && file >= 0 && file < m.tree()->file_count(); }

// Still the file and the content of a download that moves to its content's name.
bool still_downloading(model& m, int file, const content_hash& hash) {
    return known_file(m, file) && m.tree()->file_hash(file) == hash &&
           m.tree()->file_file_state(file) == FileState::downloading;
}

// What a failed download leaves in its file is kept only as the start of a
// resume: a part shorter than the content (the download engine resumes only
// the same content and empties a part of any other). An empty file, or one
// no shorter than the content, never holds it.
void drop_failed_download(model& m, const std::string& path, long long expected, const cache_hold& hold) {
    const model::pending_op op = m.begin_local_op(model::guard::tree);
    m.platform().file_size(path, [op, path, expected, hold](long size) {
        op.finish([path, expected, hold, size](model& mm) {
            if (size > 0 && size < expected) return mm.cache_steps().end(hold);
            mm.remove_cache_file(path, [hold](model& m3) { m3.cache_steps().end(hold); });
        });
    });
}

void kept_under_reported_name(model& m, int file, const content_hash& reported) {
    if (!still_downloading(m, file, reported)) return;
    directory& tree = *m.tree();
    tree.update_file_state(file, FileState::downloaded);
    m.report_thumbnail(file, reported, false);
    tree.raise_generation();
    m.notify_file_change(file);
    m.save();
}

void not_kept(model& m, int file, const content_hash& reported) {
    m.log(__FILE__, __LINE__, "Downloaded content could not be kept in the cache", error);
    if (!still_downloading(m, file, reported)) return;
    m.tree()->update_file_state(file, FileState::remote);
    m.tree()->raise_generation();
    m.notify_file_change(file);
    m.save();
}

void moved_to_reported_name(model& m, int file, const std::string& from, const content_hash& reported,
                            const cache_hold& hold, bool moved) {
    if (moved) {
        kept_under_reported_name(m, file, reported);
        return m.cache_steps().end(hold);
    }
    // No cache file holds content under another content's name.
    m.remove_cache_file(from, [file, reported, hold](model& mm) {
        not_kept(mm, file, reported);
        mm.cache_steps().end(hold);
    });
}

// The content was fetched into the file named by the hash the tree knew,
// while the store reported another one: the file moves to the name of what it
// holds, replacing a file there, and only then is the file downloaded. While
// another step holds that name (a download of the same content, a save
// looking at it), what came is dropped and fetched again after that step,
// whose file it then most likely finds whole.
void move_to_reported_name(model& m, int file, const content_hash& started, const content_hash& reported,
                           const cache_hold& hold) {
    const std::string name = m.tree()->file_name(file);
    const std::string from = m.hash_path(started, name);
    const std::string to = m.hash_path(reported, name);
    if (!m.cache_steps().take_also(hold, to)) {
        m.remove_cache_file(from, [file, reported, hold](model& mm) {
            mm.cache_steps().end(hold);
            if (still_downloading(mm, file, reported)) mm.direct_download({file});
        });
        return;
    }
    const model::pending_op op = m.begin_local_write(model::guard::tree);
    m.platform().rename_file(from, to, [op, file, from, reported, hold](bool moved) {
        op.finish([file, from, reported, hold, moved](model& mm) {
            moved_to_reported_name(mm, file, from, reported, hold, moved);
        });
    });
}

void download_finished(model& m, int file, const content_hash& started, int status, long long size,
                       content_hash reported, bool large, const cache_hold& hold) {
    if (!known_file(m, file)) return m.cache_steps().end(hold);
    directory& tree = *m.tree();
    const bool success = succeeded(status);
    const std::string target = m.hash_path(started, tree.file_name(file));
    const auto expected = static_cast<long long>(tree.file_size(file));
    tree.update_file_percentage(file, 0);
    // A large object's etag is no MD5 of its content; its size tells
    // whether the download wrote all of it.
    if (large) reported = {0, 0};
    if (large && success) return large_download_check::start(m, file, started, hold);
    const content_hash hash = success && reported.first != 0 ? reported : started;
    const bool moves = hash != started;
    if (!moves) tree.update_file_state(file, success || status == 304 ? FileState::downloaded : FileState::remote);
    if (success) {
        if (moves) {
            tree.update_file_hash(file, reported);
            // The object changed since it was listed: a whole body of the new
            // content came, and its length goes with its hash.
            if (status == 200 && size > 0) tree.update_file_size(file, size);
            move_to_reported_name(m, file, started, reported, hold);
        } else {
            m.report_thumbnail(file, hash, false);
        }
    }
    // A failed download's file is remote again in the snapshot too: read back
    // as downloading it would wait for a download nothing runs.
    tree.raise_generation();
    m.save();
    m.notify_file_change(file);
    if (!success && status != 304) return drop_failed_download(m, target, expected, hold);
    if (!moves) m.cache_steps().end(hold);
}

}  // namespace

std::string model::hash_path(content_hash hash, const std::string& name) const {
    return content_cache_path(content_dir_, hash, name);
}

FileType model::type_from_path(const std::string& path) const { return file_type_from_path(path); }

void model::schedule_batch_download(std::vector<int> folders, std::vector<int> files) {
    if (!directory_) return;
    const directory& tree = *directory_;
    // A file listed as a manifest of segments may be listed (0 bytes, or the
    // hash of nothing) is asked about first, and the ones the store holds
    // content for are downloaded then, by what it answered.
    const auto unasked = [this, &tree](int file) {
        return may_be_manifest(tree.file_size(file), tree.file_hash(file)) &&
               !large_objects_.probed(tree.path_from_file(file));
    };
    const std::vector<int> asked =
        directory_
            ->expand(folders, files,
                     [this, &tree, &unasked](int file) {
                         return tree.file_file_state(file) == FileState::remote && !renaming(file) && unasked(file);
                     })
            .files;
    if (!asked.empty())
        large_object_probe::start(*this, asked, [asked](model& m) {
            std::vector<int> answered;
            for (int file : asked)
                if (m.valid_file(file) && m.tree()->file_size(file) != 0 &&
                    m.large_objects_.probed(m.tree()->path_from_file(file)))
                    answered.push_back(file);
            if (!answered.empty()) m.schedule_batch_download({}, std::move(answered));
        });
    // Remote files with content to fetch, unless a rename of them still runs.
    std::vector<int> marked =
        directory_
            ->expand_and_mark(folders, files, FileState::downloading,
                              [this, &tree, &unasked](int file) {
                                  return tree.file_file_state(file) == FileState::remote && tree.file_size(file) != 0 &&
                                         tree.file_hash(file).first != 0 && !renaming(file) && !unasked(file);
                              })
            .files;
    notify_state_change(directory_->sorted_folders_for_files(marked));
    direct_download(std::move(marked));
    save();
}

void model::direct_download(std::vector<int> files) {
    if (!directory_) return;
    for (int file : files) {
        if (!valid_file(file) || !session_) continue;
        const content_hash hash = directory_->file_hash(file);
        const std::string target = hash_path(hash, directory_->file_name(file));
        // One step at a time per cache file: the download, then any move of
        // what came, or the removal of what a failure left.
        cache_steps_.run({target}, [this, file, hash, target](const cache_hold& hold) {
            // A download that waited finds its file as it is now: no longer
            // downloading (cancelled, deleted), or listed with another
            // content meanwhile, which is fetched under its own name.
            const bool gone = !directory_ || !valid_file(file) || !session_ ||
                              (hold.waited && directory_->file_file_state(file) != FileState::downloading);
            if (gone) return cache_steps_.end(hold);
            if (hold.waited && directory_->file_hash(file) != hash) {
                cache_steps_.end(hold);
                if (directory_->file_hash(file).first != 0) return direct_download({file});
                directory_->update_file_state(file, FileState::remote);
                return notify_file_change(file);
            }
            auto progress = progress_function(file, FileState::downloading);
            const std::string path = directory_->encoded_path_from_file(file);
            const auto size = static_cast<long long>(directory_->file_size(file));
            // The store refuses a resume of a large object conditioned on its
            // listed hash (412): one known as such is asked for by range
            // alone, and what came is checked by its size.
            const bool known_large = large_objects_.known_large(directory_->path_from_file(file));
            const content_hash condition = known_large ? content_hash{0, 0} : hash;
            start_net_op(guard::tree, [&](const pending_op& op) {
                return session_->download_file(
                    path, target, size, condition, std::move(progress),
                    [op, file, hash, hold, known_large](int status, long long size, content_hash reported,
                                                        bool large) {
                        op.finish([file, hash, status, size, reported, large, known_large, hold](model& m) {
                            download_finished(m, file, hash, status, size, reported, large || known_large, hold);
                        });
                    });
            });
        });
    }
}

void model::save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files,
                     std::function<void(int)> unwritten) {
    save_to_disk::start(*this, destination, folders, files, std::move(unwritten));
}

void model::file_path(int file, std::function<void(FileType, std::string)> done) {
    if (!directory_ || !valid_file(file)) return;
    const std::string name = directory_->file_name(file);
    const content_hash hash = directory_->file_hash(file);
    std::string path = hash_path(hash, name);
    const FileType type = file_type_from_path(name);
    auto answer = [ui = ui_callback_, done = std::move(done), type, path] {
        post_to_gui(ui, [done, type, path] { done(type, path); });
    };
    if (directory_->file_file_state(file) != FileState::downloaded || directory_->file_size(file) == 0) return answer();
    // The content the row claims is looked for first.
    const pending_op op = begin_local_op(guard::none);
    platform_.file_size(path, [op, hash, name, answer](long size) {
        op.finish([hash, name, answer, size](model& m) {
            if (size == 0 && m.directory_) m.cache_files_missing({{hash, name}});
            answer();
        });
    });
}

void model::cache_files_missing(const std::vector<std::pair<content_hash, std::string>>& contents) {
    if (!directory_ || contents.empty()) return;
    std::unordered_set<std::string> missing;
    for (const auto& [hash, name] : contents) missing.insert(content_cache_name(hash, name));
    bool changed = false;
    for (int file = 0; file < directory_->file_count(); ++file) {
        if (directory_->file_file_state(file) != FileState::downloaded || directory_->file_size(file) == 0) continue;
        const std::string cached = content_cache_name(directory_->file_hash(file), directory_->file_name(file));
        if (missing.count(cached) == 0) continue;
        directory_->update_file_state(file, FileState::remote);
        notify_file_change(file);
        changed = true;
    }
    if (!changed) return;
    for (const auto& cached : missing)
        log(__FILE__, __LINE__, "Cached content is missing; its files are remote again: " + cached, error);
    directory_->raise_generation();
    save();
}

void model::remove_cache_file(const std::string& path, task then) {
    const pending_op op = begin_local_write(guard::tree);
    platform_.os_io_->remove_file(path, std::make_shared<lambda_bool_result>([op, then = std::move(then)](bool) {
        op.finish(then);
    }));
}

}  // namespace qv
