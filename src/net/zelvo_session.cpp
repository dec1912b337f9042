/*
 * Talks to the account service: each operation builds a path and a flat JSON body or none, and
 * passes them to send, which puts the base URL in front and starts the platform request. The reply
 * handler maps the HTTP status first and reads the body according to the result. Static operations
 * need no sign-in; connect is the one that turns a reply's token into a session, whose other
 * operations send that token as a header and name the account by its email in the path. Handlers
 * capture the caller's function but not the session, so a session may go while its requests run.
 */
#include "net/zelvo_session.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "net/account_parsers.h"
#include "net/json_escape.h"

#ifndef ZELVO_ACCOUNT_BASE_URL
// Used when the environment variable of the same name is unset or empty; a build may define its
// own.
#define ZELVO_ACCOUNT_BASE_URL "https://accounts.zelvo.example"
#endif

namespace qv {

namespace {

// A path that ends in "/" gets one encoded segment appended; the others are sent as they stand.
const char connect_path[] = "/users/tokens";
const char plans_path[] = "/zelvo/plans";
const char signup_path[] = "/users/register";
const char validate_receipt_path[] = "/users/payments/apple";
const char is_forum_name_availible_path[] = "/users/forum/availability/";
const char change_password_path[] = "/users/password/change/";
const char change_forumname_path[] = "/users/forum/username/change/";
const char get_billing_path[] = "/users/billing/";
// Same path as get_profile_path: the verb alone, POST or GET, tells an update from a read.
const char update_profile_path[] = "/users/profile/";
const char get_profile_path[] = "/users/profile/";

const Header json_header{"Content-Type", "application/json"};
const Header app_header{"app-name", "ZelvoLive"};

// One path segment: RFC 3986 unreserved bytes and "@" kept, the rest %XX.
// A segment of "." or ".." alone would be taken for a path step, so its
// points are encoded as well.
std::string path_segment(const std::string& value) {
    if (value == "." || value == "..") return value.size() == 1 ? "%2E" : "%2E%2E";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned so that bytes from 0x80 up index the hex table with 0 to 15 instead of a
    // negative number.
    for (unsigned char c : value) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '@';
        if (kept) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// Holds a reference, not a copy: the string must outlive the json_body call, as the callers'
// parameters and fields do.
struct member {
    const char* name;
    const std::string& value;
};

// A flat object of string members, no white space.
std::string json_body(std::initializer_list<member> members) {
    std::string body = "{";
    for (const auto& m : members) {
        // The opening brace is one byte, so a longer body already has a member and needs the
        // comma. An empty list gives "{}".
        if (body.size() > 1) body += ',';
        body += '"';
        body += m.name;
        body += "\":\"";
        // Only the value is escaped; names are written as they are and must be plain literals.
        body += json_escape(m.value);
        body += '"';
    }
    return body + "}";
}

// Tells whether a value is unfit for a header line, where a carriage return or line feed would end
// the header early. Bytes from 0x80 up pass, since they are compared unsigned.
bool has_control_byte(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// `url` is only the path, with its leading "/". The base URL is worked out anew for each request
// and has no trailing slash, so the two join with exactly one.
zelvo_session::token send(plat& platform, HttpVerb verb, std::string url, std::vector<Header> headers,
                          std::string body, plat::http_function handler) {
    return platform.http_request(verb, zelvo_session::base_url() + url, headers, std::move(body),
                                 std::move(handler));
}

// Handler of the operations whose only result is the status.
plat::http_function status_only(std::function<void(http_status)> done) {
    return [done = std::move(done)](int status, const std::vector<Header>&, std::string) {
        done(http_status_of(status));
    };
}

}  // namespace

// The platform is kept as a bare pointer and must outlive the session.
zelvo_session::zelvo_session(plat* platform, std::string email, std::string token)
    : platform_(platform), email_(std::move(email)), token_(std::move(token)) {}

std::string zelvo_session::base_url() {
    const char* configured = std::getenv("ZELVO_ACCOUNT_BASE_URL");
    std::string url = configured && *configured ? configured : ZELVO_ACCOUNT_BASE_URL;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

zelvo_session::token zelvo_session::connect(plat& platform, const std::string& email, const std::string& password,
                                            std::function<void(http_status, std::unique_ptr<zelvo_session>)> done) {
    // The handler runs after this call may have returned, so it keeps the platform's address for
    // the new session; the platform must still exist then.
    plat* target = &platform;
    return send(platform, POST, connect_path, {json_header},
                json_body({{"email", email}, {"password", password}}),
                [target, email, done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    if (mapped != http_status::ok) return done(mapped, nullptr);
                    std::string token = key_value_parser(body.c_str()).value("token");
                    // An ok reply without a usable token is reported as not_found, so ok always
                    // comes with a session. The control byte check belongs here because later
                    // requests send the token as a header.
                    if (token.empty() || has_control_byte(token)) return done(http_status::not_found, nullptr);
                    done(http_status::ok, std::unique_ptr<zelvo_session>(new zelvo_session(target, email, token)));
                });
}

zelvo_session::token zelvo_session::plans(plat& platform, std::function<void(http_status, std::vector<plan>)> done) {
    return send(platform, GET, plans_path, {}, "",
                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    if (mapped != http_status::ok) return done(mapped, {});
                    // The parser is a temporary that lives until done returns, so its list can be
                    // moved out instead of copied.
                    done(mapped, std::move(plan_list_parser(body.c_str()).plans_));
                });
}

zelvo_session::token zelvo_session::signup(plat& platform, std::string email, std::string name,
                                           std::string forum_username, std::string password,
                                           std::function<void(http_status, std::string)> done) {
    return send(platform, POST, signup_path, {json_header, app_header},
                json_body({{"email", email}, {"password", password}, {"name", name}, {"forum_username", forum_username}}),
                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    // The string's meaning depends on the status: the whole reply body on ok,
                    // otherwise just the "message" value of the reply.
                    if (mapped == http_status::ok) return done(mapped, std::move(body));
                    done(mapped, key_value_parser(body.c_str()).value("message"));
                });
}

zelvo_session::token zelvo_session::validate_receipt(plat& platform, std::string email, std::string plan,
                                                     std::string receipt, std::function<void(http_status)> done) {
    // No token header is sent; the email in the body says whose receipt it is.
    return send(platform, POST, validate_receipt_path, {json_header},
                json_body({{"email", email}, {"plan", plan}, {"receipt-data", receipt}}), status_only(std::move(done)));
}

zelvo_session::token zelvo_session::is_forum_name_availible(plat& platform, std::string forum_username,
                                                            std::function<void(http_status, std::string)> done) {
    return send(platform, GET, is_forum_name_availible_path + path_segment(forum_username), {}, "",
                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    // Every status but ok gives this same text, a failed request included, so a
                    // caller must look at the status to tell the reasons apart.
                    if (mapped != http_status::ok) return done(mapped, "Not available");
                    done(mapped, key_value_parser(body.c_str()).value("message"));
                });
}

zelvo_session::token zelvo_session::change_password(std::string current_password, std::string new_password,
                                                    std::function<void(http_status)> done) {
    // The new password fills both fields, so the service cannot notice a typing error; comparing
    // two entries by the user is up to the caller. The session keeps its token afterwards.
    return send(*platform_, POST, change_password_path + path_segment(email_), {json_header, {"token", token_}},
                json_body({{"current_password", current_password},
                           {"new_password", new_password},
                           {"repeat_password", new_password}}),
                status_only(std::move(done)));
}

zelvo_session::token zelvo_session::change_forumname(std::string forum_username, std::function<void(http_status)> done) {
    // The new name goes as "username" here, while signup sends it as "forum_username".
    return send(*platform_, POST, change_forumname_path + path_segment(email_), {json_header, {"token", token_}},
                json_body({{"username", forum_username}}), status_only(std::move(done)));
}

zelvo_session::token zelvo_session::get_billing(std::function<void(http_status, billing)> done) {
    return send(*platform_, GET, get_billing_path + path_segment(email_), {{"token", token_}}, "",
                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    // The body is read only on ok; otherwise done gets a default billing, so the
                    // status must be checked before its fields are used.
                    done(mapped, mapped == http_status::ok ? read_billing(body) : billing{});
                });
}

zelvo_session::token zelvo_session::update_profile(std::string name, std::string, std::string address,
                                                   std::string phone, std::string company,
                                                   std::function<void(http_status)> done) {
    // All four fields go out on every call, an empty one as "", so a caller changing one passes
    // the current values of the rest.
    return send(*platform_, POST, update_profile_path + path_segment(email_), {json_header, {"token", token_}},
                json_body({{"name", name}, {"address", address}, {"phone", phone}, {"company", company}}),
                status_only(std::move(done)));
}

zelvo_session::token zelvo_session::get_profile(std::function<void(http_status, user_profile)> done) {
    return send(*platform_, GET, get_profile_path + path_segment(email_), {{"token", token_}}, "",
                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                    const http_status mapped = http_status_of(status);
                    // As with billing, any other status yields a default profile that says nothing
                    // about the user.
                    done(mapped, mapped == http_status::ok ? read_user_profile(body) : user_profile{});
                });
}

}  // namespace qv
