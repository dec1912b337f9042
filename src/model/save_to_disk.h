// Save to disk (model::save_all): the files of a selection written into a
// folder the user picked, each under its path from the root: the downloaded
// ones copied from the content cache, the empty ones (remote or downloaded,
// as an upload of nothing ends) written empty once the store tells they hold
// nothing; one listed empty that holds content is never written empty. Its
// steps: the files of 0 bytes are asked about (large_object_probe); the
// cache file of each downloaded one is looked at (sized, and digested unless
// a download accepted it by its size), in turn with the downloads and moves
// of the same files; the ones that may be a large object's are asked about;
// then the copies. Every file the save takes is written or counted and
// logged as unwritten; the count reaches the user in one place, end().
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests and file
// operations; the looks at cache files are answered on the IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/content_cache.h"
#include "model/model_context.h"
#include "platform/records.h"

namespace qv {

class save_to_disk : public std::enable_shared_from_this<save_to_disk> {
public:
    // `unwritten` (may be empty) is called on the GUI thread with how many
    // files were not written, only when some were not.
    static void start(model_context ctx, const std::string& destination, const std::vector<int>& folders,
                      const std::vector<int>& files, std::function<void(int unwritten)> unwritten);

private:
    struct saved_file {
        std::string path;  // from the root of the tree, "/" between the levels; then the local one
        std::string name;
        content_hash hash;
        bool empty = false;  // written as an empty file, from no cache file
        uint64_t size = 0;
        std::string tree_path;  // the path from the root, kept when `path` becomes the local one
        int file = -1;
    };
    // What a cache file was found to hold: its MD5 (empty when it is
    // missing), or for a cache file trusted by its size that size.
    // A cache file looked at by its MD5 is also sized: one of its file's
    // size but not its hash's MD5 may be a large object's, which the store
    // is asked about (unknown: it did not say).
    struct cache_look {
        bool by_size = false;
        bool unknown = false;
        std::string md5;
        long size = 0;
    };

    save_to_disk(std::string destination, std::function<void(int)> told);
    // Once the files of 0 bytes were asked about.
    void select(model_context ctx, const std::vector<int>& selected);
    // Local names for the names a local file system cannot take as they are.
    void name_locally(model_context ctx);
    void look_at_cache_files(model_context ctx);
    void cache_files_held(model_context ctx, const std::vector<size_t>& looked_at,
                          const std::vector<std::string>& sources, const cache_hold& hold);
    // Once every cache file was looked at: the ones that may be a large
    // object's are asked about, then copy().
    void ask_about_cache_files(model_context ctx, const cache_hold& hold);
    void large_object_told(model_context ctx, size_t i, int status, const std::vector<Header>& headers,
                           const cache_hold& hold);
    // Once every cache file of the save was looked at (holding: under
    // `hold`, which lasts until the copies landed).
    void copy(model_context ctx, const cache_hold& hold, bool holding);
    void copied(model_context ctx, const std::vector<std::string>& failed);
    // Once the copies landed: the cache files found to hold another content
    // go, and the save's own files are let go once they are gone; nothing
    // when the tree of `epoch` went.
    static void release(model_context ctx, std::vector<std::string> other_content, const cache_hold& hold,
                        uint64_t epoch);
    void not_written(model_context ctx, const std::string& text, const std::string& path);
    void end(model_context ctx);

    const std::string destination_;
    const std::function<void(int)> told_;
    std::vector<saved_file> kept_;
    std::vector<cache_look> looks_;  // index-aligned with kept_
    size_t heads_waiting_ = 0;
    int unwritten_ = 0;
};

}  // namespace qv
