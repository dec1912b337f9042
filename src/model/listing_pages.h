// A folder's listing read from the store page by page: the store returns a
// limited number of entries per request, so the listing asks again from the
// last name until a page comes back empty, whatever limit it asked for (a
// store may cap a limit at a maximum of its own and serve fewer, so a short
// page does not prove the listing ended). No limit is sent by default: a
// store refuses one above its operator's maximum. Either the folder's own
// objects (by path) or every name below it (by prefix).
//
// A failed page is asked for again (listing_registry's pause, then twice and
// four times it, or as long as the store's Retry-After asks, up to 30 s),
// three times at most; a page refused for its token is not (the session
// renewed it already and was refused again), and a full page that does not
// move past its marker would repeat for ever: each of those ends the listing
// incomplete. So does a Cancel All (model::cancel_networkoperations) while
// the listing runs, its pauses included: the page it cancelled answers
// status 0 like a network failure, but is not asked for again.
//
// The next page is asked for while this one is read: a page that is not
// empty always has a next one, and its marker (the page's last name) is
// found at the reply's end (last_object_name) before the page is read; the
// read must then give the same last name, or the request sent ahead is given
// up (cancelled, its answer ignored) and the page goes on as it would have
// without it. One request is answered at a time, and each answer is read in
// the model task that receives it: the pages are taken in the order they
// were asked for.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread, held by the completion of its request or its pause. A
// listing of a tree that has gone ends without a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/folder_listing.h"
#include "model/model_context.h"

namespace qv {

class listing_pages : public std::enable_shared_from_this<listing_pages> {
public:
    // complete: every page came and the last one ended the listing; false
    // when a page kept failing or was refused, a page did not move past its
    // marker, the session went, or Cancel All ran. status: the last page's.
    using done_function = std::function<void(model_context, folder_listing&, bool complete, int status)>;
    enum class scope { folder, subtree };

    // Lists `folder` (valid in the context's tree); done on the model thread,
    // once, while the tree is the same. Without a session it ends at once,
    // incomplete.
    static void start(model_context ctx, int folder, scope scope, done_function done);

private:
    listing_pages(int folder, std::string path, scope scope, done_function done);
    void request_page(model_context ctx, const std::string& marker);
    void page_answered(model_context ctx, uint64_t sequence, openstack::listing_reply reply);
    // Asks for the next page from the reply's last name when that alone
    // tells that there is one; true when it did.
    bool ask_ahead(model_context ctx, const openstack::listing_reply& reply);
    // Pauses, then asks for the current page again.
    void retry_page(model_context ctx, const listing_page& page);
    void pause_ended(model_context ctx, int status);
    // True, and logged, once Cancel All has run since the listing started.
    bool cancelled(model_context ctx);
    void end(model_context ctx, bool complete, int status);

    folder_listing listing_;
    const scope scope_;
    const size_t strip_;  // the folder's path and its "/", 0 for the root
    const done_function done_;
    std::string marker_;  // the last name of the previous page, "" for the first
    int tries_ = 0;       // failed tries of the page asked for now
    // Moves with every request: an answer of an earlier one is ignored.
    uint64_t sequence_ = 0;
    int64_t request_id_ = 0;    // the operation of the request sent last
    uint64_t cancel_rounds_ = 0;  // the model's cancel rounds when the listing started
    std::string ahead_marker_;  // while a page is read: the marker asked for ahead
};

// A listing of every name below the folder, handed to `taken` (on the model
// thread, while the tree is the same) instead of being merged: complete false
// when it gave up. The folder rename lists the subtree it moves with it.
using subtree_taken = std::function<void(model_context, folder_listing&, bool complete)>;
void list_subtree(model_context ctx, int folder, subtree_taken taken);

}  // namespace qv
