#include "model/folder_refresh.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/listing_pages.h"
#include "model/listing_registry.h"
#include "model/sign_in_listing.h"

namespace qv {

void folder_refresh::start(model_context ctx, int folder, std::shared_ptr<sign_in_listing> sign_in) {
    directory* tree = ctx.tree();
    if (!tree || folder < 0 || folder >= tree->folder_count()) return;
    ctx.log(__FILE__, __LINE__, "fetch start");
    if (sign_in) ctx.listings().set_sign_in_due(static_cast<bool>(ctx.object_session()));
    if (!ctx.object_session()) return;
    std::shared_ptr<folder_refresh> self(new folder_refresh(std::move(sign_in)));
    listing_pages::start(ctx, folder, listing_pages::scope::folder,
                         [self](model_context c, folder_listing& listing, bool complete, int status) {
                             self->listed(c, listing, complete, status);
                         });
}

void folder_refresh::again_if_failed(model_context ctx, int folder) {
    auto sign_in = ctx.listings().take_failure(folder, ctx.tree_epoch());
    if (sign_in) start(ctx, folder, std::move(*sign_in));
}

void folder_refresh::listed(model_context ctx, folder_listing& listing, bool complete, int status) {
    if (sign_in_) ctx.listings().set_sign_in_due(false);
    if (!complete) return failed(ctx, listing, status);
    ctx.listings().succeeded(listing.folder);
    if (listing.entries.empty() && !sign_in_) return;
    if (!sign_in_) return merge(ctx, listing, nullptr);
    // The sizes and hashes then take each entry's file from the names' merge
    // rather than looking its names up a second time.
    listed_files resolved;
    sign_in_->resume_interrupted(ctx, listing.entries, resolved);
    merge(ctx, listing, &resolved);
}

void folder_refresh::failed(model_context ctx, const folder_listing& listing, int status) {
    ctx.log(__FILE__, __LINE__,
            "Listing of the folder \"" + listing.path + "\" failed (status " + std::to_string(status) + ")", error);
    ctx.listings().failed(listing.folder, ctx.tree_epoch(), sign_in_);
    if (sign_in_) sign_in_->resume_downloads_without_listing(ctx);
    auto listener = ctx.find_listener(listing.folder);
    if (!listener) return;
    ctx.post_to_gui([listener] { listener->on_folder_listing_failed(); });
}

void folder_refresh::merge(model_context ctx, folder_listing& listing, listed_files* resolved) {
    // Keeps every entry in its place, so resolved still lines up with them.
    ctx.keep_large_objects(listing);
    std::vector<int> changed = resolved && listing.path.empty()
                                   ? ctx.tree()->update_resolved_paths(listing.entries, *resolved)
                                   : ctx.tree()->update_paths(listing.entries, listing.path);
    // Let the listing go before the snapshot is made: the two together would
    // be the sign-in's peak.
    listing.release();
    if (resolved) *resolved = listed_files();
    tree_change change;
    if (sign_in_) {
        // The sign-in merge may have removed files and hidden folders
        // anywhere: every listened folder gets its listing again.
        change.all_listings();
    } else {
        if (std::find(changed.begin(), changed.end(), listing.folder) == changed.end())
            changed.push_back(listing.folder);
        change.folders_changed(std::move(changed));
    }
    ctx.commit(change.saved());
    ctx.log(__FILE__, __LINE__, "processed");
}

}  // namespace qv
