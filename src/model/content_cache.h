// The content cache ("cache/content" in the data folder): one file per
// content and cache extension, named by the content's MD5 (32 lower-case hex
// digits, the hash's second half first), a point and the cache extension of
// the file's own name (cache_file_names.h: a name is always a single file
// name inside the cache folder). The cache folder belongs to the signed-in
// user and is cleared at sign-out.
//
// What may touch a cache file, and when:
// - Only this class calls the platform on a cache file: the operations ask
//   it for a path, a step, a write or a look.
// - Every write (a download into a file, a move, a copy in, a removal) and
//   every look that must not see a file being written runs inside a step of
//   the queue that holds the file's path (content_cache_steps.h); a step
//   gets the model and its hold, like every other completion.
// - A write is a local write that sign-out waits for; its one completion
//   runs on the model thread while the tree is the same.
// - No write or removal takes a file from under another downloaded entry
//   that still names it: a move is a copy then; a copy in and a download
//   next to such an entry write to the file's staging name (its own) and
//   move into place only what they checked, and what a failure leaves there
//   is all they remove.
//
// Model thread only, like the model that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cache_file_names.h"
#include "model/content_cache_steps.h"
#include "platform/file_type.h"
#include "platform/records.h"

namespace qv {

class model;

// The cache file name of the content `hash` of a file named `name`.
std::string content_cache_name(const content_hash& hash, const std::string& name);

// content_dir + "/" + content_cache_name(hash, name).
std::string content_cache_path(const std::string& content_dir, const content_hash& hash, const std::string& name);

// What a look found of a cache file: its size (-1 when missing), and its MD5
// in hex when asked for (empty when missing).
struct cache_file_look {
    long size = -1;
    std::string md5;
};

class content_cache {
public:
    using step = std::function<void(model&, const cache_hold&)>;
    using then_function = std::function<void(model&)>;
    using written_function = std::function<void(model&, bool)>;
    // A move's completion: whether the file is at its new name, and whether
    // it was copied there (another entry still names the old one).
    using moved_function = std::function<void(model&, bool done, bool copied)>;
    using contents = std::vector<std::pair<content_hash, std::string>>;

    content_cache(model& owner, std::string dir);

    // ---- names ---------------------------------------------------------------
    const std::string& dir() const { return dir_; }
    std::string path(const content_hash& hash, const std::string& name) const {
        return content_cache_path(dir_, hash, name);
    }
    // The name a write of the cache file `path` goes to before it is checked
    // and moved into place: only a step holding `path` writes it. No cache
    // file is named so (a cache extension holds no point).
    static std::string staging_path(const std::string& path) { return path + ".part"; }
    // True when a downloaded entry other than the file `except` names `path`.
    bool named_by_other(const std::string& path, int except) const;

    // ---- the queue of steps (content_cache_steps.h) ---------------------------
    // Starts `s` now, or once no other step holds or waits for one of its paths.
    void run(std::vector<std::string> paths, step s);
    // The running step also holds `path`, when no step holds or waits for it.
    bool take_also(const cache_hold& hold, const std::string& path) { return steps_.take_also(hold, path); }
    // Once per step; the steps waiting for its paths may start.
    void end(const cache_hold& hold) { steps_.end(hold); }
    // Forgets every step and accepted download: the tree they belong to went.
    void forget_tree();
    size_t waiting() const { return steps_.waiting(); }

    // ---- writes, each within a step that holds its paths ------------------------
    void remove(const std::string& path, then_function then);
    // The file an entry names goes with it to its new name `to`; when another
    // downloaded entry than `moving` still names `from`, it is copied.
    void move(int moving, const std::string& from, const std::string& to, moved_function then);
    // A file a move left for the entries that still named it goes once none
    // does any more (the last of them went), in a step of its own.
    void release(const std::string& path);
    // A fetched file that holds another content than its name's goes to the
    // name of what it holds, replacing a file there.
    void move_fetched(const std::string& from, const std::string& to, written_function then);
    // A local file (an upload's, of `size` bytes) as the cache file of the
    // content `hash` of the file `file` named `name`. Nothing is copied when
    // another downloaded entry names that cache file and it is whole (of
    // `size` bytes). Otherwise the copy goes to the staging name, digested as
    // it is written, and moves into place only when its MD5 is that hash (the
    // local file may have changed since the store read it); a copy of other
    // bytes is removed. Within a step that holds the cache file.
    enum class copied_in { kept, failed, other_bytes };
    void copy_in(int file, const std::string& local_path, const content_hash& hash, const std::string& name,
                 uint64_t size, std::function<void(model&, copied_in)> then);
    // The MD5 in hex of a cache file, empty when it is missing; `then` while
    // the tree is the same.
    void digest(const std::string& path, std::function<void(model&, std::string)> then);

