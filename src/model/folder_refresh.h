// A fresh listing of one folder merged into the tree (model::load_fresh_folder),
// and the sign-in's listing of the whole container, which is the root's:
// the pages read by listing_pages, then merged once every page succeeded. A
// failed listing leaves the tree alone, since a partial one would take every
// file after it for removed; it is logged, the folder's listener is told,
// and the folder is remembered (listing_registry) so that opening it lists it
// again. At sign-in even an empty listing is the container's whole content
// (emptied from elsewhere) and is merged.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by its listing's completions.
#pragma once

#include <memory>

#include "model/folder_listing.h"
#include "model/model_context.h"

namespace qv {

class sign_in_listing;

class folder_refresh : public std::enable_shared_from_this<folder_refresh> {
public:
    // Lists the folder (nothing for one the tree does not hold); with
    // `sign_in` (the root only) as the sign-in's listing, which is due from
    // here until it has been merged or has failed.
    static void start(model_context ctx, int folder, std::shared_ptr<sign_in_listing> sign_in);
    // Lists the folder again when its last listing in this tree failed, the
    // sign-in's listing again when that was it.
    static void again_if_failed(model_context ctx, int folder);

private:
    explicit folder_refresh(std::shared_ptr<sign_in_listing> sign_in) : sign_in_(std::move(sign_in)) {}
    void listed(model_context ctx, folder_listing& listing, bool complete, int status);
    void failed(model_context ctx, const folder_listing& listing, int status);
    // resolved: what the sign-in merge found each entry to be, or none.
    void merge(model_context ctx, folder_listing& listing, listed_files* resolved);

    const std::shared_ptr<sign_in_listing> sign_in_;
};

}  // namespace qv
