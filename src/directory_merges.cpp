// Merging server listings into the directory: the plain listing of every
// object at sign-in, and the JSON listing of one folder with sizes and MD5s.
#include <algorithm>

#include "directory.h"
#include "tree_assert.h"

namespace qv {
namespace {

void mark_seen(seen_folders* seen, int folder) {
    if (!seen) return;
    if (static_cast<size_t>(folder) >= seen->size()) seen->resize(static_cast<size_t>(folder) + 1, false);
    (*seen)[static_cast<size_t>(folder)] = true;
}

}  // namespace

std::pair<int, std::string> directory::find_file_name(std::string_view path) {
    return resolve_path(path, nullptr);
}

std::pair<int, std::string> directory::find_file_name(std::string_view path, seen_folders& seen) {
    return resolve_path(path, &seen);
}

std::pair<int, std::string> directory::resolve_path(std::string_view path, seen_folders* seen) {
    const size_t last = path.rfind('/');
    if (last == std::string_view::npos) return {0, std::string(path)};
    int folder = 0;
    std::string_view folders = path.substr(0, last);
    while (true) {
        const size_t cut = folders.find('/');
        std::string_view segment = folders.substr(0, cut);
        if (segment.empty()) return {0, std::string()};
        folder = add_folder_keep_index(folder, segment);
        mark_seen(seen, folder);
        if (cut == std::string_view::npos) break;
        folders.remove_prefix(cut + 1);
    }
    return {folder, std::string(path.substr(last + 1))};
}

int directory::add_or_update_file(std::string_view path, seen_folders& seen) {
    QV_TREE_ASSERT(!path.empty(), "add_or_update_file", "src/directory");
    auto [folder, name] = find_file_name(path, seen);
    // A pseudo-folder object names no file: nothing is taken as listed for it.
    if (name.empty()) return -1;
    return add_or_update_file(folder, name, {0, 0});
}

void directory::hide_removed_files_and_folders(const std::vector<std::string>& paths) {
    seen_folders seen;
    std::vector<int> seen_files;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        const int file = add_or_update_file(path, seen);
        if (file >= 0) seen_files.push_back(file);
    }
    seen.resize(static_cast<size_t>(folder_count()), false);
    for (int f = 0; f < folder_count(); ++f) f_dir_hidden_.set(f, seen[static_cast<size_t>(f)] ? 0 : 1);

    std::sort(seen_files.begin(), seen_files.end());
    seen_files.erase(std::unique(seen_files.begin(), seen_files.end()), seen_files.end());
    seen_files.push_back(file_count());  // closes the last gap
    bool changed = false;
    int next = 0;
    for (int listed_id : seen_files) {
        for (int f = next; f < listed_id; ++f) {
            FileState state = file_file_state(f);
            if (state != FileState::uploading && state != FileState::removed) {
                f_file_states_.set(f, static_cast<int>(FileState::removed));
                changed = true;
            }
        }
        next = listed_id + 1;
    }
    if (changed) ++generation_;
}

std::vector<int> directory::update_paths(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                                         const std::vector<content_hash>& hashes) {
    std::vector<int> changed;
    const size_t n = std::min({paths.size(), sizes.size(), hashes.size()});
    for (size_t i = 0; i < n; ++i) {
        auto [folder, name] = find_file_name(paths[i]);
        if (folder_hidden(folder)) {
            f_dir_hidden_.set(folder, 0);
            ++generation_;
        }
        if (name.empty()) continue;
        const int name_id = file_names_.intern(name);
        const int file = file_map_.find(segment_key(folder, name_id));
        if (file < 0) continue;
        bool moved = false;
        const int64_t size = std::max<int64_t>(sizes[i], 0);
        if (f_file_sizes_.get(file) != size) {
            f_file_sizes_.set(file, size);
            ++generation_;
            moved = true;
        }
        if (hashes_[static_cast<size_t>(file)] != hashes[i]) {
            hashes_[static_cast<size_t>(file)] = hashes[i];
            // What the cache holds is the old object's content.
            if (file_file_state(file) == FileState::downloaded)
                f_file_states_.set(file, static_cast<int>(FileState::remote));
            ++generation_;
            moved = true;
        }
        if (moved) {
            changed.push_back(folder);
            changed.push_back(parent_folder(folder));
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

}  // namespace qv
