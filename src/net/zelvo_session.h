// The client of the account service: sign-in tokens, registration, plans,
// purchase receipts, forum user names, password changes, billing and the
// user's profile, over its JSON interface.
//
// Every operation sends exactly one request through plat::http_request and
// returns that request's CancellationToken at once; the caller keeps the
// token until its callback has run (the platform drops the reply of a
// request whose token nobody holds). The callback, which must not be empty,
// is called exactly once, on the thread the platform delivers the reply on.
// Reply handlers hold copies of what they need, never the session, so a
// session may be destroyed while its requests run. Operations that need no
// sign-in are static; the others belong to a session made by connect, which
// keeps the platform (not owned; it must outlive the session), the e-mail
// address and the token the service issued. Nothing here logs, retries or
// renews a token.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/account_records.h"
#include "net/http_status.h"
#include "platform/plat.h"

namespace qv {

class zelvo_session {
public:
    using plan = account_plan;
    using billing = account_billing;
    using user_profile = account_user_profile;
    using token = std::shared_ptr<CancellationToken>;

    // The service's address with its scheme and without a trailing "/": the
    // environment variable ZELVO_ACCOUNT_BASE_URL when set and not empty,
    // otherwise the build's default (the CMake cache variable of that name).
    static std::string base_url();

    // ok and a session when a 2xx reply holds a non-empty "token" at any
    // depth (one with a control byte, unfit for a header, counts as none);
    // not_found and no session when it does not; otherwise the mapped status.
    static token connect(plat& platform, const std::string& email, const std::string& password,
                         std::function<void(http_status, std::unique_ptr<zelvo_session>)> done);
    static token plans(plat& platform, std::function<void(http_status, std::vector<plan>)> done);
    // On 2xx the reply body as it came; otherwise the reply's "message".
    static token signup(plat& platform, std::string email, std::string name, std::string forum_username,
                        std::string password, std::function<void(http_status, std::string)> done);
    static token validate_receipt(plat& platform, std::string email, std::string plan, std::string receipt,
                                  std::function<void(http_status)> done);
    // On 2xx the reply's "message"; otherwise "Not available".
    static token is_forum_name_availible(plat& platform, std::string forum_username,
                                         std::function<void(http_status, std::string)> done);

    token change_password(std::string current_password, std::string new_password,
                          std::function<void(http_status)> done);
    token change_forumname(std::string forum_username, std::function<void(http_status)> done);
    token get_billing(std::function<void(http_status, billing)> done);
    // `unused` is sent nowhere; the account screens pass it all the same.
    token update_profile(std::string name, std::string unused, std::string address, std::string phone,
                         std::string company, std::function<void(http_status)> done);
    token get_profile(std::function<void(http_status, user_profile)> done);

    const std::string& email() const { return email_; }
    const std::string& session_token() const { return token_; }

private:
    zelvo_session(plat* platform, std::string email, std::string token);

    plat* const platform_;
    const std::string email_;
    const std::string token_;
};

}  // namespace qv
