// The client's cache of the remote folder and file tree of the signed-in user:
// every folder and file seen in the container, with each file's transfer
// state, size, MD5, transfer percentage and thumbnail.
//
// The tree is stored as columns. A folder id or a file id is an index into
// every column of its kind; folder 0 is the root (empty name, parent stored as
// 0); -1 means "none" in every result that can fail. Ids are handed out in
// order of creation and never change or get reused while the directory lives:
// a deleted folder is only hidden and a deleted file only becomes `removed`.
//
// What callers may rely on:
// - Threads: no lock. One thread at a time (the model thread). Even const
//   queries may bring the derived child indexes up to date, so two threads
//   must not run queries at once either. Every result is a copy.
// - generation(): a change counter that only moves forward. The edits raise
//   it as documented on each; the per-file setters do not (callers raise it
//   with raise_generation() when the change must reach the next save).
// - The child indexes are derived: they are brought up to date lazily and only
//   when folders or files were appended, so state, size and percentage changes
//   never cost a rebuild.
// - Per-id reads other than file_parent and file_hash take ids that came from
//   this directory; listings, paths and name lookups treat an unknown folder
//   as missing.
// - Not copyable (it can be large); movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "id_map.h"
#include "packed_array.h"
#include "platform/records.h"
#include "text_map.h"

namespace qv {

enum class FileState : int {
    remote = 0,       // on the server, no local copy, nothing running
    downloading = 1,  // a download is queued or running
    uploading = 2,    // an upload is running; listed even while its size is 0
    failed = 3,       // set by nothing in the program; listed, revived by a listing
    downloaded = 4,   // the content is in the local content cache
    deleting = 5,     // a delete is queued or running
    removed = 6,      // deleted, failed to upload or no longer listed; never listed
};

struct folder_info {
    int id = 0;
    std::string name;
};

struct file_info {
    int id = 0;
    std::string name;
    uint64_t size = 0;
    content_hash hash{0, 0};
    int percentage = 0;
    FileState state = FileState::remote;
    std::vector<uint8_t> thumbnail;
};

// The visible sub-folders of one folder in listing order.
struct DirectoriesDetail {
    std::vector<int> ids;
    std::vector<int> name_ids;
};

// The listed files of one folder in listing order; all vectors index-aligned.
struct FilesDetail {
    std::vector<int> ids;
    std::vector<int> name_ids;
    std::vector<uint64_t> sizes;
    std::vector<int> percentages;
    std::vector<FileState> states;
    std::vector<std::vector<uint8_t>> thumbnails;
};

struct expand_result {
    std::vector<int> files;    // ascending
    std::vector<int> folders;  // ascending
};

// The key of the name maps: parent in the high 32 bits, name id in the low.
inline uint64_t segment_key(int parent, int name_id) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(parent)) << 32) |
           static_cast<uint64_t>(static_cast<int64_t>(name_id));
}

// Percent-encodes one name of an object path: ASCII letters and digits and
// "-", ".", "_", "~" are kept, every other byte becomes "%XX" (upper-case
// hex). A name that is exactly "." or ".." has its points encoded too, so no
// layer can take it for a relative path step.
std::string url_encode(std::string_view text);

class directory {
public:
    directory();
    directory(const directory&) = delete;
    directory& operator=(const directory&) = delete;
    directory(directory&&) = default;
    directory& operator=(directory&&) = default;

    int generation() const { return generation_; }
    // For callers whose change (a state, a size, a hash) must reach the next save.
    void raise_generation() { ++generation_; }

    int folder_count() const { return f_dir_parents_.size(); }
    int file_count() const { return f_file_parents_.size(); }
    // True when the tree holds only the root folder and no file.
    bool empty() const { return folder_count() == 1 && file_count() == 0; }

    // Bring the folder and file child indexes up to date (cheap when they are).
    void build_dir_index() const;
    void build_file_index() const;

    // The files of a selection of folders and files that pass filter: the given
    // files, and every file below the given folders through visible sub-folders
    // (a given folder is walked even when it is hidden itself). Raises
    // generation once when any file passed; two empty lists otherwise. The
    // folders are those walked plus the folders of the given files.
    expand_result expand(const std::vector<int>& folders, const std::vector<int>& files,
                         const std::function<bool(int file)>& filter);

    // Listings in name order (unsigned bytes, a prefix first); empty for an
    // unknown folder. Files are listed unless removed, or of size 0 with an
    // empty name while not uploading.
    DirectoriesDetail list_directory_columns(int folder) const;
    FilesDetail list_file_columns(int folder) const;
    std::vector<std::string> dir_names(const std::vector<int>& name_ids) const;
    std::vector<std::string> file_names(const std::vector<int>& name_ids) const;
    std::string folder_name(int folder) const;
    // As above, as records; files kept only when not removed and uploading or
    // of a size other than 0.
    std::vector<file_info> list_files(int folder) const;
    std::vector<FileState> list_file_states(int folder) const;
    std::vector<folder_info> list_directories(int folder) const;

