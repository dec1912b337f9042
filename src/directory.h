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
// - generation() and the journal: every edit that changes what the tree
//   holds raises the generation and records in the journal what it changed,
//   and an edit that changes nothing does neither. That is the one rule, for
//   every edit below, with two exceptions: a transfer's percentage
//   (update_file_percentage), which is progress the model tells as it comes,
//   and the folders a listing's merge shows or hides, which follow the
//   listing and count only with the files it changes.
//   The generation only moves forward, and however many edits come between
//   two reads of it, it has risen by one. The model's steps never raise it
//   or write what they changed by hand: each commits one record of what only
//   the model knows (model/tree_change.h), and the commit drains the journal.
// - The child indexes are derived: they are brought up to date lazily and only
//   when folders or files were appended, so state, size and percentage changes
//   never cost a rebuild.
// - Per-id reads other than file_parent and file_hash take ids that came from
//   this directory; listings, paths and name lookups treat an unknown folder
//   as missing.
// - Thumbnails: thumbnail() / set_thumbnail().
// - Snapshot files: write_snapshot / read_snapshot in tree_snapshot.h wrap
//   serialise / deserialise with the version and the length trailer.
//   image() freezes the tree for a write on another thread (directory_image).
//   Neither reading nor writing a snapshot journals anything.
// - Not copyable (it can be large); movable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "copy_on_write.h"
#include "download_index.h"
#include "id_map.h"
#include "packed_array.h"
#include "platform/piece_source.h"
#include "platform/records.h"
#include "text_map.h"

namespace qv {

// The tree as its snapshot blob holds it, frozen at the moment it was taken.
// It shares the tree's columns, and the tree copies a column before it first
// changes it while an image holds it, so the tree's thread never waits for
// the image and the image never sees a change. An image is never changed:
// any thread may read it and let it go, while the tree's thread goes on.
// (The name tables' lookup maps, which their finds build, are not part of it.)
class directory_image {
public:
    uint64_t size_on_disk() const;
    // Exactly size_on_disk() bytes, the same as directory::serialise writes,
    // handed over in pieces of at most 256 KiB or a column's words at once.
    void serialise(piece_sink& out) const;

private:
    friend class directory;
    const std::vector<uint8_t>& thumbnail(int file) const;

