// Merging server listings into the directory: the listing of every object at
// sign-in, and the JSON listing of one folder with sizes and MD5s. Both read
// a packed listing; the vector forms pack theirs first.
#include <algorithm>
#include <string>
#include <string_view>

#include "directory.h"
#include "packed_listing.h"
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
    packed_listing listing;
    for (const std::string& path : paths) listing.push_back(path, 0, {0, 0});
    hide_removed_files_and_folders(listing);
}

void directory::hide_removed_files_and_folders(const packed_listing& listing) {
    seen_folders seen;
    // One bit a file: the listing of a large container names most of them.
    std::vector<bool> seen_files;
    listing.for_each([&](std::string_view path, int64_t, const content_hash&) {
        if (path.empty()) return;
        const int file = add_or_update_file(path, seen);
        if (file < 0) return;
        if (static_cast<size_t>(file) >= seen_files.size()) seen_files.resize(static_cast<size_t>(file_count()), false);
        seen_files[static_cast<size_t>(file)] = true;
    });
    seen.resize(static_cast<size_t>(folder_count()), false);
    for (int f = 0; f < folder_count(); ++f) f_dir_hidden_.edit().set(f, seen[static_cast<size_t>(f)] ? 0 : 1);

    seen_files.resize(static_cast<size_t>(file_count()), false);
    bool changed = false;
    for (int f = 0; f < file_count(); ++f) {
        if (seen_files[static_cast<size_t>(f)]) continue;
        const FileState state = file_file_state(f);
        if (state != FileState::uploading && state != FileState::removed) {
            f_file_states_.edit().set(f, static_cast<int>(FileState::removed));
            changed = true;
        }
    }
    if (changed) ++generation_;
}

std::vector<int> directory::update_paths(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                                         const std::vector<content_hash>& hashes) {
    packed_listing listing;
    const size_t n = std::min({paths.size(), sizes.size(), hashes.size()});
    for (size_t i = 0; i < n; ++i) listing.push_back(paths[i], sizes[i], hashes[i]);
    return update_paths(listing, {});
}

std::vector<int> directory::update_paths(const packed_listing& listing, std::string_view folder_path) {
    std::vector<int> changed;
    std::string full(folder_path);
    if (!full.empty()) full += '/';
    const size_t prefix = full.size();
    listing.for_each([&](std::string_view path, int64_t size, const content_hash& hash) {
        full.resize(prefix);
        full.append(path);
        auto [folder, name] = find_file_name(full);
        if (folder_hidden(folder)) {
            f_dir_hidden_.edit().set(folder, 0);
            ++generation_;
        }
        if (name.empty()) return;
        const int name_id = file_names_.edit().intern(name);
        const int file = file_map_->find(segment_key(folder, name_id));
        if (file < 0) return;
        bool moved = false;
        if (f_file_sizes_->get(file) != size) {
            f_file_sizes_.edit().set(file, size);
            ++generation_;
            moved = true;
        }
        if ((*hashes_)[static_cast<size_t>(file)] != hash) {
            hashes_.edit()[static_cast<size_t>(file)] = hash;
            // What the cache holds is the old object's content.
            if (file_file_state(file) == FileState::downloaded)
                f_file_states_.edit().set(file, static_cast<int>(FileState::remote));
            ++generation_;
            moved = true;
        }
        // Listed in name order, a folder's files come one after another.
        if (moved && (changed.empty() || changed[changed.size() - 2] != folder)) {
            changed.push_back(folder);
            changed.push_back(parent_folder(folder));
        }
    });
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

}  // namespace qv
