// Save to disk: the downloaded files of a selection copied from the content
// cache into a folder the user picked, each under its path from the root.
#include <algorithm>
#include <atomic>
#include <utility>

#include "model/model.h"
#include "model/save_destination.h"

namespace qv {


void model::save_all(const std::string& destination, const std::vector<int>& folders, const std::vector<int>& files) {
    if (!directory_) return;
    const directory& tree = *directory_;
    const std::vector<int> selected =
        directory_->expand(folders, files, [&tree](int file) {
                       return tree.file_file_state(file) == FileState::downloaded;
                   }).files;

    std::vector<saved_file> kept;
    for (int file : selected) {
        const content_hash hash = tree.file_hash(file);
        if (tree.file_size(file) == 0 || hash.first == 0) continue;
        std::string path = tree.path_from_file(file);
        // A name from the store may hold anything; it must not steer the
        // copy outside the destination.
        if (!safe_relative_path(path) || !joined_path_below(destination, path)) {
            log(__FILE__, __LINE__, "Save skipped a file whose name cannot be written safely: " + printable_path(path),
                error);
            continue;
        }
        kept.push_back({std::move(path), tree.file_name(file), hash});
    }
    if (kept.empty()) return;
    std::sort(kept.begin(), kept.end(), [](const saved_file& a, const saved_file& b) { return a.path < b.path; });
    // Names that are not UTF-8 cannot be written as they are: each gets a
    // local name of its own, and the log says which.
    std::vector<std::string> tree_paths;
    tree_paths.reserve(kept.size());
    for (const saved_file& record : kept) tree_paths.push_back(record.path);
    const std::vector<std::string> local_paths = local_save_paths(tree_paths);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (local_paths[i] == kept[i].path) continue;
        log(__FILE__, __LINE__,
            "Save wrote a file whose name is not UTF-8 as " + local_paths[i] + ": " + printable_path(kept[i].path));
        kept[i].path = local_paths[i];
    }

    // Every cache file is looked at first, in turn with the downloads and
    // moves of the same files: one that is missing or holds other bytes than
    // its file's hash is logged as not saved and its files become remote. The
    // copies start once all answered; the answers are counted where they
    // arrive, so one model task follows.
    struct pending_save {
        std::vector<saved_file> kept;
        std::vector<std::string> md5s;
        std::atomic<size_t> waiting{0};
    };
    auto pending = std::make_shared<pending_save>();
    pending->kept = std::move(kept);
    pending->md5s.assign(pending->kept.size(), std::string());
    pending->waiting = pending->kept.size();
    std::vector<std::string> sources;
    sources.reserve(pending->kept.size());
    for (const saved_file& record : pending->kept) sources.push_back(hash_path(record.hash, record.name));
    cache_steps_.run(sources, [this, pending, destination, sources](const cache_hold& hold) {
        const pending_op op = begin_local_op(guard::tree);
        for (size_t i = 0; i < sources.size(); ++i) {
            auto looked = [op, pending, i, destination, hold](std::string md5) {
                pending->md5s[i] = std::move(md5);
                if (--pending->waiting != 0) return;
                op.finish([pending, destination, hold](model& m) {
                    m.copy_saved_files(destination, pending->kept, pending->md5s, hold);
                });
            };
            platform_.os_io_->file_md5(sources[i], std::make_shared<lambda_string_result>(std::move(looked)));
        }
    });
}

void model::copy_saved_files(const std::string& destination, const std::vector<saved_file>& kept,
                             const std::vector<std::string>& md5s, const cache_hold& hold) {
    std::vector<std::string> relative_names;
    std::vector<std::string> sources;
    relative_names.reserve(kept.size());
    sources.reserve(kept.size());
    std::vector<std::pair<content_hash, std::string>> unusable;
    std::vector<std::string> other_content;
    for (size_t i = 0; i < kept.size(); ++i) {
        const saved_file& record = kept[i];
        const std::string source = hash_path(record.hash, record.name);
        if (md5s[i] != md5_hex(record.hash)) {
            const bool missing = md5s[i].empty();
            log(__FILE__, __LINE__,
                (missing ? "Save skipped a file whose cached content is missing: "
                         : "Save skipped a file whose cached content is another version: ") +
                    printable_path(record.path),
                error);
            unusable.emplace_back(record.hash, record.name);
            if (!missing) other_content.push_back(source);
            continue;
        }
        sources.push_back(source);
        relative_names.push_back(record.path);
    }
    if (!sources.empty()) platform_.os_io_->file_copy_hierarchy(destination, relative_names, sources);
    cache_files_missing(unusable);
    // A cache file named for one content never keeps another's bytes; the
    // save's own files are let go once those are gone.
    std::sort(other_content.begin(), other_content.end());
    other_content.erase(std::unique(other_content.begin(), other_content.end()), other_content.end());
    if (other_content.empty()) return cache_steps_.end(hold);
    auto left = std::make_shared<size_t>(other_content.size());
    for (const std::string& path : other_content)
        remove_cache_file(path, [left, hold](model& m) {
            if (--*left == 0) m.cache_steps().end(hold);
        });
}

}  // namespace qv
