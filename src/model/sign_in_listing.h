// The sign-in chain after the success report: the JSON listing of the whole
// container (folder_refresh of the root), merged into the tree twice over
// (the names, which add, revive and remove files, then the sizes and hashes,
// as the root's listing), and the downloads and deletes an earlier run left
// unfinished started again. The container is read once: the root's listing
// is the same request as the sign-in's.
//
// A failed listing leaves the tree alone but still starts again the
// downloads the loaded tree showed running: a file must not stay downloading
// with no download behind it. Opening the root lists it again as the
// sign-in's listing, which then resumes the rest.
//
// Threads: model thread. Held by its listing while that runs, and by the
// listing registry while its failure is remembered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "directory.h"
#include "model/model_context.h"
#include "packed_listing.h"

namespace qv {

class sign_in_listing : public std::enable_shared_from_this<sign_in_listing> {
public:
    // What the loaded tree left unfinished, taken before anything else could
    // start a transfer; interrupted uploads are given up right then. Needs a
    // tree.
    static std::shared_ptr<sign_in_listing> take_interrupted_transfers(model_context ctx);
    // Starts the listing of the root.
    void start(model_context ctx);

    // The sign-in merge of the listed names and the restart of what the
    // loaded tree left unfinished; the caller merges sizes and hashes next,
    // helped by resolved (directory::hide_removed_files_and_folders).
    void resume_interrupted(model_context ctx, const packed_listing& names, listed_files& resolved);
    // The listing failed: the downloads the loaded tree showed running start
    // again all the same, and only once.
    void resume_downloads_without_listing(model_context ctx);

private:
    std::vector<int> downloading_;
    std::vector<int> deleting_;
    std::vector<int> given_up_;  // uploads given up when the tree was loaded
    // Every file's state when the tree was loaded, by id: what changes
    // meanwhile (a delete, an upload, a rename) is newer than the listing.
    std::vector<uint8_t> loaded_states_;
};

}  // namespace qv
