#include "model/listing_pages.h"

#include <algorithm>
#include <utility>

#include "model/listing_registry.h"
#include "net/openstack_session.h"

namespace qv {

namespace {

// Tries of one page after its first failure, and the longest pause a store's
// Retry-After may ask for.
constexpr int max_listing_tries = 3;
constexpr int max_retry_after_s = 30;

}  // namespace

listing_pages::listing_pages(int folder, std::string path, scope scope, done_function done)
    : scope_(scope), strip_(path.empty() ? 0 : path.size() + 1), done_(std::move(done)) {
    listing_.folder = folder;
    listing_.path = std::move(path);
}

void listing_pages::start(model_context ctx, int folder, scope scope, done_function done) {
    std::shared_ptr<listing_pages> self(
        new listing_pages(folder, ctx.tree()->path_from_dir(folder), scope, std::move(done)));
    if (!ctx.object_session()) return self->end(ctx, false, 0);
    self->cancel_rounds_ = ctx.cancel_rounds();
    self->request_page(ctx, self->marker_);
}

void listing_pages::request_page(model_context ctx, const std::string& marker) {
    // A folder listing names the folder's own objects (by path); a subtree
    // listing every name below it (by prefix).
    const bool subtree = scope_ == scope::subtree;
    const std::string prefix = subtree && strip_ ? listing_.path + "/" : "";
    const uint64_t sequence = ++sequence_;
    auto self = shared_from_this();
    ctx.start_net_op(model::guard::tree, [&](const model::pending_op& op) {
        request_id_ = op.id();
        return ctx.object_session()->list_reply(
            openstack::recursive, prefix, ctx.listing_page_limit(), {marker, ""}, subtree ? "" : listing_.path,
            openstack::fast, [op, self, sequence](openstack::listing_reply reply) {
                // Here on the thread that delivers replies (in the program
                // the GUI thread, which must not be kept busy): the page is
                // read on the model thread.
                auto held = std::make_shared<openstack::listing_reply>(std::move(reply));
                op.finish([self, sequence, held](model& m) { self->page_answered(m, sequence, std::move(*held)); });
            });
    });
}

bool listing_pages::ask_ahead(model_context ctx, const openstack::listing_reply& reply) {
    if (reply.status != 200 || !ctx.object_session()) return false;
    const json::range raw = openstack::last_object_name(reply.body.c_str(), reply.body.size());
    if (raw.first == 0) return false;
    std::string next = listed_name(std::string_view(reply.body).substr(raw.first, raw.second - raw.first));
    // A page that does not move past its marker ends the listing.
    if (next.empty() || (!marker_.empty() && next <= marker_)) return false;
    request_page(ctx, next);
    ahead_marker_ = std::move(next);
    return true;
}

void listing_pages::page_answered(model_context ctx, uint64_t sequence, openstack::listing_reply reply) {
    if (sequence != sequence_) return;
    // A page that Cancel All cancelled answers status 0, as a network
    // failure does; it ends the listing instead of being asked for again.
    if (cancelled(ctx)) return end(ctx, false, reply.status);
    const bool ahead = ask_ahead(ctx, reply);
    listing_page page = read_listing_page(std::move(reply), strip_);
    // Only an empty page ends the listing: a store may serve fewer entries
    // than the limit asked for (it caps it at a maximum of its own).
    const bool full = page.ok && page.entries > 0;
    // The store lists names in ascending byte order from the marker on: a
    // full page whose last name does not move past the marker would repeat
    // itself forever, and the listing then counts as failed.
    const bool stuck = full && (page.last_name.empty() || (!marker_.empty() && page.last_name <= marker_));
    // A refused token has been renewed by the session already: asking again
    // with it would only be refused again.
    const bool refused = page.status == 401;
    const bool goes_on = full && !stuck && ctx.object_session();
    const bool asked_already = ahead && goes_on && page.last_name == ahead_marker_;
    ahead_marker_.clear();
    if (ahead && !asked_already) {
        // The page went otherwise than its end told: the listing goes on as
        // if nothing had been sent ahead, and that answer is not its own.
        ctx.cancel_net_op(request_id_);
        ++sequence_;
    }
    if (!page.ok && !refused && tries_ < max_listing_tries && ctx.object_session()) return retry_page(ctx, page);
    if (page.ok && !stuck) {
        listing_.append(page);
        tries_ = 0;
    }
    if (!goes_on) return end(ctx, page.ok && !full, page.status);
    marker_ = page.last_name;
    if (!asked_already) request_page(ctx, marker_);
}

void listing_pages::retry_page(model_context ctx, const listing_page& page) {
    ++tries_;
    int pause = ctx.listing_retry_pause_ms() << (tries_ - 1);
    if (page.retry_after >= 0) pause = std::max(pause, std::min(page.retry_after, max_retry_after_s) * 1000);
    const model::pending_op op = ctx.begin_local_op(model::guard::tree);
    ctx.platform().wait(pause, [op, self = shared_from_this(), status = page.status] {
        op.finish([self, status](model& m) { self->pause_ended(m, status); });
    });
}

void listing_pages::pause_ended(model_context ctx, int status) {
    // The pause holds no request that Cancel All could cancel.
    if (cancelled(ctx)) return end(ctx, false, status);
    if (ctx.object_session()) request_page(ctx, marker_);
}

bool listing_pages::cancelled(model_context ctx) {
    if (ctx.cancel_rounds() == cancel_rounds_) return false;
    ctx.log(__FILE__, __LINE__, "Listing of \"" + listing_.path + "\" cancelled");
    return true;
}

void listing_pages::end(model_context ctx, bool complete, int status) {
    ctx.log(__FILE__, __LINE__, "fetch end");
    done_(ctx, listing_, complete, status);
}

void list_subtree(model_context ctx, int folder, subtree_taken taken) {
    listing_pages::start(ctx, folder, listing_pages::scope::subtree,
                         [taken = std::move(taken)](model_context c, folder_listing& listing, bool complete, int) {
                             taken(c, listing, complete);
                         });
}

}  // namespace qv
