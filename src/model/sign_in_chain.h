// The sign-in chain of model::login: the object-store token request; once it
// gave a session, side by side, the account-service sign-in followed by the
// local cache (local_cache_open), and the stored user followed by the
// remembered password. The chain ends in one place, with the report to the
// caller; after a success the sign-in listing follows, queued on the model.
// The stored-user side ends by itself and reports nothing.
//
// A newer sign-in or a sign-out supersedes a chain (the sign-in serial it
// began with moved): each of its steps then reports failure and changes
// nothing, and the password is not written.
//
// Threads and ownership as for every operation (model_context.h): started on
// the model thread by model::login, held by the completions of its requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/model_context.h"

namespace qv {

class sign_in_chain : public std::enable_shared_from_this<sign_in_chain> {
public:
    // Begins a sign-in, which supersedes any earlier chain. done("") once the
    // user is signed in with a usable tree, "Login failed" otherwise; on the
    // model thread, once.
    static void start(model_context ctx, std::string user, std::string password, bool remember,
                      std::function<void(std::string)> done);
    // Remembers the user's password in the password store (the empty string
    // forgets it) while the sign-in of `serial` is current: after a sign-out
    // or another sign-in the password must not come back. A failed write is
    // logged, without the password.
    static void store_password(model_context ctx, const std::string& user, const std::string& password,
                               uint64_t serial);

private:
    sign_in_chain(uint64_t serial, std::string user, std::string password, bool remember,
                  std::function<void(std::string)> done);
    void connected(model_context ctx, std::unique_ptr<openstack::session> session);
    void account_connected(model_context ctx, std::unique_ptr<zelvo_session> account);
    void cache_opened(model_context ctx, bool opened);
    void user_stored(model_context ctx);
    static void password_stored(model_context ctx, bool stored);
    void end(model_context ctx, bool signed_in);
    bool superseded(model_context ctx) const { return serial_ != ctx.signed_in().serial(); }

    const uint64_t serial_;
    const std::string user_;
    const std::string password_;
    const bool remember_;
    const std::function<void(std::string)> done_;
};

}  // namespace qv