    std::shared_ptr<const basic_packed_array<uint32_t, int32_t>> dir_child_counts_, dir_file_counts_, dir_hidden_,
        dir_parents_, dir_name_ids_, file_parents_, file_name_ids_, file_states_, file_percentages_, thumbnail_slots_;
    std::shared_ptr<const basic_packed_array<uint64_t, int64_t>> file_sizes_;
    std::shared_ptr<const name_list> dir_names_, file_names_;
    std::shared_ptr<const id_map> dir_map_, file_map_;
    std::shared_ptr<const std::vector<content_hash>> hashes_;
    std::shared_ptr<const std::vector<std::vector<uint8_t>>> thumbnail_store_;
};

enum class FileState : int {
    remote = 0,       // on the server, no local copy, nothing running
    downloading = 1,  // a download is queued or running
    uploading = 2,    // an upload is running; listed even while its size is 0
    failed = 3,       // set by nothing in the program; listed, revived by a listing
    downloaded = 4,   // the content is in the local content cache
    deleting = 5,     // a delete is queued or running
    removed = 6,      // deleted, failed to upload or no longer listed; never listed
};

// On the store with nothing running on it (remote or downloaded): the only
// states a delete or a rename starts from, and the state a failed one gives back.
inline bool at_rest(FileState state) { return state == FileState::remote || state == FileState::downloaded; }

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

// The columns of one folder's listed files in listing order, index-aligned.
struct file_detail_columns {
    std::vector<int> ids;
    std::vector<int> name_ids;
    std::vector<uint64_t> sizes;
    std::vector<int> percentages;
    std::vector<FileState> states;
};

// The listed files of one folder in listing order; all vectors index-aligned.
struct FilesDetail : file_detail_columns {
    std::vector<std::vector<uint8_t>> thumbnails;
};

// The listed files of one folder as list_file_rows gives them: the columns
// of FilesDetail in the same order, but the thumbnails only of the files
// that have one, and the names read in place from the tree's file name
// table as it was, which `names` shares (the name ids index it; see
// name_pages.h): names the tree adds later are not in it, and a name id
// keeps its name in every list of the table.
struct shared_files_detail : file_detail_columns {
    // (file id, PNG), none empty, in the order of the rows.
    std::vector<std::pair<int, std::vector<uint8_t>>> thumbnails;
    std::shared_ptr<const name_list> names;
};

struct expand_result {
    std::vector<int> files;    // ascending
    std::vector<int> folders;  // ascending
};

struct folder_copy_result {
    int folder = 0;  // the target folder; 0 when a visible folder already had the name
    // One per copied file, in the order of copying: new id << 32 | source id.
    std::vector<uint64_t> copies;
    // (source, copy) per copied folder: the folder itself first, then level
    // by level, so every parent comes before its children.
    std::vector<std::pair<int, int>> folders;
};

// The folders a listing merge has passed through, one flag per folder id.
using seen_folders = std::vector<bool>;

// What the sign-in merge resolved each entry of its listing to, in listing
// order: the file id + 1, or 0 for an entry that names no file. Bit-packed:
// it is held beside the listing and the whole tree.
using listed_files = packed_array;

class packed_listing;
class piece_reader;

// One change the tree's journal holds. `id` is the file or folder; `where`
// the folder its row is listed in (for a folder, its parent).
struct tree_edit {
    enum class kind : uint8_t {
        file_added,     // a row appears: appended, or listed again
        file_changed,   // a listed row changed (state, size, hash, thumbnail)
        file_deleted,   // a row goes: the file became removed
        folder_added,   // a folder appended or shown again
        folder_deleted, // a folder hidden
        states,         // ids: files marked or reset at once, ascending
        folders,        // ids: folders whose whole listing changed (a merge), ascending
        subtree,        // id: the folder and every visible folder below it changed
        all_listings,   // anything anywhere may have changed (a sign-in merge)
    };
    kind what;
    int id = 0;
    int where = 0;
    std::vector<int> ids;
};

// What the tree changed since the journal was last taken, in the order of
// the edits. Past journal_bound entries it holds no entries and `overflowed`:
// every listened folder needs its listing again.
struct tree_journal {
    std::vector<tree_edit> entries;
    bool overflowed = false;
    bool empty() const { return entries.empty() && !overflowed; }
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

// A path relative to a folder that holds an empty level ("/x", "a//b"): the
// store holds such names, the tree has no folder for the empty level.
bool has_empty_level(std::string_view relative_path);
// The path with each of its "/"-separated levels encoded, empty ones kept.
std::string encoded_relative_path(std::string_view relative_path);

class directory {
public:
    directory();
    directory(const directory&) = delete;
    directory& operator=(const directory&) = delete;
    directory(directory&&) = default;
    directory& operator=(directory&&) = default;

    int generation() const {
        if (unread_change_) {
            ++generation_;
            unread_change_ = false;
        }
        return generation_;
    }

    // What the edits changed since the journal was last taken (see above).
    // The model takes it at every commit; merges of many entries record one
    // entry each, so the bound is reached only by many separate edits.
    static constexpr size_t journal_bound = 4096;
    const tree_journal& journal() const { return journal_; }

    int folder_count() const { return f_dir_parents_->size(); }
    int file_count() const { return f_file_parents_->size(); }
    // True when the tree holds only the root folder and no file.
    bool empty() const { return folder_count() == 1 && file_count() == 0; }

    // Bring the folder and file child indexes up to date (cheap when they are).
    void build_dir_index() const;
    void build_file_index() const;

    // The files of a selection of folders and files that pass filter: the given
    // files, and every file below the given folders through visible sub-folders
    // (a given folder is walked even when it is hidden itself); two empty
    // lists when none passed. The folders are those walked plus the folders
    // of the given files. A query: it changes nothing.
    expand_result expand(const std::vector<int>& folders, const std::vector<int>& files,
                         const std::function<bool(int file)>& filter);

