// The sign-in chain after the success report: the JSON listing of the whole
// container (the root's, page by page through listing_pages), merged into the
// tree once every page came, twice over
// (the names, which add, revive and remove files, then the sizes and hashes,
// as the root's listing), and the downloads and deletes an earlier run left
// unfinished started again. The container is read once: the root's listing
// is the same request as the sign-in's.
//
// From the success report until the listing has been merged or has failed,
// the sign-in's listing is due (model::sign_in_listing_due); this operation
// alone says so. At sign-in even an empty listing is the container's whole
// content (emptied from elsewhere) and is merged.
//
// A failed listing leaves the tree alone but still starts again the
// downloads the loaded tree showed running: a file must not stay downloading
// with no download behind it. Opening the root lists it again as the
// sign-in's listing, which then resumes the rest.
//
// Threads: model thread. Held by its listing while that runs, and by the
// listing registry's way to list the root again while its failure is
// remembered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "directory.h"
#include "model/folder_listing.h"
#include "model/model_context.h"
#include "packed_listing.h"

namespace qv {

class sign_in_listing : public std::enable_shared_from_this<sign_in_listing> {
public:
    // What the loaded tree left unfinished, taken before anything else could
    // start a transfer; interrupted uploads are given up right then. Needs a
    // tree.
    static std::shared_ptr<sign_in_listing> take_interrupted_transfers(model_context ctx);
    // The listing is due from now on: set before the success is told, since
    // the root's first listener may ask before the listing has started.
    void announce(model_context ctx);
    // Starts the listing of the root (nothing without a tree or a session,
    // and the listing is no longer due without a session).
    void start(model_context ctx);

private:
    void listed(model_context ctx, folder_listing& listing, bool complete, int status);
    // The sign-in merge of the listed names and the restart of what the
    // loaded tree left unfinished; merge() merges sizes and hashes next,
    // helped by resolved (directory::hide_removed_files_and_folders).
    void resume_interrupted(model_context ctx, const packed_listing& names, listed_files& resolved);
    void merge(model_context ctx, folder_listing& listing, listed_files& resolved);
    // The listing failed: the downloads the loaded tree showed running start
    // again all the same, and only once.
    void resume_downloads_without_listing(model_context ctx);

    std::vector<int> downloading_;
    std::vector<int> deleting_;
    // Every file's state when the tree was loaded, by id: what changes
    // meanwhile (a delete, an upload, a rename) is newer than the listing.
    std::vector<uint8_t> loaded_states_;
};

}  // namespace qv
