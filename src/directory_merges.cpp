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
    auto [folder, name] = resolve_path(path, nullptr, nullptr);
    return {folder, std::string(name)};
}

std::pair<int, std::string> directory::find_file_name(std::string_view path, seen_folders& seen) {
    auto [folder, name] = resolve_path(path, &seen, nullptr);
    return {folder, std::string(name)};
}

std::pair<int, std::string_view> directory::resolve_path(std::string_view path, seen_folders* seen,
                                                         resolved_folders* last) {
    const size_t cut_at = path.rfind('/');
    if (cut_at == std::string_view::npos) return {0, path};
    std::string_view folders = path.substr(0, cut_at);
    // Within one walk nothing hides a folder or forgets one seen, so the same
    // folders resolve the same way again.
    if (last && last->folder >= 0 && last->folders == folders)
        return {last->folder, last->empty_level ? std::string_view() : path.substr(cut_at + 1)};
    if (last) last->folders.assign(folders.data(), folders.size());
    int folder = 0;
    while (true) {
        const size_t cut = folders.find('/');
        std::string_view segment = folders.substr(0, cut);
        if (segment.empty()) {
            if (last) {
                last->folder = 0;
                last->empty_level = true;
            }
            return {0, std::string_view()};
        }
        folder = add_folder(folder, segment);
        mark_seen(seen, folder);
        if (cut == std::string_view::npos) break;
        folders.remove_prefix(cut + 1);
    }
    if (last) {
        last->folder = folder;
        last->empty_level = false;
    }
    return {folder, path.substr(cut_at + 1)};
}

int directory::add_or_update_file(std::string_view path, seen_folders& seen) {
    QV_TREE_ASSERT(!path.empty(), "add_or_update_file", "src/directory");
    auto [folder, name] = resolve_path(path, &seen, nullptr);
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
    listed_files resolved;
    hide_removed_files_and_folders(listing, resolved);
}

void directory::hide_removed_files_and_folders(const packed_listing& listing, listed_files& resolved) {
    const uint64_t changes_before = changes_;
    ++quiet_;
    // Every entry names an existing file or a new one.
    resolved.reset_zeroed(file_count() + static_cast<int>(listing.size()) + 1, static_cast<int>(listing.size()));
    int entry = 0;
    seen_folders seen;
    // One bit a file: the listing of a large container names most of them.
    std::vector<bool> seen_files;
    resolved_folders last;
    listing.for_each([&](std::string_view path, int64_t, const content_hash&) {
        const int at = entry++;
        if (path.empty()) return;
        auto [folder, name] = resolve_path(path, &seen, &last);
        // A pseudo-folder object names no file: nothing is taken as listed for it.
        if (name.empty()) return;
        const int file = add_or_update_file(folder, name, {0, 0});
        resolved.set(at, file + 1);
        if (static_cast<size_t>(file) >= seen_files.size()) seen_files.resize(static_cast<size_t>(file_count()), false);
        seen_files[static_cast<size_t>(file)] = true;
    });
    seen.resize(static_cast<size_t>(folder_count()), false);
    for (int f = 0; f < folder_count(); ++f) {
        f_dir_hidden_.edit().set(f, seen[static_cast<size_t>(f)] ? 0 : 1);
    }

    seen_files.resize(static_cast<size_t>(file_count()), false);
    for (int f = 0; f < file_count(); ++f) {
        if (seen_files[static_cast<size_t>(f)]) continue;
        const FileState state = file_file_state(f);
        if (state != FileState::uploading && state != FileState::removed) {
            downloads_leave(f);
            f_file_states_.edit().set(f, static_cast<int>(FileState::removed));
            changed();
        }
    }
    --quiet_;
    // Files removed and folders hidden anywhere.
    if (changes_ != changes_before) record_merge(tree_edit::kind::all_listings, 0, 0);
}

std::vector<int> directory::update_paths(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                                         const std::vector<content_hash>& hashes) {
    packed_listing listing;
    const size_t n = std::min({paths.size(), sizes.size(), hashes.size()});
    for (size_t i = 0; i < n; ++i) listing.push_back(paths[i], sizes[i], hashes[i]);
    return update_paths(listing, {});
}

std::vector<int> directory::update_paths(const packed_listing& listing, std::string_view folder_path) {
    return merge_listed_paths(listing, folder_path, nullptr);
}

std::vector<int> directory::update_resolved_paths(const packed_listing& listing, const listed_files& resolved) {
    return merge_listed_paths(listing, {},
                              static_cast<size_t>(resolved.size()) == listing.size() ? &resolved : nullptr);
}

void directory::show_path_of(int folder) {
    for (int f = folder; f != 0; f = parent_folder(f))
        if (folder_hidden(f)) f_dir_hidden_.edit().set(f, 0);
}

std::vector<int> directory::merge_listed_paths(const packed_listing& listing, std::string_view folder_path,
                                               const listed_files* resolved) {
    const uint64_t changes_before = changes_;
    ++quiet_;
    std::vector<int> moved_folders;
    std::string full(folder_path);
    if (!full.empty()) full += '/';
    const size_t prefix = full.size();
    resolved_folders last;
    int entry = 0;
    int shown = -1;  // the folder of the resolved file before, whose path is shown
    listing.for_each([&](std::string_view path, int64_t size, const content_hash& hash) {
        const int known = resolved ? resolved->get(entry++) - 1 : -1;
        int folder = 0;
        int file = known;
        if (known >= 0) {
            // What resolving the path again would do to its folders; nothing
            // hides one during this walk, so a path shown stays shown.
            folder = file_parent(known);
            if (folder != shown) {
                show_path_of(folder);
                shown = folder;
            }
            if (folder_hidden(folder)) {
                f_dir_hidden_.edit().set(folder, 0);
                changed();
            }
        } else {
            // An entry that named no file (a pseudo-folder, an empty level)
            // or a listing without resolved entries.
            full.resize(prefix);
            full.append(path);
            auto [at, name] = resolve_path(full, nullptr, &last);
            folder = at;
            if (folder_hidden(folder)) {
                f_dir_hidden_.edit().set(folder, 0);
                changed();
            }
            if (name.empty()) return;
            const int name_id = file_names_.intern(name);
            file = file_map_->find(segment_key(folder, name_id));
            if (file < 0) return;
        }
        bool moved = false;
        downloads_leave(file);
        if (f_file_sizes_->get(file) != size) {
            f_file_sizes_.edit().set(file, size);
            changed();
            moved = true;
        }
        if ((*hashes_)[static_cast<size_t>(file)] != hash) {
            hashes_.edit()[static_cast<size_t>(file)] = hash;
            // What the cache holds is the old object's content.
            if (file_file_state(file) == FileState::downloaded)
                f_file_states_.edit().set(file, static_cast<int>(FileState::remote));
            changed();
            moved = true;
        }
        downloads_enter(file);
        // Listed in name order, a folder's files come one after another.
        if (moved && (moved_folders.empty() || moved_folders[moved_folders.size() - 2] != folder)) {
            moved_folders.push_back(folder);
            moved_folders.push_back(parent_folder(folder));
        }
    });
    --quiet_;
    std::sort(moved_folders.begin(), moved_folders.end());
    moved_folders.erase(std::unique(moved_folders.begin(), moved_folders.end()), moved_folders.end());
    if (changes_ != changes_before) record_merge(tree_edit::kind::folders, 0, 0, moved_folders);
    return moved_folders;
}

}  // namespace qv
