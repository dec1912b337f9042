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

    // Every cache file is looked for first: a missing one is logged as not
    // saved and its files become remote. The copies start once all answered;
    // the answers are counted where they arrive, so one model task follows.
    struct pending_save {
        std::vector<saved_file> kept;
        std::vector<long> sizes;
        std::atomic<size_t> waiting{0};
    };
    auto pending = std::make_shared<pending_save>();
    pending->kept = std::move(kept);
    pending->sizes.assign(pending->kept.size(), 0);
    pending->waiting = pending->kept.size();
    const pending_op op = begin_local_op(guard::tree);
    for (size_t i = 0; i < pending->kept.size(); ++i) {
        const saved_file& record = pending->kept[i];
        platform_.file_size(hash_path(record.hash, record.name), [op, pending, i, destination](long size) {
            pending->sizes[i] = size;
            if (--pending->waiting != 0) return;
            op.finish([pending, destination](model& m) {
                m.copy_saved_files(destination, pending->kept, pending->sizes);
            });
        });
    }
}

void model::copy_saved_files(const std::string& destination, const std::vector<saved_file>& kept,
                             const std::vector<long>& sizes) {
    std::vector<std::string> relative_names;
    std::vector<std::string> sources;
    relative_names.reserve(kept.size());
    sources.reserve(kept.size());
    std::vector<std::pair<content_hash, std::string>> missing;
    for (size_t i = 0; i < kept.size(); ++i) {
        const saved_file& record = kept[i];
        if (sizes[i] <= 0) {
            log(__FILE__, __LINE__, "Save skipped a file whose cached content is missing: " + printable_path(record.path),
                error);
            missing.emplace_back(record.hash, record.name);
            continue;
        }
        sources.push_back(hash_path(record.hash, record.name));
        relative_names.push_back(record.path);
    }
    if (!sources.empty()) platform_.os_io_->file_copy_hierarchy(destination, relative_names, sources);
    cache_files_missing(missing);
}

}  // namespace qv
