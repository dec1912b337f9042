/*
 * Forwards an operation's calls to the model's queue, cancellation tokens and registries; a queued
 * task keeps no reference to this context's model but runs with the one the queue hands it.
 */
#include "model/model_context.h"

#include <utility>

#include "model/folder_listing.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"

namespace qv {

void model_context::enqueue(model::task task) {
    m_.enqueue_([task = std::move(task)](model& m) { m.run_step(task); });
}

void model_context::cancel_net_op(int64_t id) {
    if (auto token = m_.net_cancellation(id)) token->cancel();
}

void model_context::keep_large_objects(folder_listing& listing) {
    m_.large_objects_.keep_in_listing(listing.path, listing.entries);
}

void model_context::mark_tree_saved() { m_.saves_.mark_saved(m_.directory_->generation()); }

}  // namespace qv
