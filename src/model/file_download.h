// One file's download into the content cache, under the file's cache path in
// the content cache's queue of steps (content_cache.h), so that nothing else
// writes, moves or reads that file meanwhile. The file is downloading while
// it runs; the store's answer makes it downloaded or remote again.
//
// A download that waited for its turn finds the file as it is then: no
// longer downloading (cancelled, deleted) ends it, another content listed
// meanwhile is fetched under its own name. While another downloaded entry
// names the cache file, the download goes to its staging name: only what
// came whole moves into place, and a failure removes only what it wrote
// there. A content the store reports with
// another hash than the tree knew moves to its own name before the file is
// downloaded; what a failure leaves is kept only as the start of a resume.
// A large object's download is checked by its size (large_download_check).
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by its turn in the cache queue and then by the
// completions of its requests. Its cache hold ends once, in end() or in the
// size check it hands over to.
#pragma once

#include <memory>
#include <string>

#include "model/content_cache.h"
#include "model/model_context.h"

namespace qv {

class file_download : public std::enable_shared_from_this<file_download> {
public:
    // Nothing for an unknown file or without a session.
    static void start(model_context ctx, int file);

private:
    file_download(int file, const content_hash& hash, std::string target);
    void turn_came(model_context ctx, const cache_hold& hold);
    void fetch(model_context ctx);
    void fetched(model_context ctx, int status, long long size, content_hash reported, bool large);
    // The content was fetched into the file named by the hash the tree knew,
    // while the store reported another one.
    void move_to_reported_name(model_context ctx);
    void moved(model_context ctx, bool moved);
    // Another step holds the reported content's name: what came is dropped
    // and fetched again after that step.
    void dropped_for_later(model_context ctx);
    void removed_unkept(model_context ctx);
    // Still the file and the content that moves to the content's name.
    bool still_downloading(model_context ctx) const;
    void keep_failed_part(model_context ctx, long long expected);
    void failed_part_sized(model_context ctx, long size, long long expected);
    void end(model_context ctx);

    const int file_;
    const content_hash hash_;   // the content the tree knew at the start
    const std::string target_;  // its cache file
    std::string written_;       // what the download writes: target_, or its staging name
    cache_hold hold_;
    bool known_large_ = false;  // known as a large object when it was asked for
    content_hash reported_{0, 0};
};

}  // namespace qv