    folder_info dir(int folder) const;
    file_info file(int file) const;
    int parent_folder(int folder) const { return f_dir_parents_.get(folder); }
    int folder_name_id(int folder) const { return f_dir_name_ids_.get(folder); }
    bool folder_hidden(int folder) const { return f_dir_hidden_.get(folder) != 0; }
    // 0 for an unknown file.
    int file_parent(int file) const;
    int file_name_id(int file) const { return f_file_name_ids_.get(file); }
    std::string file_name(int file) const { return std::string(file_names_.name(file_name_id(file))); }
    uint64_t file_size(int file) const { return static_cast<uint64_t>(f_file_sizes_.get(file)); }
    FileState file_file_state(int file) const { return static_cast<FileState>(f_file_states_.get(file)); }
    int file_percentage(int file) const { return f_file_percentages_.get(file); }
    // (0, 0) for an unknown file.
    content_hash file_hash(int file) const;
    // Empty when the file has no thumbnail.
    const std::vector<uint8_t>& thumbnail(int file) const;
    void set_thumbnail(int file, std::vector<uint8_t> png);

    // Lookups by name; -1 when the folder is unknown or nothing has the name.
    // A removed file and a hidden folder are found too.
    int file_from_name(int folder, std::string_view name) const;
    int dir_from_name(int folder, std::string_view name) const;
    // Follows "/"-separated names from the root; -1 when one is missing.
    int dir_from_path(std::string_view path) const;

    std::vector<FileState> states_for_file_ids(const std::vector<int>& files) const;
    // Every file in that state, ascending (scans every file).
    std::vector<int> file_ids_with_state(FileState state) const;
    // True when the folder shows nothing: no visible sub-folder and no file
    // that its listing would show.
    bool folder_empty(int folder) const;

    // Folder ids from the top-level folder down to folder; empty for the root
    // and for an unknown folder.
    std::vector<int> path_from_folder(int folder) const;
    std::string path_from_dir(int folder) const;
    std::string path_from_file(int file) const;
    std::string encoded_path_from_dir(int folder) const;
    std::string encoded_path_from_file(int file) const;

    // Edits. Appends raise generation by one each; the per-file setters and
    // update_file_state do not. Setters ignore unknown file ids.

    // The folder of that name under parent, made visible, or a new folder;
    // raises generation once more in any case.
    int add_folder(int parent, std::string_view name);
    // The same without the extra raise (it moves only when a folder is appended).
    int add_folder_keep_index(int parent, std::string_view name);
    // Appends a new folder without looking for an existing one.
    int add_folder(int parent, int name_id);
    // Hides the folder; raises generation on every call.
    void hide_folder(int folder);
    // The file of that name in folder, revived to remote when it was failed or
    // removed; otherwise a new remote file of size 0 with the given hash.
    int add_or_update_file(int folder, std::string_view name, content_hash hash);
    // False when the id is unknown or the file already has that state.
    bool update_file_state(int file, FileState state);
    void update_file_percentage(int file, int percentage);
    void update_file_size(int file, int64_t size);
    void update_file_hash(int file, content_hash hash);

    // The tree snapshot blob. serialise writes exactly size_on_disk() bytes and
    // returns that count. deserialise fills a newly constructed directory from
    // untrusted bytes and returns the bytes consumed; on any failed check it
    // returns nothing and leaves the directory as newly constructed. Version 0
    // blobs carry no hidden flags.
    uint64_t size_on_disk() const;
    uint64_t serialise(uint8_t* destination) const;
    std::optional<uint64_t> deserialise(uint64_t version, const uint8_t* source, uint64_t length);

    // Bytes held by the columns, tables and indexes (capacity, not size).
    size_t memory_bytes() const;

private:
    template <typename F>
    void for_each_child(int folder, F&& f) const;
    template <typename F>
    void for_each_file(int folder, F&& f) const;
    bool listed(int file) const;
    bool valid_file(int file) const { return file >= 0 && file < file_count(); }
    int append_file(int folder, int name_id, content_hash hash, int64_t size, FileState state,
                    std::vector<uint8_t> thumbnail);
    bool deserialise_records(uint64_t version, const uint8_t* source, uint64_t length, uint64_t& consumed);
    bool consistent() const;

    int generation_ = 0;

    // Child indexes (derived, never stored): ids grouped by parent, ascending
    // within a parent, over the first `indexed` entries. Entries appended
    // since wait in a per-parent tail until enough of them make a full
    // rebuild worth its linear pass, so appends stay cheap between queries.
    struct child_index {
        packed_array offsets;
        packed_array ids;
        int indexed = -1;  // entries covered by offsets/ids; -1 before the first build
        int tailed = 0;    // entries covered by offsets/ids or by the tail
        std::unordered_map<int, std::vector<int>> tail;  // parent -> ids, ascending
    };
    void refresh_index(child_index& index, bool folders) const;
    mutable child_index dir_index_;
    mutable child_index file_index_;

    packed_array f_dir_child_counts_;
    packed_array f_dir_file_counts_;
    packed_array f_dir_hidden_;
    packed_array f_dir_parents_;
    packed_array f_dir_name_ids_;
    text_map dir_names_;
    id_map dir_map_;
    packed_array f_file_parents_;
    packed_array64 f_file_sizes_;
    packed_array f_file_name_ids_;
    packed_array f_file_states_;
    packed_array f_file_percentages_;
    text_map file_names_;
    std::vector<content_hash> hashes_;
    id_map file_map_;
    // Thumbnails are few: per file 0 for none or 1 + its place in the store.
    packed_array thumbnail_slots_;
    std::vector<std::vector<uint8_t>> thumbnail_store_;
};

}  // namespace qv
