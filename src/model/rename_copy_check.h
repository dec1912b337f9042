// What the new entry of a file's move holds once the store has copied the
// object (file_move.h) and answered with the copy's etag.
//
// A plain object's copy has the MD5 the tree knew: another one means that
// another tool replaced the object since it was listed, and the entry takes
// the copy's hash and is remote. A large object's copy says nothing of the
// kind, as each store copies one differently: as a new manifest again (an
// etag of no content, or the source's own), which is the same large object
// under the new name, waiting for its first listing (large_objects.h); or as
// a plain object of the content, named by the content's MD5. A downloaded
// entry's cache file is checked against that MD5: the same content moves to
// the copy's cache name and stays downloaded; other content (a replacement)
// leaves the entry remote.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread; the cache file is looked at and moved in a step of the
// content cache (content_cache.h). Another downloaded entry that still names
// the cache file (a twin of the same content, or the old entry until its
// object is deleted) keeps it: the move is a copy then.
//
// A new entry that takes another content takes its size too, from the
// store's HEAD of the new name: a download of the content then ends with the
// size it has. A downloaded entry renamed to a name of another cache
// extension (a.txt to a.bin) has its cache file carried to the new name, and
// is downloaded again once it is there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/content_cache.h"
#include "model/model_context.h"

namespace qv {

class rename_copy_check : public std::enable_shared_from_this<rename_copy_check> {
public:
    // `copy`: the etag of the copy, (0, 0) when the store gave none. `then`
    // runs once, on the model thread, while the tree is the same (at once
    // when nothing is looked at or asked).
    // `left` names the cache file the check left for other entries that
    // still named it (the move was a copy), empty when it left none.
    using then_function = std::function<void(model&, const std::string& left)>;
    static void start(model_context ctx, int old_file, int new_file, content_hash copy, then_function then);

private:
    rename_copy_check(int file, content_hash held, content_hash copy, FileState state, std::string from,
                      std::string to, then_function then);
    // `other`: the entry holds the copy's content (take_copied_content).
    void no_file_looked_at(model_context ctx, bool other);
    // `check`: the cache file is digested first, and must hold the copy.
    void turn_came(model_context ctx, const cache_hold& hold, bool check);
    void digested(model_context ctx, const cache_hold& hold, const std::string& md5);
    void move(model_context ctx, const cache_hold& hold);
    void moved(model_context ctx, const cache_hold& hold, bool moved, bool copied);
    // Still the entry, its content and its state that were checked.
    bool same(model_context ctx) const;
    // The cache file does not hold the copy's content (or is gone, or no
    // longer the entry's): the entry takes the copy's content, remote.
    void unchecked(model_context ctx, const cache_hold& hold);
    // The entry takes the copy's hash, remote, and the size the store gives
    // for the object under the new name (HEAD); `then` once it answered.
    void take_copied_content(model_context ctx);
    void end(model_context ctx, const cache_hold& hold);

    const int file_;
    const content_hash held_;  // the hash the new entry had
    const content_hash copy_;  // the content it holds once checked
    const FileState state_;    // its state when the check began
    const std::string from_;   // the old entry's cache file
    const std::string to_;     // the new entry's cache name
    const then_function then_;
    std::string left_;
};

}  // namespace qv