    // Listings in name order (unsigned bytes, a prefix first); empty for an
    // unknown folder. Files are listed unless removed, or of size 0 with an
    // empty name while not uploading.
    DirectoriesDetail list_directory_columns(int folder) const;
    FilesDetail list_file_columns(int folder) const;
    // The same rows in one pass over the folder's files, their names shared
    // (see shared_files_detail); `names` is set for an unknown folder too.
    shared_files_detail list_file_rows(int folder) const;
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
    int parent_folder(int folder) const { return f_dir_parents_->get(folder); }
    int folder_name_id(int folder) const { return f_dir_name_ids_->get(folder); }
    bool folder_hidden(int folder) const { return f_dir_hidden_->get(folder) != 0; }
    // 0 for an unknown file.
    int file_parent(int file) const;
    int file_name_id(int file) const { return f_file_name_ids_->get(file); }
    std::string file_name(int file) const { return std::string(file_names_.name(file_name_id(file))); }
    uint64_t file_size(int file) const { return static_cast<uint64_t>(f_file_sizes_->get(file)); }
    FileState file_file_state(int file) const { return static_cast<FileState>(f_file_states_->get(file)); }
    int file_percentage(int file) const { return f_file_percentages_->get(file); }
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

    // f(file) for each downloaded file of content `hash` with a size (the
    // entries that may name a cache file of it), until f returns true; true
    // when one did. Costs about the number of such files: the first call
    // indexes the downloaded files, and the edits keep that index after it.
    template <typename F>
    bool any_downloaded_of(const content_hash& hash, F&& f) const {
        build_download_index();
        return downloads_.any_of(hash, *hashes_, f);
    }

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

    // Edits. Setters ignore unknown file ids.

    // The folder of that name under parent, made visible, or a new folder.
    int add_folder(int parent, std::string_view name);
    // Appends a new folder without looking for an existing one.
    int add_folder(int parent, int name_id);
    void hide_folder(int folder);
    // The file of that name in folder, revived to remote when it was failed or
    // removed; otherwise a new remote file of size 0 with the given hash.
    int add_or_update_file(int folder, std::string_view name, content_hash hash);
    // False when the id is unknown or the file already has that state.
    bool update_file_state(int file, FileState state);
    void update_file_percentage(int file, int percentage);
    void update_file_size(int file, int64_t size);
    void update_file_hash(int file, content_hash hash);
    // The file holds another object's content from now on: it takes that
    // hash, and a downloaded one is remote again (its cache file holds the
    // content of the hash it had). False when the hash is the file's already.
    bool take_other_content(int file, content_hash hash);

    // Marks. The files of the selection (see expand) that pass the filter get
    // state; journalled as one entry of their states.
    expand_result expand_and_mark(const std::vector<int>& folders, const std::vector<int>& files, FileState state,
                                  const std::function<bool(int file)>& filter);
    // Remote files with a size and a known hash become downloading.
    expand_result mark_for_download(const std::vector<int>& folders, const std::vector<int>& files);
    // Remote and downloaded files become deleting.
    expand_result mark_for_delete(const std::vector<int>& folders, const std::vector<int>& files);

    // Every file whose state satisfies the predicate gets new_state and
    // percentage 0; their ids ascending, journalled as one entry of states.
    std::vector<int> reset_states_if(FileState new_state, const std::function<bool(FileState)>& predicate);
    std::vector<int> reset_upload_states();  // uploading -> removed
    std::vector<int> reset_active_states();  // downloading -> remote

    // Sets size and hash of the files of one folder (by path) that the tree
    // already knows; the names are interned.
    void update_files(std::string_view folder_path, const std::vector<std::string>& names,
                      const std::vector<int64_t>& sizes, const std::vector<content_hash>& hashes);

    // Hides the folder when it is empty, then its parent, and so on up to
    // (never including) the root; the topmost folder hidden, or -1.
    int delete_empty_folder(int folder);
    // The file becomes removed and the folders it leaves empty are hidden;
    // the topmost folder hidden, or -1 (also when the file was already
    // removed, in which case nothing changes).
    int delete_file(int file);

    // Appends a copy of a remote or downloaded file under (folder, name_id);
    // -1 otherwise. A downloaded copy stays downloaded only when its
    // upper-cased extension is the source's (the cached content is named by
    // it); else it is remote.
    int file_copy(int source, int folder, int name_id);
    // A copy in the source's own folder; -1 when a file there that is not
    // removed holds the name, or the source state does not allow a copy.
    int file_copy(int source, std::string_view new_name);
    // Copies what the folder shows next to it under new_name: its visible
    // sub-folders at every level and the remote or downloaded files in them
    // (a hidden sub-folder and everything below it are left out). Merges into
    // a hidden folder of that name, showing it and each hidden folder inside
    // it that a copied folder lands on; the others stay hidden. Folder 0 and
    // no copies when a visible folder holds the name. Journalled as the target
    // folder added and its subtree changed.
    folder_copy_result folder_copy(int folder, std::string_view new_name);
    // Adds what a listing of everything below the folder found (paths
    // relative to it): the folders on the way are made or shown, each file is
    // added or revived and takes the listed size and hash (a downloaded file
    // listed with another hash becomes remote). A path with an empty level
    // names nothing the tree can hold and is skipped. Journalled as the
    // folder's subtree changed.
    void add_listed_files(int folder, const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                          const std::vector<content_hash>& hashes);

