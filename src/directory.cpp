// Construction, the child indexes and every query of the directory.
#include "directory.h"

#include <algorithm>

#include "tree_assert.h"

namespace qv {
namespace {

// Appends made since the last full rebuild that a query folds into the tail
// instead of rebuilding; beyond this the linear rebuild is cheaper overall.
int tail_limit(int indexed) { return std::max(4096, indexed / 8); }

// Sorts and drops duplicates in place. expand() relies on both effects: is_given does a binary
// search, and the result lists are promised ascending.
void sort_unique(std::vector<int>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// thumbnail() returns a reference, so a file without a picture needs an empty vector that outlives
// the call.
const std::vector<uint8_t> no_thumbnail;

}  // namespace

// A leading "/" or any "//" counts. A single trailing "/" does not: "a/" gives false, "a//" and
// "/" give true, and so does "/x".
bool has_empty_level(std::string_view relative_path) {
    return !relative_path.empty() &&
           (relative_path.front() == '/' || relative_path.find("//") != std::string_view::npos);
}

// Cuts at each "/" and encodes the pieces one by one, because url_encode would turn the separators
// into "%2F". "a b//c" becomes "a%20b//c": the empty level encodes to nothing and its "/" is still
// written.
std::string encoded_relative_path(std::string_view relative_path) {
    std::string text;
    for (size_t cut = relative_path.find('/'); cut != std::string_view::npos; cut = relative_path.find('/')) {
        text += url_encode(relative_path.substr(0, cut));
        text.push_back('/');
        relative_path.remove_prefix(cut + 1);
    }
    // What is left after the last "/" has no separator of its own; for a path ending in "/" it is
    // empty, so the trailing "/" survives.
    return text + url_encode(relative_path);
}

std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    // The loop below keeps points, so these two names have to be caught before it. A name such as
    // "..." or ".a" is not special and keeps its points.
    if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed; without the cast a byte from 0x80 up could be negative and c
        // >> 4 would index before the start of hex. Byte 0xE9 gives hex[14] and hex[9], so "%E9".
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Creates the root as folder 0, with one entry in each folder column. The empty name is interned
// first because the root's name id is stored as 0.
directory::directory() {
    dir_names_.intern("");
    // The root is registered as the child of itself with the empty name. That is how
    // dir_from_path("") finds folder 0, and why a leading "/" in a path stays at the root.
    dir_map_.edit().set(segment_key(0, 0), 0);
    f_dir_child_counts_.edit().push_back(0);
    f_dir_file_counts_.edit().push_back(0);
    f_dir_hidden_.edit().push_back(0);
    f_dir_name_ids_.edit().push_back(0);
    f_dir_parents_.edit().push_back(0);
}

// Brings one index up to date in one of three ways: nothing to do, new entries added to the tail,
// or a full counting sort by parent. It compares entry counts only, so it would not notice an
// existing entry being given another parent.
void directory::refresh_index(child_index& index, bool folders) const {
    const packed_array& parents = folders ? *f_dir_parents_ : *f_file_parents_;
    const packed_array& counts = folders ? *f_dir_child_counts_ : *f_dir_file_counts_;
    const int first = folders ? 1 : 0;  // the root is never its own child
    const int count = parents.size();
    // With no files yet, count equals the initial tailed of 0, so indexed has to tell whether
    // offsets were ever built.
    if (index.tailed == count && index.indexed >= 0) return;

    // The limit applies to everything appended since the last full build, not just since the last
    // query. With 80000 entries indexed, up to 10000 may wait in the tail; at 32768 or fewer the
    // limit is 4096.
    if (index.indexed >= 0 && count - index.indexed <= tail_limit(index.indexed)) {
        // Starts at tailed so that no id enters the tail twice, and goes upwards so that each
        // parent's list stays ascending.
        for (int id = std::max(index.tailed, first); id < count; ++id) index.tail[parents.get(id)].push_back(id);
        index.tailed = count;
        return;
    }

    const int n = folder_count();
    // One slot more than there are folders: folder f owns the range from offsets[f] up to
    // offsets[f + 1], and the last folder needs an end too.
    index.offsets.reset_zeroed(std::max(index.offsets.max_value(), std::max(n, count)), n + 1);
    index.ids.reset_zeroed(std::max(index.ids.max_value(), count), std::max(count - first, 0));
    // Running sum of the per-folder counts. Counts of 2, 0 and 3 give offsets 0, 2, 2 and, after
    // the loop, 5; folder 1 then has the empty range from 2 to 2.
    int total = 0;
    for (int f = 0; f < n; ++f) {
        index.offsets.set(f, total);
        total += counts.get(f);
    }
    if (folders) {
        // The ranges are laid out from the counts but filled from the parent column, so the two
        // must agree or ids would land in a neighbour's range. The extra 1 is the root, which no
        // folder counts as a child.
        QV_TREE_ASSERT(f_dir_child_counts_->size() == total + 1, "build_dir_index", "src/directory");
    } else {
        QV_TREE_ASSERT(f_file_name_ids_->size() == total, "build_file_index", "src/directory");
    }
    index.offsets.set(n, total);
    // How many ids each folder has received so far. With offsets 0, 2, 2, 5 the first file of
    // folder 2 goes to place 2 and its next to place 3; visiting ids upwards keeps each range
    // ascending.
    std::vector<int> fill(static_cast<size_t>(n), 0);
    for (int id = first; id < count; ++id) {
        int p = parents.get(id);
        index.ids.set(index.offsets.get(p) + fill[static_cast<size_t>(p)]++, id);
    }
    index.indexed = count;
    index.tailed = count;
    // Every tail entry is now in ids as well; left in place, it would be visited twice.
    index.tail.clear();
}

void directory::build_dir_index() const { refresh_index(dir_index_, true); }
void directory::build_file_index() const { refresh_index(file_index_, false); }

// Walks down from the given folders one level at a time, then filters the files found and those
// given directly. Ids out of range are dropped. The filter may be called twice for a file that is
// both given and inside a walked folder, so it should not depend on the number of calls.
expand_result directory::expand(const std::vector<int>& folders, const std::vector<int>& files,
                                const std::function<bool(int file)>& filter) {
    std::vector<int> given;
    for (int f : folders)
        if (f >= 0 && f < folder_count()) given.push_back(f);
    sort_unique(given);
    auto is_given = [&](int f) { return std::binary_search(given.begin(), given.end(), f); };

    // A folder below another given folder is reached from that one anyway.
    std::vector<int> level;
    // Climbs from each given folder towards the root and drops it when a given folder is met on
    // the way. The climb ends before testing folder 0, so giving the root does not drop the
    // others.
    for (int f : given) {
        bool below_given = false;
        if (f != 0)
            for (int a = parent_folder(f); a != 0 && !below_given; a = parent_folder(a)) below_given = is_given(a);
        if (!below_given) level.push_back(f);
    }
    std::vector<int> collected = level;
    while (!level.empty()) {
        std::vector<int> next;
        for (int f : level)
            for_each_child(f, [&](int child) {
                if (!folder_hidden(child)) next.push_back(child);
            });
        sort_unique(next);
        collected.insert(collected.end(), next.begin(), next.end());
        level.swap(next);
    }
    // When the root was given together with other folders, those can be collected both as starting
    // points and during the walk; this leaves each once, so its files are visited once below.
    sort_unique(collected);

    expand_result result;
    std::vector<int> given_files;
    for (int file : files)
        if (file >= 0 && file < file_count()) given_files.push_back(file);
    for (int file : given_files)
        if (filter(file)) result.files.push_back(file);
    for (int f : collected)
        for_each_file(f, [&](int file) {
            if (filter(file)) result.files.push_back(file);
        });
    sort_unique(result.files);
    // Tested before the folders are filled in, so a selection without a passing file reports no
    // folders either, although some were walked.
    if (result.files.empty()) return {};

    // Takes the folder of every valid given file, including files the filter turned down.
    for (int file : given_files) collected.push_back(file_parent(file));
    sort_unique(collected);
    result.folders = std::move(collected);
    return result;
}

// The rule folder_empty goes by. list_file_rows has the same test written out in its pass, so the
// two must change together; list_files is stricter and also leaves out named files of size 0.
bool directory::listed(int file) const {
    FileState state = file_file_state(file);
    if (state == FileState::removed) return false;
    return state == FileState::uploading || f_file_sizes_->get(file) != 0 || !file_names_.name(file_name_id(file)).empty();
}

namespace {

// Sorts ids by their names as unsigned bytes (a prefix first), ties by id.
// A folder's rows are mostly kept in that order already (a listing merges
// them so): one pass that finds them in order spares the sort and its keyed
// copy, which for a folder of a million files is most of a listen's time.
template <typename NameOf>
void sort_by_name(std::vector<int>& ids, NameOf name_of) {
    // Equal names count as ordered only with ascending ids, the same order the pair comparison
    // below gives, so skipping the sort never changes the result.
    bool in_order = true;
    for (size_t i = 1; i < ids.size() && in_order; ++i) {
        const std::string_view before = name_of(ids[i - 1]), here = name_of(ids[i]);
        in_order = before < here || (before == here && ids[i - 1] < ids[i]);
    }
    if (in_order) return;
    // Looks each name up once instead of at every comparison. The views point into the name table,
    // which must not change until the ids are written back.
    std::vector<std::pair<std::string_view, int>> keyed;
    keyed.reserve(ids.size());
    for (int id : ids) keyed.emplace_back(name_of(id), id);
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = keyed[i].second;
}

}  // namespace

DirectoriesDetail directory::list_directory_columns(int folder) const {
    DirectoriesDetail detail;
    if (folder < 0 || folder >= folder_count()) return detail;
    for_each_child(folder, [&](int child) {
        if (!folder_hidden(child)) detail.ids.push_back(child);
    });
    sort_by_name(detail.ids, [&](int id) { return dir_names_.name(folder_name_id(id)); });
    // Read after the sort, so that name_ids[i] belongs to ids[i].
    detail.name_ids.reserve(detail.ids.size());
    for (int id : detail.ids) detail.name_ids.push_back(folder_name_id(id));
    return detail;
}

FilesDetail directory::list_file_columns(int folder) const {
    shared_files_detail rows = list_file_rows(folder);
    FilesDetail detail;
    detail.thumbnails.resize(rows.ids.size());
    // The thumbnails come in the order of the rows.
    size_t next = 0;
    // Spreads the sparse thumbnails over all rows in one walk, possible because both are in row
    // order. Rows 7, 9, 4 with a picture only for 9 give empty, picture, empty.
    for (size_t row = 0; row < rows.ids.size() && next < rows.thumbnails.size(); ++row)
        if (rows.thumbnails[next].first == rows.ids[row])
            detail.thumbnails[row] = std::move(rows.thumbnails[next++].second);
    // Moves only the shared base columns. It has to follow the loop above, which still compares
    // against rows.ids.
    static_cast<file_detail_columns&>(detail) = std::move(rows);
    return detail;
}

namespace {

// a < b as unsigned bytes, a prefix first: inline, for the pass that finds
// a large folder's short names in order one pair at a time.
inline bool bytes_before(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    // Compares as unsigned so that the order agrees with sort_by_name: "z" (0x7A) comes before a
    // name starting with byte 0xC3, which a signed char would put first.
    for (size_t i = 0; i < common; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

void resize_columns(file_detail_columns& rows, size_t n) {
    rows.ids.resize(n);
    rows.name_ids.resize(n);
    rows.sizes.resize(n);
    rows.percentages.resize(n);
    rows.states.resize(n);
}

}  // namespace

// The files come from the child index in id order, which for a folder that
// a listing filled is name order: the pass checks the order as it goes and
// only a folder found out of order is sorted afterwards (and its columns
// read again in that order). The columns are sized for every file of the
// folder first and cut to the listed ones at the end, so that the pass over
// a million files only stores.
shared_files_detail directory::list_file_rows(int folder) const {
    shared_files_detail rows;
    // Set before the folder check, so that a caller can use names even when the folder is unknown.
    rows.names = file_names_.share();
    if (folder < 0 || folder >= folder_count()) return rows;
    const text_map& names = file_names_;
    const packed_array& states = *f_file_states_;
    const packed_array& name_ids = *f_file_name_ids_;
    const packed_array64& sizes = *f_file_sizes_;
    const packed_array& percentages = *f_file_percentages_;
    const packed_array& thumbnails = *thumbnail_slots_;
    resize_columns(rows, static_cast<size_t>(std::min(f_dir_file_counts_->get(folder), file_count())));
    size_t n = 0;
    const auto add = [&](int file, int name_id, uint64_t size, FileState state) {
        // Grows by a quarter plus 16, so a full 100 rows become 141 and an empty set becomes 16;
        // the constant is what lets it grow from 0.
        if (n == rows.ids.size()) resize_columns(rows, n + n / 4 + 16);  // a count behind its index
        rows.ids[n] = file;
        rows.name_ids[n] = name_id;
        rows.sizes[n] = size;
        rows.percentages[n] = percentages.get(file);
        rows.states[n] = state;
        ++n;
        if (thumbnails.get(file) != 0) rows.thumbnails.emplace_back(file, thumbnail(file));
    };
    bool in_order = true;
    std::string_view previous;
    for_each_file(folder, [&](int file) {
        const auto state = static_cast<FileState>(states.get(file));
        if (state == FileState::removed) return;
        const int name_id = name_ids.get(file);
        const std::string_view name = names.name(name_id);
        const auto size = static_cast<uint64_t>(sizes.get(file));
        if (state != FileState::uploading && size == 0 && name.empty()) return;
        // Ids come ascending, so equal names are in order too.
        if (n > 0 && bytes_before(name, previous)) in_order = false;
        // Only listed files get here, so a skipped one never takes part in the order check.
        previous = name;
        add(file, name_id, size, state);
    });
    if (!in_order) {
        // Only the first n slots are filled; those behind them belong to files that were skipped
        // and must not be sorted in.
        std::vector<int> ids(rows.ids.begin(), rows.ids.begin() + static_cast<std::ptrdiff_t>(n));
        sort_by_name(ids, [&](int id) { return names.name(name_ids.get(id)); });
        // The second pass writes the same rows from the start again. Columns are overwritten in
        // place, but thumbnails are appended and would otherwise appear twice.
        rows.thumbnails.clear();
        n = 0;
        for (int file : ids)
            add(file, name_ids.get(file), static_cast<uint64_t>(sizes.get(file)),
                static_cast<FileState>(states.get(file)));
    }
    resize_columns(rows, n);
    return rows;
}

// The ids index the folder name table; file names have a table of their own, so the same number
// means another name in file_names().
std::vector<std::string> directory::dir_names(const std::vector<int>& name_ids) const {
    std::vector<std::string> names;
    names.reserve(name_ids.size());
    for (int id : name_ids) names.emplace_back(dir_names_.name(id));
    return names;
}

std::vector<std::string> directory::file_names(const std::vector<int>& name_ids) const {
    std::vector<std::string> names;
    names.reserve(name_ids.size());
    for (int id : name_ids) names.emplace_back(file_names_.name(id));
    return names;
}

std::string directory::folder_name(int folder) const { return std::string(dir_names_.name(folder_name_id(folder))); }

// Narrower than list_file_rows: a remote "a.txt" of size 0 is a row there but is left out here.
std::vector<file_info> directory::list_files(int folder) const {
    std::vector<file_info> out;
    if (folder < 0 || folder >= folder_count()) return out;
    std::vector<int> ids;
    for_each_file(folder, [&](int f) {
        if (file_file_state(f) != FileState::removed &&
            (file_file_state(f) == FileState::uploading || f_file_sizes_->get(f) != 0))
            ids.push_back(f);
    });
    sort_by_name(ids, [&](int id) { return file_names_.name(file_name_id(id)); });
    for (int id : ids) out.push_back(file(id));
    return out;
}

// Taken from list_files so that selection and order match it, at the price of building every
// record, thumbnail copy included.
std::vector<FileState> directory::list_file_states(int folder) const {
    std::vector<FileState> out;
    for (const file_info& info : list_files(folder)) out.push_back(info.state);
    return out;
}

std::vector<folder_info> directory::list_directories(int folder) const {
    std::vector<folder_info> out;
    for (int id : list_directory_columns(folder).ids) out.push_back(dir(id));
    return out;
}

folder_info directory::dir(int folder) const { return folder_info{folder, folder_name(folder)}; }

// Does not check the id, unlike file_parent and file_hash; it must be one this directory handed
// out.
file_info directory::file(int file) const {
    file_info info;
    info.id = file;
    info.name = file_name(file);
    info.size = file_size(file);
    info.hash = (*hashes_)[static_cast<size_t>(file)];
    info.percentage = file_percentage(file);
    info.state = file_file_state(file);
    info.thumbnail = thumbnail(file);
    return info;
}

int directory::file_parent(int file) const {
    if (file < 0 || file >= file_count()) return 0;
    return f_file_parents_->get(file);
}

content_hash directory::file_hash(int file) const {
    if (file < 0 || static_cast<size_t>(file) >= hashes_->size()) return {0, 0};
    return (*hashes_)[static_cast<size_t>(file)];
}

// Slot numbers are one higher than the place in the store, leaving 0 for none. The reference
// points into the store, so it should not be kept across a thumbnail edit, which may move or copy
// the store.
const std::vector<uint8_t>& directory::thumbnail(int file) const {
    int slot = thumbnail_slots_->get(file);
    return slot == 0 ? no_thumbnail : (*thumbnail_store_)[static_cast<size_t>(slot - 1)];
}

// Setting the same bytes again returns early and so leaves the journal and the generation alone.
void directory::set_thumbnail(int file, std::vector<uint8_t> png) {
    if (!valid_file(file) || thumbnail(file) == png) return;
    store_thumbnail(file, std::move(png));
    record(tree_edit::kind::file_changed, file, f_file_parents_->get(file));
}

void directory::store_thumbnail(int file, std::vector<uint8_t> png) {
    int slot = thumbnail_slots_->get(file);
    if (slot != 0) {
        thumbnail_store_.edit()[static_cast<size_t>(slot - 1)] = std::move(png);
    } else if (!png.empty()) {
        // Appended first, so that the new size is the slot number: the third picture sits at place
        // 2 and gets slot 3.
        thumbnail_store_.edit().push_back(std::move(png));
        thumbnail_slots_.edit().set(file, static_cast<int>(thumbnail_store_->size()));
    }
}

// Two steps: the name to its id, then folder and id together in the map. A name missing from the
// table cannot be in any folder. Folder 2 with name id 7 looks up the key 0x0000000200000007.
int directory::file_from_name(int folder, std::string_view name) const {
    if (folder < 0 || folder >= folder_count()) return -1;
    int name_id = file_names_.find(name);
    return name_id < 0 ? -1 : file_map_->find(segment_key(folder, name_id));
}

int directory::dir_from_name(int folder, std::string_view name) const {
    if (folder < 0 || folder >= folder_count()) return -1;
    int name_id = dir_names_.find(name);
    return name_id < 0 ? -1 : dir_map_->find(segment_key(folder, name_id));
}

int directory::dir_from_path(std::string_view path) const {
    int current = 0;
    while (true) {
        // For the last segment cut is npos, and substr(0, npos) takes all that remains; "a/b"
        // looks up "a" under the root, then "b" under that folder.
        size_t cut = path.find('/');
        current = dir_from_name(current, path.substr(0, cut));
        if (current < 0 || cut == std::string_view::npos) return current;
        path.remove_prefix(cut + 1);
    }
}

std::vector<FileState> directory::states_for_file_ids(const std::vector<int>& files) const {
    std::vector<FileState> states;
    states.reserve(files.size());
    for (int f : files) states.push_back(file_file_state(f));
    return states;
}

std::vector<int> directory::file_ids_with_state(FileState state) const {
    std::vector<int> ids;
    for (int f = 0; f < file_count(); ++f)
        if (file_file_state(f) == state) ids.push_back(f);
    return ids;
}

// Reads the indexes directly instead of through for_each_child and for_each_file, which cannot
// stop at the first visible entry.
bool directory::folder_empty(int folder) const {
    build_dir_index();
    const child_index& dirs = dir_index_;
    // A folder appended after the last full build has no range in offsets; its children can only
    // be in the tail.
    if (folder + 1 < dirs.offsets.size())
        for (int k = dirs.offsets.get(folder), end = dirs.offsets.get(folder + 1); k < end; ++k)
            if (!folder_hidden(dirs.ids.get(k))) return false;
    if (auto it = dirs.tail.find(folder); it != dirs.tail.end())
        for (int child : it->second)
            if (!folder_hidden(child)) return false;

    // The same files the listing shows, so a folder that still lists a named
    // zero-length file is not taken for empty. Newest first: deletes come in
    // ascending order, so a batch emptying a folder stops at the first look.
    build_file_index();
    const child_index& files = file_index_;
    // The tail holds the newest ids, so going from the newest down means the tail backwards first,
    // then the indexed range backwards.
    if (auto it = files.tail.find(folder); it != files.tail.end())
        for (auto f = it->second.rbegin(); f != it->second.rend(); ++f)
            if (listed(*f)) return false;
    if (folder + 1 < files.offsets.size())
        for (int k = files.offsets.get(folder + 1) - 1, begin = files.offsets.get(folder); k >= begin; --k)
            if (listed(files.ids.get(k))) return false;
    return true;
}

// Climbs by parent until folder 0, then reverses: folder 7 inside top-level folder 3 is collected
// as 7, 3 and returned as 3, 7.
std::vector<int> directory::path_from_folder(int folder) const {
    std::vector<int> path;
    if (folder < 0 || folder >= folder_count()) return path;
    for (int f = folder; f != 0; f = parent_folder(f)) path.push_back(f);
    std::reverse(path.begin(), path.end());
    return path;
}

std::string directory::path_from_dir(int folder) const {
    std::string text;
    for (int f : path_from_folder(folder)) {
        if (!text.empty()) text.push_back('/');
        text += dir_names_.name(folder_name_id(f));
    }
    return text;
}

std::string directory::encoded_path_from_dir(int folder) const {
    std::string text;
    for (int f : path_from_folder(folder)) {
        if (!text.empty()) text.push_back('/');
        text += url_encode(dir_names_.name(folder_name_id(f)));
    }
    return text;
}

// A file in the root gets its bare name, since a joined path would begin with "/". The file id is
// not checked.
std::string directory::path_from_file(int file) const {
    int folder = f_file_parents_->get(file);
    std::string name = file_name(file);
    return folder == 0 ? name : path_from_dir(folder) + "/" + name;
}

std::string directory::encoded_path_from_file(int file) const {
    int folder = f_file_parents_->get(file);
    std::string name = url_encode(file_names_.name(file_name_id(file)));
    return folder == 0 ? name : encoded_path_from_dir(folder) + "/" + name;
}

// Counts in a first pass so that start() is told the number of entries before any is inserted.
// Until this has run, downloads_leave and downloads_enter do nothing, so a tree never asked for
// its downloads pays nothing for the index.
void directory::build_download_index() const {
    if (downloads_.built()) return;
    size_t count = 0;
    for (int f = 0; f < file_count(); ++f) count += indexed_download(f) ? 1 : 0;
    downloads_.start(count);
    for (int f = 0; f < file_count(); ++f)
        if (indexed_download(f)) downloads_.insert(f, *hashes_);
}

size_t directory::memory_bytes() const {
    size_t bytes = downloads_.memory_bytes();
    // Reads each column through the const operator*, not edit(), so measuring never makes a copy
    // of a column that an image shares.
    for (const packed_array* a : std::initializer_list<const packed_array*>{
             &*f_dir_child_counts_, &*f_dir_file_counts_, &*f_dir_hidden_, &*f_dir_parents_, &*f_dir_name_ids_,
             &*f_file_parents_, &*f_file_name_ids_, &*f_file_states_, &*f_file_percentages_, &*thumbnail_slots_,
             &dir_index_.offsets, &dir_index_.ids, &file_index_.offsets, &file_index_.ids})
        bytes += a->memory_bytes();
    bytes += f_file_sizes_->memory_bytes() + dir_names_.memory_bytes() + file_names_.memory_bytes();
    bytes += dir_map_->memory_bytes() + file_map_->memory_bytes() + hashes_->capacity() * sizeof(content_hash);
    for (const auto& t : *thumbnail_store_) bytes += t.capacity();
    return bytes;
}

}  // namespace qv
