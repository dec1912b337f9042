// The edits of the directory: appends, visibility, per-file setters, marks,
// deletes and copies. Nothing is ever taken out: a folder is hidden and a
// file becomes removed, both keeping their names and map entries.
#include <algorithm>

#include "directory.h"

namespace qv {

int directory::add_folder(int parent, int name_id) {
    const int id = folder_count();
    dir_map_.set(segment_key(parent, name_id), id);
    f_dir_child_counts_.push_back(0);
    f_dir_file_counts_.push_back(0);
    f_dir_hidden_.push_back(0);
    f_dir_name_ids_.push_back(name_id);
    f_dir_parents_.push_back(parent);
    f_dir_child_counts_.increment(parent);
    ++generation_;
    return id;
}

int directory::add_folder_keep_index(int parent, std::string_view name) {
    const int name_id = dir_names_.intern(name);
    const int found = dir_map_.find(segment_key(parent, name_id));
    if (found >= 0) {
        f_dir_hidden_.set(found, 0);
        return found;
    }
    return add_folder(parent, name_id);
}

int directory::add_folder(int parent, std::string_view name) {
    const int id = add_folder_keep_index(parent, name);
    ++generation_;
    return id;
}

void directory::hide_folder(int folder) {
    f_dir_hidden_.set(folder, 1);
    ++generation_;
}

int directory::append_file(int folder, int name_id, content_hash hash, int64_t size, FileState state,
                           std::vector<uint8_t> thumbnail) {
    const int id = file_count();
    file_map_.set(segment_key(folder, name_id), id);
    f_file_parents_.push_back(folder);
    f_dir_file_counts_.increment(folder);
    if (hashes_.size() == hashes_.capacity()) hashes_.reserve(hashes_.size() + hashes_.size() / 4 + 16);
    hashes_.push_back(hash);
    f_file_sizes_.push_back(size);
    f_file_percentages_.push_back(0);
    f_file_states_.push_back(static_cast<int>(state));
    f_file_name_ids_.push_back(name_id);
    thumbnail_slots_.push_back(0);
    set_thumbnail(id, std::move(thumbnail));
    ++generation_;
    return id;
}

int directory::add_or_update_file(int folder, std::string_view name, content_hash hash) {
    const int name_id = file_names_.intern(name);
    const int found = file_map_.find(segment_key(folder, name_id));
    if (found >= 0) {
        FileState state = file_file_state(found);
        if (state == FileState::removed || state == FileState::failed) {
            ++generation_;
            f_file_states_.set(found, static_cast<int>(FileState::remote));
        }
        return found;
    }
    return append_file(folder, name_id, hash, 0, FileState::remote, {});
}

bool directory::update_file_state(int file, FileState state) {
    if (!valid_file(file) || file_file_state(file) == state) return false;
    f_file_states_.set(file, static_cast<int>(state));
    return true;
}

void directory::update_file_percentage(int file, int percentage) {
    if (valid_file(file)) f_file_percentages_.set(file, std::max(percentage, 0));
}

void directory::update_file_size(int file, int64_t size) {
    if (valid_file(file)) f_file_sizes_.set(file, std::max<int64_t>(size, 0));
}

void directory::update_file_hash(int file, content_hash hash) {
    if (valid_file(file)) hashes_[static_cast<size_t>(file)] = hash;
}

}  // namespace qv