    // Batching lists, each sorted and without duplicates.
    std::vector<std::pair<int, int>> sorted_folders_for_files(std::vector<int> files) const;  // (folder, file)
    std::vector<int> unique_file_parents(const std::vector<int>& files) const;
    // The folders and their visible descendants.
    std::vector<int> unique_folder_descendents(const std::vector<int>& folders) const;
    // The folders and their ancestors, the root excluded.
    std::vector<int> unique_folder_ancestors(const std::vector<int>& folders) const;
    // The folder's parent (0 for the root); -1 for an unknown folder.
    int folder_parent(int folder) const;

    // Merges with server listings. A path is an object name: the segments
    // before the last "/" are folders from the root, the rest is the file
    // name (empty for a pseudo-folder "a/b/"). An empty folder segment gives
    // the root and an empty name. Names are exact bytes.

    // Resolves the folders of path, creating missing ones and showing hidden
    // ones; (folder, file name).
    std::pair<int, std::string> find_file_name(std::string_view path);
    std::pair<int, std::string> find_file_name(std::string_view path, seen_folders& seen);
    // find_file_name, then the file of that name added or revived; -1 for a
    // path that names no file (a pseudo-folder). path is not empty.
    int add_or_update_file(std::string_view path, seen_folders& seen);
    // The sign-in merge of the plain listing of every object: listed paths are
    // resolved and their files added or revived, every other folder is hidden
    // (the root too) and every other file not uploading becomes removed.
    // Journalled, when it changed anything, as every listing changed.
    void hide_removed_files_and_folders(const std::vector<std::string>& paths);
    void hide_removed_files_and_folders(const packed_listing& listing);  // sizes and hashes unused
    // The same, keeping in resolved what every entry named, for the
    // update_paths of the same listing that follows.
    void hide_removed_files_and_folders(const packed_listing& listing, listed_files& resolved);
    // The merge of a folder listing: sizes and hashes of known files are
    // refreshed (a downloaded file listed with another hash becomes remote);
    // no file is added. The folders whose content changed, with
    // their parents, ascending; journalled as one entry of those folders
    // (and the parents of folders the listing showed again).
    std::vector<int> update_paths(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes,
                                  const std::vector<content_hash>& hashes);
    // The same over a listing of the folder at folder_path ("" for the root),
    // whose paths are relative to it.
    std::vector<int> update_paths(const packed_listing& listing, std::string_view folder_path);
    // update_paths over the root's listing that hide_removed_files_and_folders
    // merged into resolved, with the same results: a listed file is taken
    // from resolved instead of looked up by its names again. The tree may have
    // changed in between, as long as no folder or file was appended; resolved
    // of another length than the listing is not used.
    std::vector<int> update_resolved_paths(const packed_listing& listing, const listed_files& resolved);

    // The tree snapshot blob. serialise writes exactly size_on_disk() bytes and
    // returns that count. deserialise fills a newly constructed directory from
    // untrusted bytes and returns the bytes consumed; on any failed check it
    // returns nothing and leaves the directory as newly constructed. Version 0
    // blobs carry no hidden flags.
    uint64_t size_on_disk() const;
    uint64_t serialise(uint8_t* destination) const;
    // The blob as it stands now, to be written later or on another thread
    // while this tree goes on changing (see directory_image).
    std::shared_ptr<const directory_image> image() const;
    std::optional<uint64_t> deserialise(uint64_t version, const uint8_t* source, uint64_t length);
    // The same from the reader's next bytes, as its pieces arrive.
    std::optional<uint64_t> deserialise(uint64_t version, piece_reader& in);

    // Bytes held by the columns, tables and indexes (capacity, not size).
    size_t memory_bytes() const;

private:
    // Drains the journal: the model's commit does, and the journal's own test.
    friend class model;
    friend struct journal_test_access;
    tree_journal take_journal();

