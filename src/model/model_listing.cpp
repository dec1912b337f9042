// The folder listing: a fresh JSON listing of one folder, read page by page
// and merged into the tree once every page has come.
#include <algorithm>
#include <string>

#include "model/folder_listing.h"
#include "model/model.h"
#include "model/model_context.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// Tries of one page after its first failure, and the longest pause a store's
// Retry-After may ask for.
constexpr int max_listing_tries = 3;
constexpr int max_retry_after_s = 30;

}  // namespace

void model::load_fresh_folder(int folder) { start_listing(folder, nullptr); }

void model::start_listing(int folder, std::shared_ptr<resumption> sign_in) {
    if (!valid_folder(folder)) return;
    auto listing = std::make_shared<folder_listing>();
    listing->folder = folder;
    listing->sign_in = std::move(sign_in);
    listing->path = directory_->path_from_dir(folder);
    log(__FILE__, __LINE__, "fetch start");
    if (!session_) {
        if (listing->sign_in) sign_in_listing_due_ = false;
        return;
    }
    if (listing->sign_in) sign_in_listing_due_ = true;
    request_listing_page(listing);
}

void model::list_subtree(int folder, std::function<void(model&, folder_listing&, bool)> taken) {
    auto listing = std::make_shared<folder_listing>();
    listing->folder = folder;
    listing->taken = std::move(taken);
    listing->path = directory_->path_from_dir(folder);
    request_listing_page(listing);
}

// The store returns at most a limited number of entries per request, so the
// listing asks again from the last name until a page comes back empty (or,
// with a limit of our own, short of it). No limit is sent by default: a store
// refuses one above its operator's maximum, and a page short of an unknown
// maximum does not prove the listing ended.
void model::request_listing_page(const std::shared_ptr<folder_listing>& listing) {
    const size_t strip = listing->path.empty() ? 0 : listing->path.size() + 1;
    // A folder listing names the folder's own objects (by path); a subtree
    // listing every name below it (by prefix).
    const bool subtree = static_cast<bool>(listing->taken);
    const std::string prefix = subtree && strip ? listing->path + "/" : "";
    start_net_op(guard::tree, [&](const pending_op& op) {
        return session_->list(openstack::recursive, prefix, listing_page_limit_, {listing->marker, ""},
                              subtree ? "" : listing->path, openstack::fast,
                              [op, listing, strip](openstack::object_list list) {
                                  auto page = std::make_shared<listing_page>(read_listing_page(list, strip));
                                  op.finish([listing, page](model& m) { m.on_listing_page(listing, *page); });
                              });
    });
}

void model::on_listing_page(const std::shared_ptr<folder_listing>& listing, listing_page& page) {
    const bool full = page.ok && (listing_page_limit_ > 0 ? page.entries >= static_cast<size_t>(listing_page_limit_)
                                                           : page.entries > 0);
    // The store lists names in ascending byte order from the marker on: a
    // full page whose last name does not move past the marker would repeat
    // itself forever, and the listing then counts as failed.
    const bool stuck =
        full && (page.last_name.empty() || (!listing->marker.empty() && page.last_name <= listing->marker));
    // A refused token has been renewed by the session already: asking again
    // with it would only be refused again.
    const bool refused = page.status == 401;
    if (!page.ok && !refused && listing->tries < max_listing_tries && session_)
        return retry_listing_page(listing, page);
    if (page.ok && !stuck) {
        listing->append(page);
        listing->tries = 0;
    }
    if (full && !stuck && session_) {
        listing->marker = page.last_name;
        request_listing_page(listing);
        return;
    }
    log(__FILE__, __LINE__, "fetch end");
    if (listing->sign_in) sign_in_listing_due_ = false;
    if (listing->taken) return listing->taken(*this, *listing, page.ok && !full);
    if (!page.ok || full) return listing_failed(listing, page);
    failed_listings_.erase(listing->folder);
    // Every page succeeded: at sign-in even an empty listing is the
    // container's whole content (emptied from elsewhere), and is merged.
    if (listing->entries.empty() && !listing->sign_in) return;
    if (listing->sign_in) resume_interrupted(*listing->sign_in, listing->entries);
    merge_listing(*listing);
}

void model::retry_listing_page(const std::shared_ptr<folder_listing>& listing, const listing_page& page) {
    ++listing->tries;
    int pause = listing_retry_pause_ms_ << (listing->tries - 1);
    if (page.retry_after >= 0) pause = std::max(pause, std::min(page.retry_after, max_retry_after_s) * 1000);
    const pending_op op = begin_local_op(guard::tree);
    platform_.wait(pause, [op, listing] {
        op.finish([listing](model& m) {
            if (m.session_) m.request_listing_page(listing);
        });
    });
}

void model::listing_failed(const std::shared_ptr<folder_listing>& listing, const listing_page& page) {
    log(__FILE__, __LINE__,
        "Listing of the folder \"" + listing->path + "\" failed (status " + std::to_string(page.status) + ")", error);
    failed_listings_[listing->folder] = {epoch_, listing->sign_in};
    if (listing->sign_in) resume_downloads_without_listing(*listing->sign_in);
    auto listener = find_listener(listing->folder);
    if (!listener) return;
    post_to_gui(ui_callback_, [listener] { listener->on_folder_listing_failed(); });
}

void model::list_again_if_failed(int folder) {
    auto failed = failed_listings_.find(folder);
    if (failed == failed_listings_.end()) return;
    const auto [epoch, sign_in] = failed->second;
    failed_listings_.erase(failed);
    if (epoch == epoch_) start_listing(folder, sign_in);
}

void model::merge_listing(folder_listing& listing) {
    model_context(*this).keep_large_objects(listing);
    std::vector<int> changed = directory_->update_paths(listing.entries, listing.path);
    // Let the listing go before the snapshot is made: the two together would
    // be the sign-in's peak.
    listing.release();
    save();
    if (listing.sign_in) {
        // The sign-in merge may have removed files and hidden folders
        // anywhere: every listened folder gets its listing again.
        notify_refresh_all();
    } else {
        if (std::find(changed.begin(), changed.end(), listing.folder) == changed.end())
            changed.push_back(listing.folder);
        notify_folder_change(changed);
    }
    log(__FILE__, __LINE__, "processed");
}

}  // namespace qv
