// A fresh listing of one folder merged into the tree (model::load_fresh_folder):
// the pages read by listing_pages, then merged once every page succeeded. A
// failed listing leaves the tree alone, since a partial one would take every
// file after it for removed; it is logged, the folder's listener is told,
// and the folder is remembered (listing_registry) so that opening it lists it
// again. The sign-in's listing of the whole container is an operation of its
// own (sign_in_listing).
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by its listing's completions.
#pragma once

#include <memory>

#include "model/folder_listing.h"
#include "model/listing_registry.h"
#include "model/model_context.h"

namespace qv {

class folder_refresh : public std::enable_shared_from_this<folder_refresh> {
public:
    // Lists the folder; nothing for one the tree does not hold or without a
    // session.
    static void start(model_context ctx, int folder);
    // Lists the folder again when its last listing in this tree failed, the
    // sign-in's listing again when that was it.
    static void again_if_failed(model_context ctx, int folder);

private:
    folder_refresh() = default;
    void listed(model_context ctx, folder_listing& listing, bool complete, int status);
    void merge(model_context ctx, folder_listing& listing);
};

// A listing that did not complete: logged, remembered with how to list the
// folder again, and told to the folder's listener.
void listing_failed(model_context ctx, const folder_listing& listing, int status, listing_registry::list_again again);

}  // namespace qv
