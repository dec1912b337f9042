// Opens the signed-in user's local cache: makes the content-cache folder,
// then reads the user's tree snapshot piece by piece and installs the tree it
// holds, or a new empty tree when the snapshot is missing, damaged or of an
// older layout; the installed tree counts as saved. The sign-in chain runs it
// after the account-service sign-in; model::read_or_create_local_cache is it.
//
// A newer sign-in or a sign-out meanwhile supersedes it: it then installs
// nothing and reports false.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completions of its two file operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "model/model_context.h"

namespace qv {

class directory;

class local_cache_open : public std::enable_shared_from_this<local_cache_open> {
public:
    // done(true) once a tree is installed; done(false) when the folder could
    // not be made (a tree already there stays) or it was superseded. On the
    // model thread, once.
    using done_function = std::function<void(model_context, bool)>;
    static void start(model_context ctx, done_function done);

private:
    local_cache_open(uint64_t serial, done_function done);
    void folder_made(model_context ctx, bool made);
    void snapshot_read(model_context ctx, std::unique_ptr<directory> tree);
    bool superseded(model_context ctx) const { return serial_ != ctx.signed_in().serial(); }

    const uint64_t serial_;  // of the sign-in it opens the cache for
    const done_function done_;
};

}  // namespace qv
