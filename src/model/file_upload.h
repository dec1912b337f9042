// One file's upload: the file `name` in a folder (made, or reused unless a
// transfer, a delete or a rename runs for it) becomes uploading and shows at
// once; the store's answer sets its state. A failed upload of a file the
// store already held gives it back its earlier state, size, hash and
// thumbnail; a new file stays as failed. On success the local file is copied
// into the content cache, in turn with the other steps on that cache file,
// so that it counts as downloaded without a second transfer; only a copy
// whose MD5 is the hash the store answered is kept, since the local file may
// have changed after the store read it, and none is made when another
// downloaded file of that content already has its cache file whole
// (content_cache::copy_in).
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/content_cache.h"
#include "model/model_context.h"

namespace qv {

class file_upload : public std::enable_shared_from_this<file_upload> {
public:
    // Nothing for an unknown folder, a name the store cannot hold or a file
    // that is busy; without a session the file only shows as uploading.
    static void start(model_context ctx, int folder, const std::string& name, const std::string& local_path,
                      std::vector<uint8_t> thumbnail);

private:
    file_upload(std::string local_path, std::string name, bool thumbnail_given);
    // True when the file may be uploaded; keeps what the store held of it.
    bool take_file(model_context ctx, int folder);
    void send(model_context ctx, std::vector<uint8_t> thumbnail);
    void sent(model_context ctx, int status, long long size, const content_hash& hash);
    void copy_into_cache(model_context ctx, const content_hash& hash);
    void cache_turn_came(model_context ctx, const cache_hold& hold, const content_hash& hash);
    // A copy that holds other bytes than the store is gone; the file stays remote.
    void cache_copy_made(model_context ctx, const cache_hold& hold, const content_hash& hash,
                         content_cache::copied_in result);
    void copied_into_cache(model_context ctx, const content_hash& hash);
    // Without a copy, the files that name a cache file found missing become
    // remote (a copy never takes one that is there).
    void cache_copy_failed(model_context ctx, const content_hash& hash);
    void cache_file_missing(model_context ctx, const content_hash& hash);

    int file_ = -1;
    const std::string local_path_;
    const std::string name_;
    const bool thumbnail_given_;
    // The file as it was when the store already held it (listed as remote,
    // failed or downloaded), so that a failed re-upload can give it back.
    bool held_ = false;
    FileState state_ = FileState::remote;
    uint64_t size_ = 0;
    content_hash hash_{0, 0};
    std::vector<uint8_t> thumbnail_;
    uint64_t uploaded_size_ = 0;  // what the store answered it took
};

}  // namespace qv
