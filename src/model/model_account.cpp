// The account operations: bridges from the facade to the account-service
// client. Each answer is a registered network operation until it has come
// back to the model thread, so cancelling every operation reaches it too.
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/sign_in_chain.h"
#include "net/openstack_session.h"
#include "net/zelvo_session.h"

namespace qv {

namespace {

// The account client's callback: on the thread that delivers the reply it
// only hands the values to the model thread, where `done` gets them.
template <typename... Values>
std::function<void(Values...)> answer_on_model(const model::pending_op& op, std::function<void(Values...)> done) {
    // The closure is not mutable, so `done` is const inside it and each call copies it into the
    // queued step; only the capture here is a move.
    return [op, done = std::move(done)](Values... values) {
        // The values are captured by copy because the parameters may be gone by the time the step
        // runs. The step ignores its model&, as the caller's function wants only the answer.
        op.finish([done, values...](model&) { done(values...); });
    };
}

}  // namespace

// Without an account session `done` is called at once, inside this call and before any operation
// is registered; otherwise it is called from a later model step. A caller has to cope with both
// orders.
void model::change_forumname(std::string forum_name, std::function<void(http_status)> done) {
    if (!signed_in_.account_session()) return done(http_status::no_session);
    // The start closure borrows the parameters by reference and moves out of them, so it has to
    // run before this method returns, and no more than once. The callback it hands over owns what
    // it needs.
    start_net_op(guard::none, [&](const pending_op& op) {
        return signed_in_.account_session()->change_forumname(std::move(forum_name), answer_on_model(op, std::move(done)));
    });
}

void model::change_password(std::string current_password, std::string new_password,
                            std::function<void(http_status)> done) {
    if (!signed_in_.account_session()) return done(http_status::no_session);
    // Taken before the request goes out and compared when the answer comes. If it was 4 here and
    // is 5 by then, an ok answer touches neither the object session nor the stored password, but
    // `done` still gets ok.
    const uint64_t serial = signed_in_.serial();
    // A separate copy, since new_password is moved into the request below and the order in which
    // those arguments are evaluated is not fixed: a callback capturing it there could get an
    // emptied string.
    std::string remembered = new_password;
    start_net_op(guard::none, [&](const pending_op& op) {
        return signed_in_.account_session()->change_password(
            std::move(current_password), std::move(new_password),
            [op, serial, remembered = std::move(remembered), done = std::move(done)](http_status status) {
                op.finish([serial, remembered, done, status](model& m) {
                    const bool current = status == http_status::ok && serial == m.signed_in_.serial();
                    // The store's token is renewed with the user's password.
                    if (current && m.signed_in_.object_session()) m.signed_in_.object_session()->use_password(remembered);
                    // Otherwise the next start would sign in with the old one.
                    if (current && m.signed_in_.password_remembered())
                        sign_in_chain::store_password(m, m.signed_in_.user(), remembered, serial);
                    // Called last, so the caller hears of the change only after the object session
                    // and the stored password have been dealt with.
                    done(status);
                });
            });
    });
}

void model::update_profile(std::string name, std::string second, std::string address, std::string phone,
                           std::string company, std::function<void(http_status)> done) {
    if (!signed_in_.account_session()) return done(http_status::no_session);
    start_net_op(guard::none, [&](const pending_op& op) {
        return signed_in_.account_session()->update_profile(std::move(name), std::move(second), std::move(address),
                                                std::move(phone), std::move(company),
                                                answer_on_model(op, std::move(done)));
    });
}

void model::get_billing(std::function<void(http_status, account_billing)> done) {
    // The empty account_billing only fills the signature; the status tells the caller that it
    // holds no answer.
    if (!signed_in_.account_session()) return done(http_status::no_session, account_billing{});
    start_net_op(guard::none,
                 [&](const pending_op& op) { return signed_in_.account_session()->get_billing(answer_on_model(op, std::move(done))); });
}

void model::get_user_profile(std::function<void(http_status, account_user_profile)> done) {
    if (!signed_in_.account_session()) return done(http_status::no_session, account_user_profile{});
    start_net_op(guard::none,
                 [&](const pending_op& op) { return signed_in_.account_session()->get_profile(answer_on_model(op, std::move(done))); });
}

// Needs no account session, unlike the methods above: the request is made from the platform and
// the user name read as it starts, so there is no early no_session answer.
void model::zelvo_validate_receipt(std::string plan, std::string receipt, std::function<void(http_status)> done) {
    start_net_op(guard::none, [&](const pending_op& op) {
        return zelvo_session::validate_receipt(platform_, signed_in_.user(), std::move(plan), std::move(receipt),
                                               answer_on_model(op, std::move(done)));
    });
}

void model::plans(std::function<void(http_status, std::vector<account_plan>)> done) {
    start_net_op(guard::none, [&](const pending_op& op) {
        // answer_on_model would drop the model&, which this step needs for its log line, so the
        // callback is written out.
        return zelvo_session::plans(platform_, [op, done = std::move(done)](http_status status,
                                                                           std::vector<account_plan> plans) {
            op.finish([done, status, plans](model& m) {
                // Every answer, failed ones included, is logged with its
                // number of plans before the caller hears of it.
                m.platform_.log(info, 86, "src/model/model", std::to_string(plans.size()));
                done(status, plans);
            });
        });
    });
}

// The string that comes with the status is passed on unread, and a successful answer signs nobody
// in here.
void model::signup(std::string email, std::string name, std::string forum_name, std::string password,
                   std::function<void(http_status, std::string)> done) {
    start_net_op(guard::none, [&](const pending_op& op) {
        return zelvo_session::signup(platform_, std::move(email), std::move(name), std::move(forum_name),
                                     std::move(password), answer_on_model(op, std::move(done)));
    });
}

// Neither the status nor the string is interpreted here; the caller works out from them whether
// the name is free.
void model::is_forum_name_availible(std::string forum_name, std::function<void(http_status, std::string)> done) {
    start_net_op(guard::none, [&](const pending_op& op) {
        return zelvo_session::is_forum_name_availible(platform_, std::move(forum_name),
                                                      answer_on_model(op, std::move(done)));
    });
}

}  // namespace qv
