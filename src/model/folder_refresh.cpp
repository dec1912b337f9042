/*
 * A refresh runs from start through the page reader to listed, which either merges the result into
 * the tree or passes listing_failed a closure that starts over. again_if_failed later takes that
 * closure back and runs it with the context of that moment.
 */
#include "model/folder_refresh.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/listing_pages.h"

namespace qv {

void folder_refresh::start(model_context ctx, int folder) {
    if (!ctx.valid_folder(folder)) return;
    ctx.log(__FILE__, __LINE__, "fetch start");
    if (!ctx.object_session()) return;
    // The callback's copy of self keeps the object alive once start has returned.
    std::shared_ptr<folder_refresh> self(new folder_refresh());
    listing_pages::start(ctx, folder, listing_pages::scope::folder,
                         [self](model_context c, folder_listing& listing, bool complete, int status) {
                             self->listed(c, listing, complete, status);
                         });
}

void folder_refresh::again_if_failed(model_context ctx, int folder) {
    if (auto again = ctx.take_listing_failure(folder)) again(ctx);
}

void folder_refresh::listed(model_context ctx, folder_listing& listing, bool complete, int status) {
    if (!complete) {
        // Copied out because the closure outlives the listing reference.
        const int folder = listing.folder;
        return listing_failed(ctx, listing, status, [folder](model_context c) { start(c, folder); });
    }
    ctx.listing_succeeded(listing.folder);
    // A complete listing without entries still counts as a success, but the tree stays as it is
    // and nothing is committed.
    if (!listing.entries.empty()) merge(ctx, listing);
}

void folder_refresh::merge(model_context ctx, folder_listing& listing) {
    // Comes before the merge so that large objects keep their sizes and downloads, as the listing
    // gives their manifests.
    ctx.keep_large_objects(listing);
    ctx.tree()->update_paths(listing.entries, listing.path);
    // Let the listing go before the snapshot is made: the two together would
    // be a large folder's peak.
    listing.release();
    // The listed folder gets its listing again whatever the merge changed,
    // after the folders it changed.
    ctx.commit(tree_change().folders_changed({listing.folder}));
    ctx.log(__FILE__, __LINE__, "processed");
}

void listing_failed(model_context ctx, const folder_listing& listing, int status, listing_registry::list_again again) {
    ctx.log(__FILE__, __LINE__,
            "Listing of the folder \"" + listing.path + "\" failed (status " + std::to_string(status) + ")", error);
    // Remembered before the listener is looked up, so a folder without one can be listed again
    // too.
    ctx.listing_failed(listing.folder, std::move(again));
    auto listener = ctx.find_listener(listing.folder);
    if (!listener) return;
    ctx.post_to_gui([listener] { listener->on_folder_listing_failed(); });
}

}  // namespace qv
