/*
 * Keeps the sessions, name and password flag of one sign-in together, filled step by step and
 * emptied as a whole by failed(), which signed_out() reuses.
 */
#include "model/signed_in_user.h"

#include <utility>

#include "net/openstack_session.h"
#include "net/zelvo_session.h"

namespace qv {

signed_in_user::signed_in_user() = default;
signed_in_user::~signed_in_user() = default;

uint64_t signed_in_user::begin() { return ++serial_; }

void signed_in_user::connected(const std::string& user, bool password_remembered,
                               std::unique_ptr<openstack::session> session) {
    object_session_ = std::move(session);
    user_ = user;
    password_remembered_ = password_remembered;
}

void signed_in_user::account_connected(std::unique_ptr<zelvo_session> session) {
    account_session_ = std::move(session);
}

void signed_in_user::failed() {
    object_session_.reset();
    account_session_.reset();
    user_.clear();
    password_remembered_ = false;
}

void signed_in_user::signed_out() {
    // Sign-out moves the serial and failed() does not, so an operation begun before sign-out finds
    // its serial out of date.
    ++serial_;
    failed();
}

}  // namespace qv
