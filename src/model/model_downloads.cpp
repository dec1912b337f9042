// Downloads into the content cache, and the preview path of a cached file.
#include <unordered_set>
#include <utility>

#include "model/content_cache.h"
#include "model/model.h"
#include "net/openstack_session.h"
#include "platform/file_types.h"

namespace qv {

namespace {

bool known_file(model& m, int file) { return m.tree() && file >= 0 && file < m.tree()->file_count(); }

// Still the file, the content and the state a finished download left.
bool unchanged_since_download(model& m, int file, const content_hash& hash) {
    return known_file(m, file) && m.tree()->file_hash(file) == hash &&
           m.tree()->file_file_state(file) == FileState::downloaded;
}

// The name of the content was already taken when the fetched file was to
// move there: by the same content (the fetched copy is emptied, so it holds
// no content under another's name), or by nothing (the content is lost and
// the file is remote again).
void keep_reported_name(model& m, int file, const std::string& from, const std::string& to,
                        const content_hash& reported) {
    const model::pending_op op = m.begin_local_op(model::guard::tree);
    m.platform().file_size(to, [op, file, from, reported](long size) {
        op.finish([file, from, reported, size](model& mm) {
            if (size > 0) {
                const model::pending_op emptied = mm.begin_local_write(model::guard::none);
                mm.platform().file_writeall(from, {}, [emptied](bool) { emptied.finish([](model&) {}); });
            }
            if (!unchanged_since_download(mm, file, reported)) return;
            if (size > 0) return mm.report_thumbnail(file, reported, false);
            mm.tree()->update_file_state(file, FileState::remote);
            mm.tree()->raise_generation();
            mm.log(__FILE__, __LINE__, "Downloaded content could not be kept in the cache", error);
            mm.notify_file_change(file);
            mm.save();
        });
    });
}

// The content was fetched into the file named by the hash the tree knew,
// while the store reported another one: the file moves to the name of what it
// holds before anything reads it, so the tree never names a missing file and
// no cache file holds content under another content's name.
void move_to_reported_name(model& m, int file, const content_hash& started, const content_hash& reported) {
    const std::string name = m.tree()->file_name(file);
    const std::string from = m.hash_path(started, name);
    const std::string to = m.hash_path(reported, name);
    const model::pending_op op = m.begin_local_write(model::guard::tree);
    m.platform().rename_file(from, to, [op, file, from, to, reported](bool moved) {
        op.finish([file, from, to, reported, moved](model& mm) {
            if (!moved) return keep_reported_name(mm, file, from, to, reported);
            if (unchanged_since_download(mm, file, reported)) mm.report_thumbnail(file, reported, false);
        });
    });
}

void download_finished(model& m, int file, const content_hash& started, int status, long long size,
                       const content_hash& reported) {
    if (!known_file(m, file)) return;
    directory& tree = *m.tree();
    const bool success = status >= 200 && status <= 299;
    tree.update_file_percentage(file, 0);
    tree.update_file_state(file, success || status == 304 ? FileState::downloaded : FileState::remote);
    if (success) {
        content_hash hash = started;
        if (reported.first != 0) {
            hash = reported;
            tree.update_file_hash(file, reported);
            // The object changed since it was listed: a whole body of the new
            // content came, and its length goes with its hash.
            if (reported != started && status == 200 && size > 0) tree.update_file_size(file, size);
        }
        if (hash == started)
            m.report_thumbnail(file, hash, false);
        else
            move_to_reported_name(m, file, started, hash);
    }
    // A failed download's file is remote again in the snapshot too: read back
    // as downloading it would wait for a download nothing runs.
    tree.raise_generation();
    m.save();
    m.notify_file_change(file);
}

}  // namespace

std::string model::hash_path(content_hash hash, const std::string& name) const {
    return content_cache_path(content_dir_, hash, name);
}

FileType model::type_from_path(const std::string& path) const { return file_type_from_path(path); }

void model::schedule_batch_download(std::vector<int> folders, std::vector<int> files) {
    if (!directory_) return;
    const directory& tree = *directory_;
    // Remote files with content to fetch, unless a rename of them still runs.
    std::vector<int> marked =
        directory_
            ->expand_and_mark(folders, files, FileState::downloading,
                              [this, &tree](int file) {
                                  return tree.file_file_state(file) == FileState::remote && tree.file_size(file) != 0 &&
                                         tree.file_hash(file).first != 0 && !renaming(file);
                              })
            .files;
    notify_state_change(directory_->sorted_folders_for_files(marked));
    direct_download(std::move(marked));
    save();
}

void model::direct_download(std::vector<int> files) {
    if (!directory_) return;
    for (int file : files) {
        if (!valid_file(file)) continue;
        auto progress = progress_function(file, FileState::downloading);
        const std::string path = directory_->encoded_path_from_file(file);
        const auto size = static_cast<long long>(directory_->file_size(file));
        const content_hash hash = directory_->file_hash(file);
        if (!session_) continue;
        const std::string target = hash_path(hash, directory_->file_name(file));
        start_net_op(guard::tree, [&](const pending_op& op) {
            return session_->download_file(
                path, target, size, hash, std::move(progress),
                [op, file, hash](int status, long long size, content_hash reported) {
                    op.finish([file, hash, status, size, reported](model& m) {
                        download_finished(m, file, hash, status, size, reported);
                    });
                });
        });
    }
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
            if (size == 0 && m.directory_) m.cache_file_missing(hash, name);
            answer();
        });
    });
}

void model::cache_file_missing(content_hash hash, const std::string& name) { cache_files_missing({{hash, name}}); }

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

}  // namespace qv
