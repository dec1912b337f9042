// The check of a large object's download (started by a download whose reply marked a large object): its
// content has no MD5 of its hash, so the cache file the download wrote is
// sized, and the file is downloaded only when it is whole; a short one is
// removed and the file is remote again. A whole one's cache file is trusted
// by its size from then on, and the object counts as large for the session.
// A download written to the staging name (content_cache.h) moves into place
// once found whole; a short one there is all that is removed.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread under the download's cache hold, which it ends.
#pragma once

#include <memory>
#include <string>

#include "model/content_cache.h"
#include "model/model_context.h"
#include "platform/records.h"

namespace qv {

class large_download_check : public std::enable_shared_from_this<large_download_check> {
public:
    // `fetched`: the file the download wrote, the cache file or its staging name.
    static void start(model_context ctx, int file, const content_hash& hash, const cache_hold& hold,
                      const std::string& fetched);

private:
    large_download_check(int file, const content_hash& hash, std::string target, std::string fetched,
                         const cache_hold& hold);
    void sized(model_context ctx, long size) const;
    // The whole download is the file's cache file now.
    void in_place(model_context ctx, long size) const;
    // The file is remote again (logged with `why`) and what came is removed.
    void not_kept(model_context ctx, const std::string& why) const;
    bool still_downloading(model_context ctx) const;

    const int file_;
    const content_hash hash_;
    const std::string target_;   // the file's cache file
    const std::string fetched_;  // what the download wrote
    const cache_hold hold_;
};

}  // namespace qv
