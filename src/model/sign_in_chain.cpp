/*
 * Carries one sign-in through its asynchronous steps, each completion returning to the model
 * thread as a member call on the chain. The store session comes first; then the account sign-in
 * and cache opening run beside the writing of the user file and password. The steps share the
 * serial taken at the start and compare it with the current one before they touch the model. The
 * lambdas hold the chain by shared pointer, so it lives as long as a step is outstanding.
 */
#include "model/sign_in_chain.h"

#include <utility>

#include "model/local_cache_open.h"
#include "model/object_store_address.h"
#include "model/sign_in_listing.h"
#include "model/stored_user.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"

namespace qv {

namespace {

const char* const login_failed = "Login failed";

}  // namespace

sign_in_chain::sign_in_chain(uint64_t serial, std::string user, std::string password, bool remember,
                             std::function<void(std::string)> done)
    : serial_(serial),
      user_(std::move(user)),
      password_(std::move(password)),
      remember_(remember),
      done_(std::move(done)) {}

void sign_in_chain::start(model_context ctx, std::string user, std::string password, bool remember,
                          std::function<void(std::string)> done) {
    // begin() gives this chain its serial and thereby supersedes an earlier one. Plain new is used
    // because make_shared cannot reach the private constructor.
    std::shared_ptr<sign_in_chain> self(
        new sign_in_chain(ctx.signed_in().begin(), std::move(user), std::move(password), remember, std::move(done)));
    ctx.start_net_op(model::guard::none, [&](const model::pending_op& op) {
        return openstack::session::connect(
            ctx.platform(), self->user_, self->password_, "Storage", object_store_auth_url(),
            [op, self](std::unique_ptr<openstack::session> session) {
                // A unique_ptr would make the lambda move-only; the shared box keeps it copyable,
                // and the session is moved out when connected runs.
                auto held = std::make_shared<std::unique_ptr<openstack::session>>(std::move(session));
                op.finish([self, held](model& m) { self->connected(m, std::move(*held)); });
            });
    });
}

void sign_in_chain::connected(model_context ctx, std::unique_ptr<openstack::session> session) {
    // Refused or superseded: nothing of the model changes.
    if (superseded(ctx) || !session) return end(ctx, false);
    ctx.signed_in().connected(user_, remember_, std::move(session));
    // A tree belongs to one user: the new sign-in reads its own snapshot, and
    // nothing may save the old tree under the new user's name meanwhile.
    if (ctx.tree()) ctx.set_tree(nullptr);

    auto self = shared_from_this();
    ctx.start_net_op(model::guard::none, [&](const model::pending_op& op) {
        return zelvo_session::connect(
            ctx.platform(), user_, password_, [op, self](http_status, std::unique_ptr<zelvo_session> account) {
                auto held = std::make_shared<std::unique_ptr<zelvo_session>>(std::move(account));
                op.finish([self, held](model& m) { self->account_connected(m, std::move(*held)); });
            });
    });

    const model::pending_op op = ctx.begin_local_write(model::guard::none);
    // The write's result is ignored: the password step follows either way.
    ctx.platform().file_writeall_safely(ctx.data_path("config.bin"), stored_user_bytes(user_), [op, self](bool) {
        op.finish([self](model& m) { self->user_stored(m); });
    });
}

void sign_in_chain::account_connected(model_context ctx, std::unique_ptr<zelvo_session> account) {
    if (superseded(ctx)) return end(ctx, false);
    // Null when the account service refused: the sign-in goes on without it.
    ctx.signed_in().account_connected(std::move(account));
    local_cache_open::start(ctx, [self = shared_from_this()](model_context c, bool opened) {
        self->cache_opened(c, opened);
    });
}

void sign_in_chain::cache_opened(model_context ctx, bool opened) {
    if (superseded(ctx)) return end(ctx, false);
    // An opened cache without a tree counts as a failure too, since success promises the caller a
    // usable tree.
    if (!opened || !ctx.tree()) {
        // A sign-in reported as failed leaves the model signed out.
        ctx.signed_in().failed();
        return end(ctx, false);
    }
    end(ctx, true);
}

// Each path through connected, account_connected and cache_opened arrives here once, so done_ is
// called once.
void sign_in_chain::end(model_context ctx, bool signed_in) {
    if (!signed_in) return done_(login_failed);
    std::shared_ptr<sign_in_listing> interrupted = sign_in_listing::take_interrupted_transfers(ctx);
    // Announced before done_, so that a listen on the root made in answer to the report already
    // sees the listing as due.
    interrupted->announce(ctx);
    done_(std::string());
    ctx.enqueue([interrupted](model& m) { interrupted->start(m); });
}

void sign_in_chain::user_stored(model_context ctx) {
    // The empty string when the user does not want to be remembered, which
    // forgets an earlier password.
    store_password(ctx, user_, remember_ ? password_ : std::string(), serial_);
}

void sign_in_chain::store_password(model_context ctx, const std::string& user, const std::string& password,
                                   uint64_t serial) {
    // Checked here because the user file's write took time: a chain begun with serial 5 writes no
    // password once the current serial is 6.
    if (serial != ctx.signed_in().serial()) return;
    const model::pending_op op = ctx.begin_local_write(model::guard::none);
    // The completion holds op but not the chain, as password_stored is static and needs none of
    // its fields.
    ctx.platform().file_write_password(user, password, [op](bool stored) {
        op.finish([stored](model& m) { password_stored(m, stored); });
    });
}

// A failure is logged and does not change the sign-in's result.
void sign_in_chain::password_stored(model_context ctx, bool stored) {
    if (!stored) ctx.log(__FILE__, __LINE__, "Failed to write password", error);
}

}  // namespace qv
