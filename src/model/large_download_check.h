// The check of a large object's download (started by a download whose reply marked a large object): its
// content has no MD5 of its hash, so the cache file the download wrote is
// sized, and the file is downloaded only when it is whole; a short one is
// removed and the file is remote again. A whole one's cache file is trusted
// by its size from then on, and the object counts as large for the session.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread under the download's cache hold, which it ends.
#pragma once

#include <string>

#include "model/content_cache.h"
#include "model/model_context.h"
#include "platform/records.h"

namespace qv {

class large_download_check {
public:
    static void start(model_context ctx, int file, const content_hash& hash, const cache_hold& hold);

private:
    large_download_check(int file, const content_hash& hash, std::string target, const cache_hold& hold);
    void sized(model_context ctx, long size) const;

    const int file_;
    const content_hash hash_;
    const std::string target_;  // the cache file the download wrote
    const cache_hold hold_;
};

}  // namespace qv
