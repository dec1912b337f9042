#include "model/model_context.h"

#include <utility>

#include "model/folder_listing.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"

namespace qv {

void model_context::enqueue(model::task task) { m_.enqueue_(std::move(task)); }

void model_context::set_user(const std::string& user, bool password_remembered) {
    m_.user_ = user;
    m_.password_remembered_ = password_remembered;
}

void model_context::set_object_session(std::unique_ptr<openstack::session> session) {
    m_.session_ = std::move(session);
}

void model_context::set_account_session(std::unique_ptr<zelvo_session> session) {
    m_.account_session_ = std::move(session);
}

void model_context::cancel_net_op(int64_t id) {
    if (auto token = m_.net_cancellation(id)) token->cancel();
}

void model_context::keep_large_objects(folder_listing& listing) {
    m_.large_objects_.keep_in_listing(listing.path, listing.entries);
}

void model_context::mark_tree_saved() { m_.saves_.mark_saved(m_.directory_->generation()); }

}  // namespace qv