    // ---- reads, answered on the IO thread ---------------------------------------
    void size(const std::string& path, std::function<void(long)> done);
    // The sizes of the files, and the MD5s of those `digested` marks; one
    // answer on the IO thread once all came, with the looks in order.
    void look(const std::vector<std::string>& paths, const std::vector<bool>& digested,
              std::function<void(std::vector<cache_file_look>)> done);
    // The platform's own thumbnail of a cache file; false when it has none to give.
    bool platform_thumbnail(const std::string& path, FileType type, std::function<void(std::vector<uint8_t>)> done);
    // A thumbnail made from the image in a cache file, empty when none could be.
    void image_thumbnail(const std::string& path, std::function<void(std::vector<uint8_t>)> done);
    // Copies cache files to destination/relative_names[i]; the names that failed.
    void copy_out(const std::string& destination, const std::vector<std::string>& relative_names,
                  const std::vector<std::string>& sources, std::function<void(std::vector<std::string>)> done);
    // done(type, cache path) of the file on the GUI thread; nothing for a file
    // that is not in the tree. A downloaded file's cache file is looked at in
    // a step of its own, after every write queued before it: one found
    // missing or of another size makes its files remote and hands out no path.
    void file_path(int file, std::function<void(FileType, std::string)> done);
    // Makes the cache folder.
    void make_folder(std::function<void(bool)> done);

    // ---- what the tree shows of the cache ---------------------------------------
    // The cache files of those contents and names were found missing: every
    // downloaded file of content that names one is made remote (and logged).
    // Returns those files; the caller commits.
    std::vector<int> missing(const contents& gone);

    // ---- the accepted large downloads -----------------------------------------
    // A cache file whose content was checked against its large object by its
    // size (a large object's hash is no MD5 of its content): saves trust it.
    // Kept with what is known of large objects (large_objects_file.h).
    bool large_download_accepted(const std::string& path) const { return accepted_.count(path) != 0; }
    void accept_large_download(const std::string& path);
    std::vector<std::string> accepted_downloads() const { return {accepted_.begin(), accepted_.end()}; }
    // What an earlier session accepted.
    void restore_accepted(const std::vector<std::string>& paths) { accepted_.insert(paths.begin(), paths.end()); }
    // True once the accepted ones changed since the last call.
    bool take_accepted_changed() { return std::exchange(accepted_changed_, false); }

    // ---- sign-out --------------------------------------------------------------
    // Clears the cache folder and the user's local files (the snapshot named
    // `snapshot_stem`); `done` on the model thread, whatever became of them.
    void clear_at_sign_out(const std::string& user, const std::string& snapshot_stem, then_function done);

private:
    void write_file(bool copy, const std::string& from, const std::string& to, written_function then);
    // copy_in's copy to the staging name of `to`, then the check and the move.
    void copy_in_staged(const std::string& local_path, const content_hash& hash, const std::string& to,
                        std::function<void(model&, copied_in)> then);
    void staged_copy_digested(const std::string& staged, const content_hash& hash, const std::string& to,
                              const std::string& md5, std::function<void(model&, copied_in)> then);
    // file_path's step, holding the file's cache file `found`.
    void file_path_held(int file, const std::string& found, const cache_hold& hold,
                        std::function<void(FileType, std::string)> done);

    model& owner_;
    const std::string dir_;
    content_cache_steps steps_;
    std::unordered_set<std::string> accepted_;
    bool accepted_changed_ = false;
};

}  // namespace qv
