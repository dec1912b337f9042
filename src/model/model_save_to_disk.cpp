// Save to disk: the downloaded files of a selection copied from the content
// cache into a folder the user picked, each under its path from the root.
#include <algorithm>
#include <utility>

#include "model/model.h"
#include "model/save_destination.h"

namespace qv {

namespace {

struct saved_file {
    std::string path;  // from the root of the tree, "/" between the levels
    std::string name;
    content_hash hash;
};

}  // namespace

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

    std::vector<std::string> relative_names;
    std::vector<std::string> sources;
    relative_names.reserve(kept.size());
    sources.reserve(kept.size());
    for (auto& record : kept) {
        sources.push_back(hash_path(record.hash, record.name));
        relative_names.push_back(std::move(record.path));
    }
    platform_.os_io_->file_copy_hierarchy(destination, relative_names, sources);
}

}  // namespace qv