    template <typename F>
    void for_each_child(int folder, F&& f) const;
    template <typename F>
    void for_each_file(int folder, F&& f) const;
    struct child_index;
    template <typename F>
    static void for_each_indexed(const child_index& index, int folder, F& f);
    bool listed(int file) const;
    std::vector<int> merge_listed_paths(const packed_listing& listing, std::string_view folder_path,
                                        const listed_files* resolved);
    // Shows the folder and every folder above it but the root, as resolving
    // its path again would.
    void show_path_of(int folder);
    // The folders of the path resolved last in a walk over a listing, which
    // names one folder's objects one after another: the next path under the
    // same folders takes the folder without looking its names up again.
    struct resolved_folders {
        std::string folders;  // the path up to its last "/"
        int folder = -1;      // -1: nothing resolved yet
        bool empty_level = false;
    };
    // (folder, file name); the name is a view into path.
    std::pair<int, std::string_view> resolve_path(std::string_view path, seen_folders* seen,
                                                  resolved_folders* last);
    bool valid_file(int file) const { return file >= 0 && file < file_count(); }
    int append_file(int folder, int name_id, content_hash hash, int64_t size, FileState state,
                    std::vector<uint8_t> thumbnail);
    bool deserialise_records(uint64_t version, piece_reader& in);
    bool consistent() const;
    void store_thumbnail(int file, std::vector<uint8_t> png);
    // The journal: record() notes a change (and the raise of the generation);
    // while a merge runs (quiet_ > 0) only the raise, the merge recording
    // one entry of its own.
    void record(tree_edit::kind what, int id, int where, std::vector<int> ids = {});
    // The one entry of a merge, recorded whatever quiet_ says.
    void record_merge(tree_edit::kind what, int id, int where, std::vector<int> ids = {});
    void record_file(int file, bool was_listed);
    void changed() {
        unread_change_ = true;
        ++changes_;
    }
    struct quiet_scope;

    mutable int generation_ = 0;
    mutable bool unread_change_ = false;
    uint64_t changes_ = 0;  // edits that changed something, ever
    int quiet_ = 0;
    tree_journal journal_;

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

    // The downloaded files with a size by content (download_index.h),
    // derived and built by the first query. Every edit of a file's state,
    // size or hash takes the file out before and puts it back after.
    bool indexed_download(int file) const {
        return file_file_state(file) == FileState::downloaded && f_file_sizes_->get(file) != 0;
    }
    void build_download_index() const;
    void downloads_leave(int file) {
        if (downloads_.built() && indexed_download(file)) downloads_.erase(file, *hashes_);
    }
    void downloads_enter(int file) {
        if (downloads_.built() && indexed_download(file)) downloads_.insert(file, *hashes_);
    }
    mutable download_index downloads_;

    copy_on_write<packed_array> f_dir_child_counts_;
    copy_on_write<packed_array> f_dir_file_counts_;
    copy_on_write<packed_array> f_dir_hidden_;
    copy_on_write<packed_array> f_dir_parents_;
    copy_on_write<packed_array> f_dir_name_ids_;
    text_map dir_names_;
    copy_on_write<id_map> dir_map_;
    copy_on_write<packed_array> f_file_parents_;
    copy_on_write<packed_array64> f_file_sizes_;
    copy_on_write<packed_array> f_file_name_ids_;
    copy_on_write<packed_array> f_file_states_;
    copy_on_write<packed_array> f_file_percentages_;
    text_map file_names_;
    copy_on_write<std::vector<content_hash>> hashes_;
    copy_on_write<id_map> file_map_;
    // Thumbnails are few: per file 0 for none or 1 + its place in the store.
    copy_on_write<packed_array> thumbnail_slots_;
    copy_on_write<std::vector<std::vector<uint8_t>>> thumbnail_store_;
};

template <typename F>
void directory::for_each_child(int folder, F&& f) const {
    build_dir_index();
    for_each_indexed(dir_index_, folder, f);
}

template <typename F>
void directory::for_each_file(int folder, F&& f) const {
    build_file_index();
    for_each_indexed(file_index_, folder, f);
}

template <typename F>
void directory::for_each_indexed(const child_index& index, int folder, F& f) {
    if (folder + 1 < index.offsets.size())
        for (int k = index.offsets.get(folder), end = index.offsets.get(folder + 1); k < end; ++k) f(index.ids.get(k));
    if (!index.tail.empty())
        if (auto it = index.tail.find(folder); it != index.tail.end())
            for (int id : it->second) f(id);
}

}  // namespace qv
